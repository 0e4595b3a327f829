/*
 * Turns the settings into one complete sync run. ReadSyncSettings collects addresses and opened
 * passwords and notes a problem instead of failing; RunSyncOnce refuses to start on such a
 * problem, takes the office's lock, syncs the address books, publishes to LDAP and folds reports
 * and errors into one SyncOutcome. SyncError and DbError end up as a Failed outcome, not as
 * exceptions for the caller.
 */
#include "sync/syncrun.h"

#include "common/secret.h"
#include "common/settings.h"
#include "store/connection.h"
#include "sync/synclog.h"
#include "sync/syncstate.h"

namespace esitle {
namespace {

// Trimmed, so a setting of nothing but blanks counts as not set.
QString value(const char* key) { return common::settings::Value(QString::fromLatin1(key)).trimmed(); }

QUrl bookUrl(const char* key)
{
    const QString text = value(key);
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

// A sealed password opened; a problem noted for one written in the clear or sealed by another user.
QString openPassword(const char* key, QString* problem)
{
    const QString stored = value(key);
    if (stored.isEmpty())
        return QString();
    // The prefix alone tells a sealed password from a clear one; a clear one is reported and left
    // unused, and the problem text stops the run.
    if (!stored.startsWith(common::kSealedPrefix)) {
        *problem = QStringLiteral("dalora.ini içindeki %1 açık yazılmış; kullanılmadı. Parolayı REHBER EŞİTLEME "
                                  "penceresinde ya da \"dalora-esitle --parola\" ile yeniden girin.")
                       .arg(QString::fromLatin1(key));
        return QString();
    }
    const std::optional<QString> plain = common::OpenSecret(stored);
    if (!plain) {
        *problem = QStringLiteral("%1 bu kullanıcının anahtarıyla açılamadı; parolayı yeniden girin.")
                       .arg(QString::fromLatin1(key));
        return QString();
    }
    return *plain;
}

} // namespace

SyncSettings ReadSyncSettings()
{
    SyncSettings s;
    s.companies = bookUrl("CardDav/Companies");
    s.persons = bookUrl("CardDav/Persons");
    s.user = value("CardDav/User");
    // Both passwords share the one problem text, so a later problem replaces an earlier one.
    s.password = openPassword("CardDav/Password", &s.problem);
    s.caFile = value("CardDav/CaFile");
    s.category = value("CardDav/Category");
    s.ldap.url = value("Ldap/Url");
    s.ldap.base = value("Ldap/Base");
    s.ldap.bindDn = value("Ldap/BindDn");
    s.ldap.password = openPassword("Ldap/Password", &s.problem);
    s.ldap.caFile = value("Ldap/CaFile");
    for (const QUrl* url : {&s.companies, &s.persons}) {
        // The address is shown without its user info, which keeps a name or password written into
        // it out of the window and the log.
        if (!url->isEmpty() && (!url->isValid() || (url->scheme() != u"https" && url->scheme() != u"http")))
            s.problem
                = QStringLiteral("Adres defteri adresi okunamadı: %1").arg(url->toDisplayString(QUrl::RemoveUserInfo));
    }
    return s;
}

void StoreSyncPassword(const QString& key, const QString& plain)
{
    // An empty password is stored as empty text, not sealed, so that openPassword reads it back as
    // "none set" without a problem.
    common::settings::SetValue(key, plain.isEmpty() ? QString() : common::SealSecret(plain));
}

SyncOutcome RunSyncOnce(const SyncSettings& settings, bool keepLock,
                        const std::function<void(const QString&)>& progress, const std::atomic<bool>* cancel)
{
    SyncOutcome out;
    // Settings are judged before the database is opened: a problem or an empty setup ends the run
    // without touching the lock.
    if (!settings.problem.isEmpty()) {
        out.state = SyncOutcome::State::Failed;
        out.error = settings.problem;
        return out;
    }
    if (!settings.cardDavSet() && !settings.ldapSet()) {
        out.state = SyncOutcome::State::NothingSet;
        return out;
    }
    const QString desk = ThisDesk();
    try {
        store::Connection db(store::kFirmalarFile);
        EnsureSyncTables(db);
        // When another desk has the lock its name lands in out.holder, and there is nothing to
        // release on this path.
        if (!TakeSyncLock(db, desk, kLockLeaseSeconds, &out.holder)) {
            out.state = SyncOutcome::State::Elsewhere;
            return out;
        }
        try {
            if (settings.cardDavSet()) {
                DavClient client({settings.user, settings.password, settings.caFile, 300, cancel});
                const std::pair<QUrl, lists::DirectoryKind> books[]
                    = {{settings.companies, lists::DirectoryKind::Companies},
                       {settings.persons, lists::DirectoryKind::Persons}};
                for (const auto& [url, kind] : books) {
                    if (url.isEmpty())
                        continue;
                    const QString category
                        = settings.category.isEmpty() ? QStringLiteral("TELEFON") : settings.category;
                    const BookReport r = SyncAddressBook(client, db, {url, kind, category, true}, progress);
                    out.directoryChanged = out.directoryChanged || r.received > 0 || r.deletedHere > 0;
                    // Refused cards count as conflicts too: 2 conflicts and 1 refused card in one
                    // book and 1 conflict in the other make 4.
                    out.conflicts += r.conflicts + r.refused;
                    out.lines << r.summary(kind == lists::DirectoryKind::Companies ? QStringLiteral("FİRMALAR")
                                                                                   : QStringLiteral("KİŞİLER"));
                }
            }
            // Comes after the address books, so records received from telephones in this run are
            // already there to be published.
            if (settings.ldapSet())
                out.lines << PublishToLdap(db, settings.ldap, progress).summary();
        } catch (...) {
            // A failed run must give the lock back as well, or other desks would wait out the
            // lease. The exception then goes on to the handlers below, which turn it into the
            // outcome; lines of books already finished stay in it.
            if (!keepLock)
                ReleaseSyncLock(db, desk);
            throw;
        }
        if (!keepLock)
            ReleaseSyncLock(db, desk);
    } catch (const SyncError& e) {
        out.state = SyncOutcome::State::Failed;
        out.error = e.text();
        out.lost = e.kind() == SyncError::Kind::Unreachable;
    } catch (const store::DbError& e) {
        out.state = SyncOutcome::State::Failed;
        out.error = e.text();
        // Both a server not reached and a connection lost midway count as worth an early retry.
        out.lost = e.kind() == store::DbError::Kind::Unreachable || e.kind() == store::DbError::Kind::Lost;
    }
    if (out.state == SyncOutcome::State::Failed)
        qCWarning(lcSync) << "sync failed:" << out.error;
    return out;
}

void ReleaseSyncLockOfThisDesk()
{
    try {
        store::Connection db(store::kFirmalarFile);
        EnsureSyncTables(db);
        ReleaseSyncLock(db, ThisDesk());
    } catch (const store::DbError& e) {
        // A failure here is only logged: the lock then lapses by itself when its lease of 150
        // seconds runs out.
        qCWarning(lcSync) << "could not let go of the sync:" << e.text();
    }
}

} // namespace esitle
