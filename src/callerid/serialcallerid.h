#pragma once
// A caller-ID modem or USB caller-ID box on a serial line. After "ATZ" it asks for
// formatted caller-ID reports with "AT+VCID=1" (or "AT#CID=1" where the modem refuses the
// first); every "NMBR = ..." report is one call. When the line drops the device is reopened
// every few seconds until it comes back.
#include "callerid/calleriddevice.h"

#include <QByteArray>
#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace callerid {

// The number of a modem report line ("NMBR = 02125551234"), or nothing for any other line.
std::optional<QString> ModemReportNumber(const QByteArray& line);

class SerialCallerId final : public CallerIdDevice {
    Q_OBJECT
public:
    SerialCallerId(const QString& portPath, QObject* parent = nullptr);
    void start() override;

    // Shorter waits for tests; the defaults suit real modems.
    void setReopenInterval(int ms) { m_reopen.setInterval(ms); }
    void setAnswerTimeout(int ms) { m_answerTimer.setInterval(ms); }

private:
    enum class Step { Closed, Reset, AskVcid, AskCid, Listening };

    void open();
    void lost(const QString& why);
    void readLines();
    void handleLine(const QByteArray& line);
    void send(const char* command, Step next);
    void answered(bool ok);

    QString m_path;
    QSerialPort m_port;
    QTimer m_reopen;
    QTimer m_answerTimer;
    Step m_step = Step::Closed;
    QByteArray m_buffer;
};

} // namespace callerid
