/*
 * Drives a caller-ID modem through a few setup steps and turns its report lines into call events.
 * open() sends the reset; after that each OK, ERROR or elapsed m_answerTimer moves answered() one
 * step on, until Step::Listening. Received bytes gather in m_buffer, readLines() cuts them into
 * lines, and handleLine() accepts a number in whatever step the setup has reached. A failed open
 * or a lost line arms m_reopen, which leads back to open().
 */
#include "callerid/serialcallerid.h"

#include "callerid/logging.h"
#include "callerid/texts.h"

namespace callerid {
namespace {
// A report line longer than this is noise on the line, not a report.
constexpr int kMaxLine = 512;
} // namespace

// Takes what follows the first "=", trimmed. "NMBR=" therefore gives an empty number, which still
// counts as a report.
std::optional<QString> ModemReportNumber(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    const int eq = text.indexOf('=');
    if (eq < 0 || text.left(eq).trimmed() != "NMBR")
        return std::nullopt;
    return QString::fromLatin1(text.mid(eq + 1).trimmed());
}

SerialCallerId::SerialCallerId(const QString& portPath, QObject* parent)
    : CallerIdDevice(parent), m_path(portPath), m_port(this)
{
    m_reopen.setInterval(3000);
    m_reopen.setSingleShot(true);
    m_answerTimer.setInterval(2000);
    m_answerTimer.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &SerialCallerId::open);
    // Boxes that report without answering AT commands still work: go on without an answer.
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { answered(true); });
    connect(&m_port, &QSerialPort::readyRead, this, &SerialCallerId::readLines);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Errors of a port that is not open are left to open(), which sets the status and the
        // timer itself.
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !m_port.isOpen())
            return;
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError
            || error == QSerialPort::PermissionError)
            lost(m_port.errorString());
    });
}

void SerialCallerId::start()
{
    setStatus(texts::SerialOpening.arg(m_path));
    open();
}

void SerialCallerId::open()
{
    if (m_port.isOpen())
        return;
    m_port.setPortName(m_path);
    if (!m_port.open(QIODevice::ReadWrite)) {
        setStatus(texts::SerialFailed.arg(m_path, m_port.errorString()), true);
        // The timer is single shot, so each failed attempt arms the next one.
        m_reopen.start();
        return;
    }
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Half a line from before a drop must not join the first line of the new session.
    m_buffer.clear();
    setStatus(texts::SerialListening.arg(m_path));
    send("ATZ\r", Step::Reset);
}

void SerialCallerId::lost(const QString& why)
{
    m_answerTimer.stop();
    m_step = Step::Closed;
    m_port.close();
    m_port.clearError();
    setStatus(texts::SerialLost.arg(m_path, why), true);
    m_reopen.start();
}

void SerialCallerId::send(const char* command, Step next)
{
    m_step = next;
    m_port.write(command);
    m_answerTimer.start();
}

// Silence counts as OK, so after AT+VCID=1 only an ERROR leads to AT#CID=1. The other two steps go
// on whatever the answer was.
void SerialCallerId::answered(bool ok)
{
    m_answerTimer.stop();
    switch (m_step) {
    case Step::Reset:
        send("AT+VCID=1\r", Step::AskVcid);
        break;
    case Step::AskVcid:
        if (ok)
            m_step = Step::Listening;
        else
            send("AT#CID=1\r", Step::AskCid);
        break;
    case Step::AskCid:
        m_step = Step::Listening;
        break;
    case Step::Closed:
    case Step::Listening:
        break;
    }
}

void SerialCallerId::readLines()
{
    m_buffer += m_port.readAll();
    for (;;) {
        int end = -1;
        for (int i = 0; i < m_buffer.size(); ++i) {
            // Either character ends a line; the empty line inside "\r\n" is skipped below.
            if (m_buffer[i] == '\r' || m_buffer[i] == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!line.trimmed().isEmpty())
            handleLine(line);
        // With the port closed, the rest belongs to a finished session.
        if (!m_port.isOpen())
            return;
    }
    // Only an unfinished line is left here, so complete reports are never dropped by this limit.
    if (m_buffer.size() > kMaxLine)
        m_buffer.clear();
}

void SerialCallerId::handleLine(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    qCDebug(lcSerial) << text;
    // Outside these steps no command waits for an answer, so a late OK cannot move the setup.
    if (m_step == Step::Reset || m_step == Step::AskVcid || m_step == Step::AskCid) {
        if (text == "OK") {
            answered(true);
            return;
        }
        if (text == "ERROR") {
            answered(false);
            return;
        }
    }
    if (const auto number = ModemReportNumber(text)) {
        CallEvent event;
        event.number = *number;
        event.source = QStringLiteral("serial");
        event.line = m_path;
        report(event);
    }
}

} // namespace callerid
