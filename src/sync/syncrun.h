#pragma once
// One sync of everything set up: the two address books and the LDAP directory, under the
// office's sync lock. Used by the program's timer and by dalora-esitle.
#include "sync/carddav.h"
#include "sync/ldappublish.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace esitle {

struct SyncSettings {
    QUrl companies; // CardDav/Companies
    QUrl persons;   // CardDav/Persons
    QString user;
    QString password;
    QString caFile;
    QString category; // for a card without one
    LdapOptions ldap;
    QString problem; // a setting that cannot be used (a password written in the clear)

    bool cardDavSet() const { return !companies.isEmpty() || !persons.isEmpty(); }
    bool ldapSet() const { return !ldap.url.isEmpty() && !ldap.base.isEmpty(); }
};
// From dalora.ini; the passwords opened from their sealed form.
SyncSettings ReadSyncSettings();
// Seals and stores a password (empty clears it): key is CardDav/Password or Ldap/Password.
void StoreSyncPassword(const QString& key, const QString& plain);

struct SyncOutcome {
    enum class State { Done, NothingSet, Elsewhere, Failed };
    State state = State::Done;
    QStringList lines;             // what was done, one line per address book and directory
    QString error;                 // why it failed
    bool lost = false;             // the failure was a server out of reach: worth trying again soon
    QString holder;                // Elsewhere: the desk that holds the sync
    bool directoryChanged = false; // records came from or went with a telephone
    int conflicts = 0;             // telephone versions kept aside in this run
};

// Seconds a desk holds the sync without renewing it; another takes over after that.
inline constexpr int kLockLeaseSeconds = 150;

// One run. keepLock: the lock stays with this desk until the lease ends (the program, which
// runs again soon); otherwise it is let go at the end (the command).
// cancel, when given and turned true, ends a request under way (the program quits).
SyncOutcome RunSyncOnce(const SyncSettings& settings, bool keepLock,
                        const std::function<void(const QString&)>& progress = {},
                        const std::atomic<bool>* cancel = nullptr);
// Lets go of the lock when this desk holds it (the program ends).
void ReleaseSyncLockOfThisDesk();

} // namespace esitle
