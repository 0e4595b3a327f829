#include "callerid/callinjection.h"

#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "store/appfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cstdio>
#include <unistd.h>

namespace callerid {
namespace {

constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 10000;

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace

QString InjectionServerName()
{
    const QByteArray key = QDir::cleanPath(store::AppFolder()).toUtf8() + '\n' + QByteArray::number(qulonglong(getuid()));
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("dalora-%1").arg(QString::fromLatin1(hash));
}

CallInjectionServer::CallInjectionServer(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CallInjectionServer::accept);
}

bool CallInjectionServer::listen()
{
    const QString name = InjectionServerName();
    if (m_server->isListening())
        return true;
    // Listening replaces a socket file of the same name, so first make sure no program of
    // this folder is still answering on it; a file left by one that ended is taken over.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        probe.abort();
        m_error = texts::InjectionBusy;
        return false;
    }
    if (m_server->listen(name))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        if (m_server->listen(name))
            return true;
    }
    m_error = m_server->errorString();
    return false;
}

void CallInjectionServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxInjectedNumber + 2) {
                    socket->write("ERR\n");
                    socket->disconnectFromServer();
                }
                return;
            }
            QByteArray line = socket->readLine(kMaxInjectedNumber + 3);
            if (!line.endsWith('\n')) {
                socket->write("ERR\n");
                socket->disconnectFromServer();
                return;
            }
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            // Answer first: the client waits only for the delivery, not for the lookup.
            socket->write("OK\n");
            socket->flush();
            socket->disconnectFromServer();
            emit incomingCall(QString::fromUtf8(line));
        });
    }
}

int DeliverIncomingCall(const QString& number)
{
    QString clean = number;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    const QByteArray payload = clean.toUtf8();
    if (payload.size() > kMaxInjectedNumber) {
        printError(texts::DeliverTooLong.arg(kMaxInjectedNumber));
        return 2;
    }
    QLocalSocket socket;
    socket.connectToServer(InjectionServerName());
    if (!socket.waitForConnected(kConnectMs)) {
        printError(texts::DeliverNoProgram.arg(store::AppFolder()));
        return 1;
    }
    socket.write(payload + '\n');
    socket.waitForBytesWritten(kConnectMs);
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerMs))
        answer += socket.readAll();
    answer += socket.readAll();
    if (!answer.startsWith("OK")) {
        printError(texts::DeliverNoAnswer.arg(store::AppFolder()));
        return 1;
    }
    return 0;
}

} // namespace callerid
