#pragma once
// The bulk mail window: one HTML message to a collected list of addresses.
#include "ui/fixeddialog.h"

#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;
class QTableView;

namespace mail {

class MessageEditor;

// A modeless, sizeable dialog, so that the desktop and screen readers see a window of
// its own; Escape and Enter stay unbound.
class BulkMailWindow : public ui::PlainDialog {
    Q_OBJECT
public:
    // companyList: the main window's company list, read when addresses are transferred.
    BulkMailWindow(QTableView* companyList, int emailColumn, QWidget* mainWindow);

    MessageEditor* editor() const { return m_editor; }

    void GecerliMailiOlanlar(); // Tüm Firmalar
    void takeSelected();        // Seçileni Aktar
    void takeShown();           // Görünen Liste
    void readFromFile();        // ...
    void removeSelected();      // Seçileni Kaldır, double click
    bool send();                // E-Postayı Gönder; false when nothing was started

private:
    void addFile();
    void removeFile();
    void updateCount();

    QPointer<QTableView> m_companies;
    int m_emailColumn;
    MessageEditor* m_editor;
    QLineEdit* m_subject;
    QTableView* m_recipients;
    QTableView* m_attachments;
    QLabel* m_count;
    QString m_lastFileName;
    QStringList m_images;
};

} // namespace mail
