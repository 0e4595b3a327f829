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
    // The identified layout for every record a number matched: the last company (else the
    // last person) in the boxes with its contact persons, the other directory's matches
    // named below; the company list moves to that company.
    void showIdentified(const QList<CompanyNumbers>& callers, const QString& number);
    // The title says how the call went on: "CEVAPLANDI" or "CEVAPSIZ" (state as logged).
    void showEnded(const QString& state);
    // Button14 "ARA": calls back the number shown.
    void dialBack();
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
    void showCompanyInList(qint64 kodu);
    void paintNow();

    QLabel* m_title;
    QPlainTextEdit* m_name;
    QLineEdit* m_numbers[6];
    QPushButton* m_callLog;
    QPushButton* m_close;
    QLabel* m_unknownLabel;
    QLineEdit* m_unknownNumber;
    QPushButton* m_addCompany;
    QLabel* m_numberLabels[6];
    QLabel* m_nameLabel;
    QLineEdit* m_contacts;
    QLabel* m_alsoLabel;
    QPlainTextEdit* m_also;
    QPushButton* m_dial;
    QString m_number; // the number that called
};

} // namespace callerid
