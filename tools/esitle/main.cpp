// dalora-esitle: syncs the directory once with the CardDAV address books and publishes it to
// the LDAP server named in dalora.ini, prints what it did and exits with a status, for cron
// or a timer; or stores one of their passwords sealed.
#include "common/appfolder.h"
#include "common/settings.h"
#include "store/connection.h"
#include "store/schema.h"
#include "sync/syncrun.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The statuses listed at the end are what a calling script sees, so they must stay in step with
// the returns in syncOnce() and main(). Status 2 also covers wrong arguments and an empty
// password.
const char* const kUsage
    = "Kullanım:\n"
      "  dalora-esitle                   Rehberi dalora.ini içindeki CardDAV adres defterleriyle bir kez\n"
      "                                  eşitler ve LDAP sunucusuna yayımlar; yaptığını yazar.\n"
      "  dalora-esitle --parola carddav  CardDAV parolasını standart girişten okur, mühürlü saklar.\n"
      "  dalora-esitle --parola ldap     LDAP parolasını standart girişten okur, mühürlü saklar.\n"
      "Çıkış durumu: 0 tamam, 1 hata, 2 ayar eksik, 3 eşitleme şu an başka bir masada.\n";

// Flushed line by line, so progress shows at once even when the output goes to a pipe or a log
// file.
void say(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void complain(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

// One line from standard input, not echoed when a person types it.
QString readSecretLine(const char* prompt)
{
    // With a piped password there is no prompt and the terminal settings are left alone.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        // The prompt goes to standard error, so standard output holds only results.
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // Drops the line end; at end of input the line stays empty, which storePassword() takes as no
    // change.
    std::getline(std::cin, line);
    if (terminal) {
        // Without this the user's shell would go on without echo after the program ends. The Enter
        // key was not echoed either, hence the line break.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    return QString::fromStdString(line);
}

int storePassword(const QString& which)
{
    // Whatever is not "ldap" counts as CardDAV here; main() lets only the two known words through.
    const QString key
        = which == QLatin1String("ldap") ? QStringLiteral("Ldap/Password") : QStringLiteral("CardDav/Password");
    const QString password = readSecretLine(which == QLatin1String("ldap") ? "LDAP parolası: " : "CardDAV parolası: ");
    // Returns before anything is written, so a stray Enter cannot wipe a stored password.
    if (password.isEmpty()) {
        complain(QStringLiteral("Parola boş; hiçbir şey değişmedi."));
        return 2;
    }
    common::PrepareAppFolder();
    esitle::StoreSyncPassword(key, password);
    say(QStringLiteral("%1 %2 içine mühürlü olarak yazıldı.").arg(key, common::SettingsFilePath()));
    return 0;
}

int syncOnce()
{
    common::PrepareAppFolder();
    store::EnsureDataFiles();
    const esitle::SyncOutcome out = esitle::RunSyncOnce(esitle::ReadSyncSettings(), false,
                                                        [](const QString& line) { say(QStringLiteral("  ") + line); });
    // Printed before the state is looked at, so a failed run also shows what it did. The
    // callback's lines come during the run and are indented.
    for (const QString& line : out.lines)
        say(line);
    switch (out.state) {
    case esitle::SyncOutcome::State::Done:
        say(QStringLiteral("Eşitleme tamamlandı."));
        return 0;
    case esitle::SyncOutcome::State::NothingSet:
        complain(QStringLiteral("%1 içinde ne CardDAV adres defteri ne LDAP sunucusu var: eşitlenecek bir şey yok.")
                     .arg(common::SettingsFilePath()));
        return 2;
    case esitle::SyncOutcome::State::Elsewhere:
        say(QStringLiteral("Eşitleme şu an başka bir masada yapılıyor (%1); bu sefer atlandı.").arg(out.holder));
        return 3;
    // Leaves the switch for the error message below, which ends with status 1.
    case esitle::SyncOutcome::State::Failed:
        break;
    }
    complain(QStringLiteral("Eşitleme yapılamadı: %1").arg(out.error));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.isEmpty())
            return syncOnce();
        if (args.size() == 2 && args.first() == QLatin1String("--parola")
            && (args.at(1) == QLatin1String("carddav") || args.at(1) == QLatin1String("ldap")))
            return storePassword(args.at(1));
        // Usage that was asked for goes to standard output with status 0; after wrong arguments it
        // goes to standard error with status 2.
        std::fputs(kUsage, args == QStringList {QStringLiteral("--help")} ? stdout : stderr);
        return args == QStringList {QStringLiteral("--help")} ? 0 : 2;
    } catch (const store::DbError& e) {
        complain(e.text());
        return 1;
    }
}
