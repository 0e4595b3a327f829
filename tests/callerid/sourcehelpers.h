#pragma once
// Helpers the caller-ID source tests share: what a source reports, what the code under test
// writes to standard error, and a blocking client run beside the event loop that serves it.
#include "callerid/calleriddevice.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryFile>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <future>
#include <unistd.h>

namespace fixtures {

// Every call, call state and status a source reports, in order.
struct Recorder {
    QStringList calls;
    QStringList states;
    QStringList statuses;
    // Every call record: "kind direction number line extension duration id".
    QStringList events;
    QList<std::pair<QString, callerid::DialResult>> dials;
    explicit Recorder(callerid::CallerIdDevice* device)
    {
        QObject::connect(device, &callerid::CallerIdDevice::callEvent, [this](const callerid::CallEvent& e) {
            static const char* const kinds[] = {"offered", "answered", "missed", "ended"};
            events << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                          .arg(QLatin1String(kinds[int(e.kind)]),
                               e.outgoing ? QStringLiteral("out") : QStringLiteral("in"), e.number, e.line,
                               e.extension.isEmpty() ? QStringLiteral("-") : e.extension)
                          .arg(e.durationSeconds)
                          .arg(e.callId);
        });
        QObject::connect(device, &callerid::CallerIdDevice::dialFinished,
                         [this](const QString& n, const callerid::DialResult& r) {
                             dials.append({n, r});
                         });
        using callerid::CallerIdDevice;
        using callerid::CallState;
        QObject::connect(device, &CallerIdDevice::incomingCall, [this](const QString& n) { calls << n; });
        QObject::connect(device, &CallerIdDevice::callStateChanged, [this](const QString& n, CallState s) {
            static const char* const names[] = {"answered", "missed", "ended"};
            states << n + QLatin1Char(' ') + QLatin1String(names[int(s)]);
        });
        QObject::connect(device, &CallerIdDevice::statusChanged, [this](const QString& s) { statuses << s; });
    }
};

// What the code under test writes to standard error, from construction to finish(). Its
// log lines too: the test framework takes them for itself, where the program would write
// them to standard error as "category: text".
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
        m_handler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", context.category, qPrintable(text));
        });
    }
    ~StderrCapture()
    {
        if (m_saved >= 0)
            finish();
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    QString finish()
    {
        qInstallMessageHandler(m_handler);
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QtMessageHandler m_handler = nullptr;
};

// Runs f on another thread while this one serves the event loop, and gives its result.
template <typename F> auto BesideLoop(F f, int limitMs = 60000)
{
    auto result = std::async(std::launch::async, f);
    QElapsedTimer t;
    t.start();
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < limitMs)
        QTest::qWait(5);
    return result.get();
}

} // namespace fixtures
