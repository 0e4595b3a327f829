/*
 * Gives a test its own program folder by pointing the environment at a temporary directory before
 * any data file is made. For the server engine it also creates a database and writes its address
 * into the settings, so the store opens that instead of local files. The destructor drops the
 * database and puts the folder variable back, which means that folders must not overlap in time:
 * one has to be gone before the next is made.
 */
#include "support/testfolder.h"

#include "common/settings.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/serversettings.h"
#include "support/pgserver.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

// The earlier value is read in the initialiser, before the body overwrites the variable.
TestFolder::TestFolder() : m_previous(qgetenv("DALORA_APPFOLDER"))
{
    qputenv("DALORA_APPFOLDER", m_dir.path().toUtf8());
    // Secrets go to a key file under the test's own configuration folder.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    // The address and password must be in place before EnsureDataFiles, which would otherwise set
    // up the wrong store.
    if (ServerEngine()) {
        PgServer* server = PgServer::shared();
        // Missing programs skip the run, while programs that are there but fail to start abort it
        // as an error.
        if (!server && PgServer::binDir().isEmpty()) {
            // The run for the server engine has nothing to test without the server's programs.
            std::printf("SKIP: the server-engine run needs PostgreSQL: %s\n", qPrintable(PgServer::why()));
            std::fflush(stdout);
            std::exit(kSkipExitCode);
        }
        if (!server)
            qFatal("the tests' PostgreSQL server did not start: %s", qPrintable(PgServer::why()));
        m_database = server->createDatabase();
        common::settings::SetValue(QStringLiteral("Database/Url"), server->url(m_database));
        // The address carries no password, so it is handed over separately.
        store::SetServerPassword(server->password());
    }
    store::EnsureDataFiles();
}

// The temporary directory is a member and is deleted only after this body has run. A variable that
// was set but empty is treated as unset.
TestFolder::~TestFolder()
{
    if (!m_database.isEmpty())
        PgServer::shared()->dropDatabase(m_database);
    if (m_previous.isEmpty())
        qunsetenv("DALORA_APPFOLDER");
    else
        qputenv("DALORA_APPFOLDER", m_previous);
}

// On the server only the address changes, to a database name that was never created; the real
// database keeps its data for regainDirectory.
bool TestFolder::loseDirectory()
{
    if (onServer()) {
        common::settings::SetValue(QStringLiteral("Database/Url"),
                                   PgServer::shared()->url(m_database + QStringLiteral("_yok")));
        return true;
    }
    const QString path = file(store::kFirmalarFile);
    return QFile::rename(path, path + QStringLiteral(".gitti"));
}

bool TestFolder::regainDirectory()
{
    if (onServer()) {
        common::settings::SetValue(QStringLiteral("Database/Url"), PgServer::shared()->url(m_database));
        return true;
    }
    // QFile::rename does not overwrite, so this returns false if a new file has been created under
    // the old name meanwhile.
    const QString path = file(store::kFirmalarFile);
    return QFile::rename(path + QStringLiteral(".gitti"), path);
}

QString TestFolder::file(const QString& name) const { return m_dir.filePath(name); }

} // namespace testsupport
