#pragma once
// The single message window: one HTML message to the addresses of one box.
#include "mail/windowbits.h"
#include "ui/fixeddialog.h"

#include <QStringList>

class QLineEdit;
class QTableView;

namespace mail {

class MessageEditor;

class SingleMessageWindow : public ui::PlainDialog {
    Q_OBJECT
public:
    explicit SingleMessageWindow(QWidget* parent);

    void setRecipient(const QString& text);
    void setSubject(const QString& text);
    void focusRecipient();
    MessageEditor* editor() const { return m_editor; }
    bool send(); // E-Postayı Gönder, F2; false when nothing was started

private:
    void addFile();
    void removeFile();

    MessageEditor* m_editor;
    QLineEdit* m_recipient;
    QLineEdit* m_subject;
    QTableView* m_attachments;
    QString m_lastFileName; // the file dialog starts with its previous choice
    QStringList m_images;
};

} // namespace mail
