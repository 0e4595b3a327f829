#pragma once
// The caller popup Frame1: a grey panel the main window carries over its company list,
// hidden until a call comes in.
#include "callerid/identify.h"

#include <QFrame>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace callerid {

class CallerPopup : public QFrame {
    Q_OBJECT
public:
    explicit CallerPopup(QWidget* parent = nullptr);

    // The identified layout with a company's numbers.
    void showIdentified(const CompanyNumbers& company);
    // The unidentified layout with the number as received.
    void showUnidentified(const QString& number);
    // The number of a call whose look-up failed, with a note that the directory could not be read.
    void showUnreadable(const QString& number);
    // Button11: empties the company fields and hides the panel.
    void closePopup();
    // Button13 of an unidentified call: the add window of the company list, İŞ TEL-1 filled in.
    void addCompany();

private:
    void fill(const CompanyNumbers& company);

    QLabel* m_title;
    QPlainTextEdit* m_name;
    QLineEdit* m_numbers[6];
    QPushButton* m_callLog;
    QPushButton* m_close;
    QLabel* m_unknownLabel;
    QLineEdit* m_unknownNumber;
    QPushButton* m_addCompany;
};

} // namespace callerid
