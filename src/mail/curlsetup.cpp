#include "mail/curlsetup.h"

#include "mail/texts.h"

#include <QFile>
#include <QFileInfo>

namespace mail {
namespace {

// A dead or silent server must not hold the window for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;

} // namespace

QString ConfigureAccess(CURL* c, const ServerAccess& access)
{
    QString host = access.host.trimmed();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const bool implicitTls = access.port == access.implicitTlsPort;
    const QByteArray url
        = (QStringLiteral("%1://%2:%3").arg(implicitTls ? access.secureScheme : access.scheme, host).arg(access.port))
              .toUtf8()
          + access.path.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // A login never travels over a connection that is not encrypted.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(access.plainAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!access.caFile.isEmpty()) {
        if (!QFileInfo(access.caFile).isReadable())
            return texts::kErrCertificate + QStringLiteral(" (") + access.caFile + QLatin1Char(')');
        // The extra file comes on top of the system's authorities, which stay in the CA path.
        const QByteArray caFile = QFile::encodeName(access.caFile);
        char* defaultPath = nullptr;
        curl_easy_getinfo(c, CURLINFO_CAPATH, &defaultPath);
        const QByteArray caPath = defaultPath ? QByteArray(defaultPath) : QByteArray("/etc/ssl/certs");
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, caPath.constData());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    if (access.timeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(access.timeoutSeconds));
    if (!access.user.isEmpty()) {
        // curl keeps its own copies of the texts.
        curl_easy_setopt(c, CURLOPT_USERNAME, access.user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, access.password.toUtf8().constData());
    }
    return QString();
}

QString DescribeFailure(CURLcode code, long reply, const QByteArray& lastReply)
{
    QString summary;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        summary = texts::kErrResolve;
        break;
    case CURLE_COULDNT_CONNECT:
        summary = texts::kErrConnect;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        summary = texts::kErrTimeout;
        break;
    case CURLE_LOGIN_DENIED:
        summary = texts::kErrLogin;
        break;
    case CURLE_USE_SSL_FAILED:
        summary = texts::kErrTls;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        summary = texts::kErrCertificate;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        summary = texts::kErrConnection;
        break;
    case CURLE_READ_ERROR:
        summary = texts::kErrAttachment;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
        summary = texts::kErrRefused;
        break;
    default:
        summary = texts::kErrOther;
        break;
    }
    // Send and receive errors of SMTP are mostly a command the server refused.
    if ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) && reply >= 400)
        summary = texts::kErrRefused;
    // The library's own text is English and says little to the user: the Turkish summary
    // stands alone, with the number of an unforeseen failure for whoever helps.
    QString text = summary;
    if (summary == texts::kErrOther)
        text += QLatin1Char(' ') + texts::kErrCode.arg(int(code));
    if (!lastReply.isEmpty())
        text += QLatin1Char(' ') + texts::kErrServerReply + QString::fromUtf8(lastReply.left(300));
    else if (reply >= 400)
        text += QLatin1Char(' ') + texts::kErrServerReply + QString::number(reply);
    return text;
}

} // namespace mail
