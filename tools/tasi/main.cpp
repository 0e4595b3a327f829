// dalora-tasi: moves the directory of this desk (its firmalar.mdb) onto the office's
// PostgreSQL server named by [Database] Url in dalora.ini, or stores that server's password.
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/settings.h"
#include "store/connection.h"
#include "store/move.h"
#include "store/schema.h"
#include "store/serversettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

// Runs one of two jobs picked by the command line: copying a desk database to the server, or
// storing the server password. main matches the arguments and hands over to move or storePassword,
// whose return value becomes the exit code. Both check their input before changing anything and
// return 2 if it is unusable; 1 means that the store failed.
const char* const kUsage = "Kullanım:\n"
                           "  dalora-tasi [--kaynak DOSYA]  Bu masanın rehberini (firmalar.mdb) dalora.ini içindeki\n"
                           "                                [Database] Url sunucusuna taşır; sunucu boş olmalıdır.\n"
                           "  dalora-tasi --parola          Sunucu parolasını standart girişten okur ve dalora.ini\n"
                           "                                içine mühürlü olarak yazar.\n";

int storePassword()
{
    const QString password = common::ReadSecretLine("Sunucu parolası: ");
    if (password.isEmpty()) {
        common::Complain(QStringLiteral("Parola boş; hiçbir şey değişmedi."));
        return 2;
    }
    // Runs only once a non-empty password is in hand, so an empty entry leaves folder and settings
    // as they were.
    common::PrepareAppFolder();
    store::SetServerPassword(password);
    // Reading the password back is how a failed write is noticed; success is reported only if the
    // stored value equals the typed one.
    if (store::ServerPassword() != password) {
        common::Complain(QStringLiteral("%1 yazılamadı; parola saklanmadı.").arg(common::SettingsFilePath()));
        return 1;
    }
    common::Say(QStringLiteral("Sunucu parolası %1 içine mühürlü olarak yazıldı.").arg(common::SettingsFilePath()));
    return 0;
}

int move(const QString& sourcePath)
{
    // Checked first because the target below is opened by database name alone, with no address
    // passed to it.
    if (store::ServerUrl().isEmpty()) {
        common::Complain(QStringLiteral("%1 içinde [Database] Url yok: önce sunucunun adresini yazın.")
                             .arg(common::SettingsFilePath()));
        return 2;
    }
    if (!QFileInfo::exists(sourcePath)) {
        common::Complain(QStringLiteral("Kaynak dosya bulunamadı: %1").arg(sourcePath));
        return 2;
    }
    store::Connection source = store::Connection::atPath(sourcePath);
    store::Connection target(store::kFirmalarFile);
    common::Say(QStringLiteral("%1 -> %2").arg(sourcePath, target.path()));
    // Holds the row count last reported for the current table; 0 means nothing has been printed
    // for it yet.
    int shown = 0;
    const auto counts = store::MoveToServer(source, target, [&](const QString& table, int done, int total) {
        // A line now and then for a large directory; the count per table follows at the end.
        if (done - shown >= 20000 || (done == total && shown)) {
            common::Say(QStringLiteral("  %1: %2 / %3").arg(table).arg(done).arg(total));
            // Back to 0 at the end of a table, so the next one counts from its own start.
            shown = done == total ? 0 : done;
        }
    });
    common::Say(QStringLiteral("Taşıma tamamlandı:"));
    for (const auto& c : counts)
        common::Say(QStringLiteral("  %1: %2 satır kopyalandı").arg(c.first, -10).arg(c.second));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        // Whole-list comparison: --parola followed by anything else falls through to the usage
        // text.
        if (args == QStringList {QStringLiteral("--parola")})
            return storePassword();
        if (args.isEmpty())
            return move(common::DataFilePath(store::kFirmalarFile));
        if (args.size() == 2 && args.first() == QLatin1String("--kaynak"))
            return move(args.at(1));
        // Requested help goes to stdout with exit code 0; unrecognised arguments get the same text
        // on stderr and 2.
        std::fputs(kUsage, args == QStringList {QStringLiteral("--help")} ? stdout : stderr);
        return args == QStringList {QStringLiteral("--help")} ? 0 : 2;
    } catch (const store::DbError& e) {
        common::Complain(e.text());
        return 1;
    }
}
