#pragma once
// Call injection: a telephone system or a script announces a call to the running program
// of this program folder with `tuvami --incoming-call NUMBER`. The program listens on a
// local socket only its own user may open; the protocol is one line with the number,
// answered by "OK".
#include <QObject>
#include <QString>

class QLocalServer;

namespace callerid {

// The local socket name of the program running from AppFolder for the current user.
QString InjectionServerName();
// The longest number a client may send.
inline constexpr int kMaxInjectedNumber = 64;

class CallInjectionServer final : public QObject {
    Q_OBJECT
public:
    explicit CallInjectionServer(QObject* parent = nullptr);
    // Starts listening; false (and error() says why) when it cannot.
    bool listen();
    QString error() const { return m_error; }

signals:
    void incomingCall(const QString& number);

private:
    void accept();

    QLocalServer* m_server;
    QString m_error;
};

} // namespace callerid
