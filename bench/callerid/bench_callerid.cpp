// An incoming call to the program's main window over 100,000 or 1,000,000 companies and a
// tenth as many persons, as a user waits for it: from the source's line handed to the
// running program (written into its call socket, as `tuvami --incoming-call` and a telephone
// system's script do) until the popup is painted on the screen, whatever the look-up, the
// logging, the ring and the company list do meanwhile. Each written form of a caller's number
// is timed: the national digits, with blanks, with dashes, with brackets, with +90, the
// seven-digit local number, a person's mobile number and a number of nobody. The peer, in the
// same run and alternating, is the sqlite3 shell asking the same number key index for the
// same number in both directories. The start-up of the delivering process
// (`tuvami --incoming-call`) is timed apart, beside the shell's own start-up.
//   bench_callerid [companies=100000] [runs=5]
// With DALORA_APPFOLDER set to a folder of demo data it uses that folder, adding the
// persons it lacks (a tenth as many as the companies, once); otherwise it makes its own.
// Prints "RESULT|what|companies|ours ms|peer|peer ms" lines of medians for bench/run-all.
#include "callerid/callerpopup.h"
#include "callerid/callinjection.h"
#include "callerid/incomingcalls.h"
#include "common/appfolder.h"
#include "datagen.h"
#include "directory/directorylist.h"
#include "shell/mainwindow.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"

#include "harness/figures.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Tells when the popup was last painted: the end of the last paint event of the popup or
// one of its widgets within the first paint pass after a call came.
class WatchingApp : public QApplication {
public:
    using QApplication::QApplication;

    void watch(QWidget* popup)
    {
        m_popup = popup;
        m_open = m_done = false;
        m_paintEnd = -1;
    }
    // Nanoseconds on clock() when the popup's first pass ended, -1 before.
    qint64 paintedAt() const { return m_done || m_open ? m_paintEnd : -1; }
    bool passOver() const { return m_done; }
    QElapsedTimer clock;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Paint) {
            // Anything else outside a paint event closes the pass.
            if (m_open && m_depth == 0) {
                m_open = false;
                m_done = true;
            }
            return QApplication::notify(receiver, event);
        }
        const bool mine = m_popup && !m_done && inPopup(receiver);
        if (mine && receiver == m_popup)
            m_open = true;
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (mine && m_open)
            m_paintEnd = clock.nsecsElapsed();
        return handled;
    }

private:
    bool inPopup(QObject* o) const
    {
        for (; o; o = o->parent()) {
            if (o == m_popup)
                return true;
        }
        return false;
    }

    QWidget* m_popup = nullptr;
    bool m_open = false, m_done = false;
    int m_depth = 0;
    qint64 m_paintEnd = -1;
};

WatchingApp* g_app = nullptr;

QString digitsOf(QString text) { return text.remove(QRegularExpression(QStringLiteral("[^0-9]"))); }

// The number key index of both directories asked by the shell for one reported number:
// the rows whose key equals the call's or whose entry begins where its digits can sit, and
// those whose keys are still to be written, as the program asks.
QString indexedQuery(const QString& number)
{
    QString sql;
    for (const store::NumberKeyTables* t : {&store::CompanyNumberKeys(), &store::PersonNumberKeys()}) {
        QString keys = QStringLiteral("select kodu from %1 where anahtar = '%2'")
                           .arg(t->keys, store::CallNumberKey(number, QString()));
        for (const QString& p : store::NumberEntryPrefixes(number))
            keys += QStringLiteral(" union select kodu from %1 where anahtar >= '%2' and anahtar < '%2:'")
                        .arg(t->keys, p);
        sql += QStringLiteral("select kodu, %1, firma_adi, ilgili1, ilgili2 from %2 where kodu in"
                              " (%3 union select kodu from %4);\n")
                   .arg(t->numbers.join(QStringLiteral(", ")), t->records, keys, t->pending);
    }
    return sql;
}

double runShell(const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    p.readAllStandardOutput();
    return t.nsecsElapsed() / 1e6;
}

// Until the calls are in the log and the window has done what follows them.
void settle(callerid::IncomingCalls& calls)
{
    QElapsedTimer t;
    t.start();
    while (calls.pendingCalls() > 0 && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class CallBench {
public:
    explicit CallBench(shell::MainWindow& window) : m_window(window)
    {
        m_popup = window.findChild<callerid::CallerPopup*>();
        m_socket = QFile::encodeName(callerid::InjectionServerName());
    }

    // The line written into the program's socket until the popup is painted, in ms.
    double call(const QString& number)
    {
        g_app->watch(m_popup);
        const QByteArray line = number.toUtf8() + '\n';
        const qint64 start = g_app->clock.nsecsElapsed();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, m_socket.constData(), size_t(std::min<qsizetype>(m_socket.size(), 100)));
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
            || ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
            std::fprintf(stderr, "the program's call socket does not take the call\n");
            std::exit(1);
        }
        QElapsedTimer waited;
        waited.start();
        while (!g_app->passOver() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const qint64 end = g_app->paintedAt();
        // The program's "OK", read once the popup is painted.
        char answer[8];
        [[maybe_unused]] const ssize_t n = ::read(fd, answer, sizeof answer);
        ::close(fd);
        if (end < 0) {
            std::fprintf(stderr, "no popup for %s\n", qPrintable(number));
            std::exit(1);
        }
        const double ms = (end - start) / 1e6;
        finish();
        return ms;
    }

    // `tuvami --incoming-call NUMBER` from its start until it ends, its call delivered.
    double deliver(const QString& number)
    {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral(DALORA_TUVAMI), {QStringLiteral("--incoming-call"), number});
        // The program must go on meanwhile: it answers the line.
        while (p.state() != QProcess::NotRunning)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = t.nsecsElapsed() / 1e6;
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "tuvami --incoming-call: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        finish();
        return ms;
    }

private:
    // The user closes the popup before the next call; the call is logged meanwhile.
    void finish()
    {
        settle(*m_window.incomingCalls());
        m_popup->closePopup();
        settle(*m_window.incomingCalls());
    }

    shell::MainWindow& m_window;
    callerid::CallerPopup* m_popup;
    QByteArray m_socket;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WatchingApp app(argc, argv);
    g_app = &app;
    app.clock.start();
    // The offscreen platform says at every call that it cannot raise a window.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QLatin1String("does not support raise")))
            std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
    });
    const int companies = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    QTemporaryDir own;
    const bool fresh = qEnvironmentVariableIsEmpty("DALORA_APPFOLDER");
    if (fresh)
        qputenv("DALORA_APPFOLDER", own.path().toUtf8());
    store::EnsureDataFiles();
    const QString file = common::DataFilePath(store::kFirmalarFile);
    if (fresh) {
        std::fprintf(stderr, "generating %d companies...\n", companies);
        datagen::FillCompanies(file, companies, 20260321);
    }
    const int wantedPersons = companies / 10;
    {
        store::Connection db(store::kFirmalarFile);
        const qint64 persons = db.select(QStringLiteral("select count(*) from KISILER")).int64At(0);
        if (persons < wantedPersons) {
            std::fprintf(stderr, "adding %lld persons...\n", qlonglong(wantedPersons - persons));
            datagen::FillPersons(file, int(wantedPersons - persons), 20260322);
        }
        db.execute(QStringLiteral("delete from ARAMALAR"));
    }
    // Calls are timed once the keys are in: a file of an earlier version, or one the persons
    // were just added to, has them written beside the window first.
    {
        QElapsedTimer keys;
        keys.start();
        store::StartNumberKeyWriting();
        store::WaitForNumberKeys();
        std::fprintf(stderr, "number keys written in %lld ms\n", qlonglong(keys.elapsed()));
    }
    // The ring the program folder ships, so that every call rings as it does there.
    const QString ring = common::DataFilePath(QStringLiteral("asd.wav"));
    const bool ringAdded = !QFile::exists(ring) && QFile::copy(QStringLiteral(DALORA_RING), ring);

    // A company's stored mobile number and a person's, as networks report them.
    QString company, person;
    {
        store::Connection db(store::kFirmalarFile);
        const qint64 last = db.select(QStringLiteral("select max(kodu) from KAYITLAR")).int64At(0);
        company = digitsOf(db.select(QStringLiteral("select cep1 from KAYITLAR where kodu >= ? order by kodu limit 1"),
                                     {qint64(last * 0.73)})
                               .textAt(0));
        const qint64 lastPerson = db.select(QStringLiteral("select max(kodu) from KISILER")).int64At(0);
        person = digitsOf(db.select(QStringLiteral("select is1 from KISILER where kodu >= ? order by kodu limit 1"),
                                    {qint64(lastPerson * 0.73)})
                              .textAt(0));
    }
    const QString a = company.mid(1, 3), b = company.mid(4, 3), c = company.mid(7, 2), d = company.mid(9);
    const struct {
        const char* what;
        QString number;
    } forms[] = {
        {"national digits", company},
        {"with blanks", QStringLiteral("0%1 %2 %3 %4").arg(a, b, c, d)},
        {"with dashes", QStringLiteral("0%1-%2-%3-%4").arg(a, b, c, d)},
        {"with brackets", QStringLiteral("(0%1) %2-%3%4").arg(a, b, c, d)},
        {"with +90", QStringLiteral("+90 %1 %2 %3 %4").arg(a, b, c, d)},
        {"seven-digit local", company.right(7)},
        {"a person's mobile", person},
        {"a number of nobody", QStringLiteral("08509998877")},
    };

    // The program's main window as it opens after the login, its list filled and painted.
    shell::MainWindow window;
    {
        // A small table is read at once, a large one off the window's thread.
        QSignalSpy filled(window.companies(), &directory::DirectoryList::filled);
        window.show();
        while (window.companies()->isReading() && filled.isEmpty())
            filled.wait(60000);
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    CallBench bench(window);
    // The first call of the session, once: it also loads what later calls find loaded.
    const double first = bench.call(company);
    const double firstPeer = runShell({QStringLiteral("-readonly"), file, indexedQuery(company)});

    const QString what = QStringLiteral("incoming call to popup painted, %1");
    for (const auto& f : forms) {
        std::vector<double> ours, peer;
        qlonglong found = 0;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(bench.call(f.number));
            peer.push_back(runShell({QStringLiteral("-readonly"), file, indexedQuery(f.number)}));
        }
        {
            store::Connection db(store::kFirmalarFile);
            found = db.select(QStringLiteral("select count(*) from ARAMALAR where numara = ? and (firma_kodu > 0 or"
                                             " kisi_kodu > 0)"),
                              {f.number})
                        .int64At(0)
                    / runs;
        }
        std::fprintf(stderr, "%s %s: %lld callers\n", f.what, qPrintable(f.number), found);
        std::printf("RESULT|%s|%d|%.1f|sqlite3 through the index|%.1f\n", qPrintable(what.arg(QLatin1String(f.what))),
                    companies, harness::Median(ours), harness::Median(peer));
        std::fflush(stdout);
    }

    std::printf("RESULT|%s|%d|%.1f|sqlite3 through the index|%.1f\n",
                qPrintable(what.arg(QLatin1String("the first call of the session (one run)"))), companies, first,
                firstPeer);

    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(bench.deliver(company));
        peer.push_back(runShell({QStringLiteral("-readonly"), file, QStringLiteral("select 1;")}));
    }
    std::printf("RESULT|start-up of the delivering process (tuvami --incoming-call)|%d|%.1f|sqlite3 start-up|%.1f\n",
                companies, harness::Median(ours), harness::Median(peer));
    store::Connection(store::kFirmalarFile).execute(QStringLiteral("delete from ARAMALAR"));
    if (ringAdded)
        QFile::remove(ring);
    return 0;
}
