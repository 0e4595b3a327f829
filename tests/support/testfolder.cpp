#include "support/testfolder.h"

#include "store/schema.h"

#include <QDir>

namespace testsupport {

TestFolder::TestFolder()
    : m_previous(qgetenv("DALORA_APPFOLDER"))
{
    qputenv("DALORA_APPFOLDER", m_dir.path().toUtf8());
    // Secrets go to a key file under the test's own configuration folder.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    store::EnsureDataFiles();
}

TestFolder::~TestFolder()
{
    if (m_previous.isEmpty())
        qunsetenv("DALORA_APPFOLDER");
    else
        qputenv("DALORA_APPFOLDER", m_previous);
}

QString TestFolder::file(const QString& name) const
{
    return m_dir.filePath(name);
}

} // namespace testsupport
