// A second desk for the tests: a program of its own with its own data folder, on the same
// server as the test. It takes one command a line on standard input and tells on standard
// output what it did and everything its desk hears:
//   add NAME            a company NAME is added           -> "ok" or "error TEXT"
//   edit NAME CONTACT   its İLGİLİ KİŞİ-1 is changed, as its edit window would
//   call NAME           a call from company NAME is logged in the shared call log
//   oldcall NAME [N]    the same, as N calls of years ago in one transaction (a call log moved over)
//   names               -> "names A|B|..." (the company list)
//   changed TABLE / status TEXT / shared NAME   heard from the server
#include "callerid/identify.h"
#include "common/settings.h"
#include "directory/records.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/serverlink.h"
#include "store/serversettings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

callerid::CompanyNumbers companyOf(const directory::DirectoryRow& row)
{
    callerid::CompanyNumbers c;
    c.firmaAdi = row.cells[1];
    c.cep1 = row.cells[3];
    c.is1 = row.cells[4];
    c.is2 = row.cells[5];
    c.cep2 = row.cells[7];
    c.faks1 = row.cells[8];
    c.faks2 = row.cells[9];
    c.kodu = row.kodu;
    return c;
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

std::optional<directory::DirectoryRow> rowNamed(const QString& name)
{
    for (const directory::DirectoryRow& row : directory::DetayliAra(QStringLiteral("KAYITLAR"), QString(), true, {}))
        if (row.cells[directory::kNameColumn] == name)
            return row;
    return std::nullopt;
}

void run(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1, 1);
    try {
        if (verb == QLatin1String("add")) {
            std::array<QString, 17> r;
            r[0] = QStringLiteral("BOYA");
            r[1] = name;
            directory::InsertRecord(QStringLiteral("KAYITLAR"), r);
            say(QStringLiteral("ok"));
        } else if (verb == QLatin1String("edit")) {
            const auto row = rowNamed(name);
            if (!row)
                return say(QStringLiteral("error no row"));
            std::array<QString, 17> values = row->cells;
            values[2] = line.section(QLatin1Char(' '), 2);
            const auto result = directory::UpdateRecord(QStringLiteral("KAYITLAR"), row->kodu, values, &row->cells);
            say(result.outcome == directory::WriteOutcome::Done ? QStringLiteral("ok")
                                                                : QStringLiteral("error not done"));
        } else if (verb == QLatin1String("call")) {
            const auto row = rowNamed(name);
            if (!row)
                return say(QStringLiteral("error no row"));
            callerid::AramaKaydet({companyOf(*row)});
            say(QStringLiteral("ok"));
        } else if (verb == QLatin1String("livecall")) {
            // A call as a desk logs it when it comes, stamped by this desk's clock put off by
            // the seconds given.
            const auto row = rowNamed(name);
            if (!row)
                return say(QStringLiteral("error no row"));
            callerid::CallEntry entry;
            entry.cagri = QStringLiteral("peer-") + QString::number(QDateTime::currentMSecsSinceEpoch());
            entry.tarih = callerid::CallTimeText(
                QDateTime::currentDateTime().addSecs(line.section(QLatin1Char(' '), 2, 2).toInt()));
            entry.numara = row->cells[4];
            entry.ageMs = 0;
            callerid::LogCall({companyOf(*row)}, entry);
            say(QStringLiteral("ok"));
        } else if (verb == QLatin1String("oldcall")) {
            const int count = qMax(1, line.section(QLatin1Char(' '), 2, 2).toInt());
            store::Connection db(store::kFirmalarFile);
            store::Transaction tx(db);
            for (int i = 0; i < count; ++i)
                db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih)"
                                          " values (?, ?, '', '', '', '', '', '05.03.2010 14:07:09')"),
                           {name, QString::number(i)});
            tx.commit();
            say(QStringLiteral("ok"));
        } else if (verb == QLatin1String("names")) {
            QStringList names;
            for (const directory::DirectoryRow& row : directory::DetayliAra(QStringLiteral("KAYITLAR"), {}, true, {}))
                names << row.cells[directory::kNameColumn];
            say(QStringLiteral("names ") + names.join(QLatin1Char('|')));
        } else {
            say(QStringLiteral("error unknown command"));
        }
    } catch (const store::DbError& e) {
        say(QStringLiteral("error ") + e.text().simplified());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The test names the server; the password is sealed with this desk's own key.
    common::settings::SetValue(QStringLiteral("Database/Url"), QString::fromUtf8(qgetenv("DESK_PEER_URL")));
    store::SetServerPassword(QString::fromUtf8(qgetenv("DESK_PEER_PASSWORD")));
    qunsetenv("DESK_PEER_PASSWORD");
    try {
        store::EnsureDataFiles();
    } catch (const store::DbError& e) {
        say(QStringLiteral("error ") + e.text().simplified());
        return 1;
    }
    store::ServerLink& link = store::ServerLink::instance();
    QObject::connect(&link, &store::ServerLink::statusChanged, [](const QString& t) { say("status " + t); });
    QObject::connect(&link, &store::ServerLink::callLoggedElsewhere,
                     [](const QStringList& row) { say("shared " + row.value(0)); });
    QObject::connect(&store::Changes::instance(), &store::Changes::changed,
                     [](const QString& table) { say("changed " + table); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        for (int end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                run(line);
        }
    });
    say(link.connected() ? QStringLiteral("ready") : QStringLiteral("error not connected"));
    return app.exec();
}
