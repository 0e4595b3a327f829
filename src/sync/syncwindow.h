#pragma once
// The sync window of the tools window: the address books, the LDAP server and their
// passwords (sealed), a test of each, the sync's status, and the telephone versions that
// lost a conflict, each of which can be taken into the directory.
#include "sync/syncstate.h"
#include "ui/fixeddialog.h"

#include <vector>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace esitle {

void ShowSyncWindow(QWidget* parent);

// Writes a telephone's version into the directory, as an edit of its record (or a new
// record when that went). False with a reason when the directory cannot take it.
bool TakePhoneVersion(const Conflict& conflict, QString* reason);

class SyncWindow : public ui::FixedDialog {
    Q_OBJECT
public:
    explicit SyncWindow(QWidget* parent);
    void tryConnections();
    void save();
    void take();
    void dismiss();
    void loadConflicts();

private:
    bool storeSettings();

    QLineEdit* m_companies;
    QLineEdit* m_persons;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_ldapUrl;
    QLineEdit* m_ldapBase;
    QLineEdit* m_ldapBind;
    QLineEdit* m_ldapPassword;
    QLabel* m_testResult;
    QLabel* m_status;
    QTreeWidget* m_conflicts;
    std::vector<Conflict> m_shown;
};

} // namespace esitle
