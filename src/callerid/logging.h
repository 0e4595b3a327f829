#pragma once
// Diagnostics of caller ID, one category per source. Warnings (a source that cannot reach
// its device, a call socket that cannot listen) show by default; the rest is switched on
// with QT_LOGGING_RULES. A secret of a source is never logged.
#include <QLoggingCategory>

namespace callerid {
// dalora.callerid: the status of the configured source, calls identified.
Q_DECLARE_LOGGING_CATEGORY(lcCallerId)
// dalora.callerid.ami: the telephone system's manager link: login, events read.
Q_DECLARE_LOGGING_CATEGORY(lcAmi)
// dalora.callerid.ncid: the network caller-ID server's lines.
Q_DECLARE_LOGGING_CATEGORY(lcNcid)
// dalora.callerid.serial: the modem's lines and its set-up answers.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
// dalora.callerid.sip: the SIP account.
Q_DECLARE_LOGGING_CATEGORY(lcSip)
// dalora.callerid.injection: the local call socket: listening, calls handed over.
Q_DECLARE_LOGGING_CATEGORY(lcInjection)
} // namespace callerid
