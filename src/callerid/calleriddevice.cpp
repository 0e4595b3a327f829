#include "callerid/calleriddevice.h"

#include "callerid/amicallerid.h"
#include "callerid/logging.h"
#include "callerid/ncidcallerid.h"
#include "callerid/serialcallerid.h"
#include "callerid/sipcallerid.h"
#include "callerid/sourcesettings.h"
#include "callerid/texts.h"

namespace callerid {
namespace {

// "host", "host:port" or "[v6 address]:port"; false for a port that is not one.
bool splitHostPort(QString& host, quint16& port)
{
    // "pbx:5038" gives "pbx" and 5038, "[::1]:5038" gives "::1" and 5038. Without a port the
    // caller's default is left untouched.
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    bool ok = true;
    // A closing bracket at the end means that the last colon lies inside the address and marks no
    // port.
    if (colon >= 0 && !host.endsWith(QLatin1Char(']'))) {
        const uint p = host.mid(colon + 1).toUInt(&ok);
        // The range is checked on the wide value, because 70000 would shrink to 4464 in 16 bits.
        // An empty port, as in "pbx:", fails in the conversion.
        ok = ok && p > 0 && p <= 65535;
        port = quint16(p);
        host = host.left(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return ok && !host.isEmpty();
}

} // namespace

// The full event goes out first and the narrow signals after it. Outgoing calls stop at callEvent,
// since the narrow signals have no way to mark the direction.
void CallerIdDevice::report(const CallEvent& event)
{
    emit callEvent(event);
    if (event.outgoing)
        return;
    switch (event.kind) {
    case CallEvent::Kind::Offered:
        emit incomingCall(event.number);
        break;
    case CallEvent::Kind::Answered:
        emit callStateChanged(event.number, CallState::Answered);
        break;
    case CallEvent::Kind::Missed:
        emit callStateChanged(event.number, CallState::Missed);
        break;
    case CallEvent::Kind::Ended:
        emit callStateChanged(event.number, CallState::Ended);
        break;
    }
}

void CallerIdDevice::setStatus(const QString& status, bool failure)
{
    // An unchanged status is neither logged nor signalled, which keeps repeated failures of a
    // retrying source down to one line.
    if (status == m_status)
        return;
    m_status = status;
    // A failing source is worth a line on standard error without asking; the rest on demand.
    if (failure)
        qCWarning(lcCallerId).noquote() << status;
    else
        qCInfo(lcCallerId).noquote() << status;
    emit statusChanged(status);
}

CallerIdDevice* CallerIdDevice::Create(const QString& setting, QObject* parent)
{
    const bool ami = setting.trimmed().startsWith(QLatin1String("ami:"), Qt::CaseInsensitive);
    const bool sip = SipAddress::Parse(setting).has_value();
    // The settings are asked only for the secret that this kind of source uses. An empty one is
    // told apart below: stored but unreadable is reported here, never stored is left to the
    // source.
    const QString secret = ami ? settings::AmiSecret() : sip ? settings::SipPassword() : QString();
    // A stored secret that no longer opens (another user, a lost key) is said as such.
    if (ami && secret.isEmpty() && settings::HasAmiSecret())
        return new NoCallerIdDevice(texts::AmiSecretUnreadable, true, parent);
    if (sip && secret.isEmpty() && settings::HasSipPassword())
        return new NoCallerIdDevice(texts::SipPasswordUnreadable, true, parent);
    return CreateWith(setting, secret, settings::Extension(), parent);
}

// Forms with missing parts, such as "serial:" without a path, fall through the later checks to the
// bad-setting status at the end. The result is never null, so callers can start it without a test.
CallerIdDevice* CallerIdDevice::CreateWith(const QString& setting, const QString& amiSecret, const QString& extension,
                                           QObject* parent)
{
    const QString value = setting.trimmed();
    if (value.isEmpty())
        return new NoCallerIdDevice(texts::NoDevice, false, parent);
    if (value.startsWith(QLatin1String("serial:"), Qt::CaseInsensitive)) {
        const QString path = value.mid(7).trimmed();
        if (!path.isEmpty())
            return new SerialCallerId(path, parent);
    }
    if (value.startsWith(QLatin1String("ncid:"), Qt::CaseInsensitive)) {
        QString host = value.mid(5).trimmed();
        quint16 port = NcidCallerId::kDefaultPort;
        if (splitHostPort(host, port))
            return new NcidCallerId(host, port, parent);
    }
    if (value.startsWith(QLatin1String("ami:"), Qt::CaseInsensitive)) {
        QString rest = value.mid(4).trimmed();
        // The last "@" divides, so a user name may contain one: "a@b@pbx" gives the user "a@b" and
        // the host "pbx". Without an "@" the user is empty and the value is rejected.
        const int at = rest.lastIndexOf(QLatin1Char('@'));
        const QString user = at > 0 ? rest.left(at) : QString();
        QString host = rest.mid(at + 1);
        quint16 port = AmiCallerId::kDefaultPort;
        if (!user.isEmpty() && splitHostPort(host, port))
            return new AmiCallerId(user, host, port, amiSecret, extension, parent);
    }
    // The SIP password comes in the place of the telephone system's secret.
    if (const auto sip = SipAddress::Parse(value)) {
        auto* device = new SipCallerId(*sip, amiSecret, parent);
        // The certificate file comes from the saved settings even when the password is given by
        // the caller, and is set before start() can run.
        device->setCaFile(settings::SipCaFile());
        return device;
    }
    return new NoCallerIdDevice(texts::BadDeviceSetting.arg(value), true, parent);
}

NoCallerIdDevice::NoCallerIdDevice(const QString& status, bool failure, QObject* parent)
    : CallerIdDevice(parent), m_initial(status), m_failure(failure)
{
}

// The status waits until start(), so that a listener connected after construction still receives
// the signal.
void NoCallerIdDevice::start() { setStatus(m_initial, m_failure); }

} // namespace callerid
