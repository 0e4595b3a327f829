#pragma once
// The mail windows as the rest of the program opens them.
#include <QString>

class QTableView;
class QWidget;

namespace mail {

// The single message window, modal over opener, after filling its two boxes.
void OpenSingleMessage(QWidget* opener, const QString& recipient, const QString& subject);
// The mail settings window, modal.
void ShowMailSettings(QWidget* parent);
// The bulk mail window, modeless and maximised; brought forward when already open.
// companyList is the main window's company list: its model gives the E-MAIL text at
// emailColumn; its rows in view order are model rows 0..rowCount-1.
void ShowBulkMail(QTableView* companyList, int emailColumn, QWidget* mainWindow);

} // namespace mail
