#include "store/serverlink.h"

#include "common/pgclient.h"
#include "common/settings.h"
#include "store/changelog.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/engine.h"
#include "store/logging.h"
#include "store/serversettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <libpq-fe.h>
#include <unistd.h>

namespace store {
namespace {

const QStringList kTables = {QStringLiteral("KAYITLAR"), QStringLiteral("KISILER"), QStringLiteral("KATEGORI"),
                             QStringLiteral("KKATEGORI"), QStringLiteral("ARAMALAR")};

constexpr int kRetryMs = 2000;
constexpr int kBeatMs = 5000;
constexpr int kBeatsBeforeLost = 1; // beats left unanswered before the server counts as gone
constexpr int kRestoredShownMs = 10000;
// A shared call older than this is history (a moved call log, a desk far behind), not a ringing telephone.
constexpr qint64 kFreshCallSeconds = 600;

QString makeDeskName()
{
    // At most 63 bytes reach the server.
    return QStringLiteral("dalora-%1-%2").arg(QSysInfo::machineHostName().left(40)).arg(qint64(::getpid()));
}

// Every server connection of this program carries its desk name, the pooled ones included,
// so the name must be in place before the first of them opens.
const bool g_named = [] {
    qputenv("PGAPPNAME", makeDeskName().toUtf8());
    return true;
}();

QString lostText(const QString& url)
{
    return QStringLiteral("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK (%1): YENİDEN BAĞLANILIYOR. BU ARADA KAYIT YAPILAMAZ.")
        .arg(pgclient::Describe(url));
}

// True when the server already has this version's triggers on every table.
bool changeNoticesInstalled(pg_conn* conn)
{
    QString error;
    PGresult* res = pgclient::Exec(
        conn,
        QStringLiteral("SELECT (SELECT count(*) FROM pg_trigger WHERE tgname IN ('dalora_degisti', 'dalora_arama')"
                       " AND NOT tgisinternal) = %1 AND EXISTS (SELECT 1 FROM pg_proc WHERE proname ="
                       " 'dalora_arama_kaydedildi' AND prosrc LIKE '%NEW.firma_adi, 250%')"
                       " AND (SELECT count(*) FROM pg_trigger WHERE tgname IN ('dalora_satir', 'dalora_bosalt')"
                       " AND NOT tgisinternal) = 4")
            .arg(kTables.size() + 1),
        {}, &error);
    const bool installed = res && PQntuples(res) == 1 && PQgetvalue(res, 0, 0)[0] == 't';
    PQclear(res);
    return installed;
}

} // namespace

bool SharedCallsShown()
{
    const QString v
        = common::settings::Value(QStringLiteral("CallerId/SharedCalls"), QStringLiteral("0")).trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("evet");
}

QString ChangeNoticeSql()
{
    QString sql
        = QStringLiteral(
              // Desks starting together must not replace the functions at the same moment.
              "SELECT pg_advisory_xact_lock(4719203);\n"
              "CREATE OR REPLACE FUNCTION dalora_tablo_degisti() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
              "BEGIN\n"
              "  PERFORM pg_notify('%1', json_build_object('t', upper(TG_TABLE_NAME),"
              " 'by', current_setting('application_name'))::text);\n"
              "  RETURN NULL;\n"
              "END $f$;\n"
              // A notice holds at most 8000 bytes and a longer one fails the write: each field goes
              // at most 250 characters long, enough for a popup, and the log keeps the whole row.
              "CREATE OR REPLACE FUNCTION dalora_arama_kaydedildi() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
              "BEGIN\n"
              "  PERFORM pg_notify('%1', json_build_object('t', 'ARAMALAR', 'by', current_setting('application_name'),"
              " 'row', json_build_array(left(NEW.firma_adi, 250), left(NEW.cep1, 250), left(NEW.is1, 250),"
              " left(NEW.is2, 250), left(NEW.cep2, 250), left(NEW.faks1, 250), left(NEW.faks2, 250),"
              " left(NEW.tarih, 250), left(NEW.numara, 250), NEW.firma_kodu::text, NEW.kisi_kodu::text),"
              // How long ago the call came, as the logging desk measured it: no clock enters.
              " 'yas', nullif(current_setting('dalora.arama_yasi', true), ''), 'yon', NEW.yon)::text);\n"
              "  RETURN NULL;\n"
              "END $f$;\n")
              .arg(QLatin1String(kChangeChannel));
    for (const QString& table : kTables) {
        // A new call is told by the row trigger below, with the call itself.
        const QString events = table == QLatin1String("ARAMALAR")
                                   ? QStringLiteral("UPDATE OR DELETE OR TRUNCATE")
                                   : QStringLiteral("INSERT OR UPDATE OR DELETE OR TRUNCATE");
        sql += QStringLiteral("CREATE OR REPLACE TRIGGER dalora_degisti AFTER %1 ON %2"
                              " FOR EACH STATEMENT EXECUTE FUNCTION dalora_tablo_degisti();\n")
                   .arg(events, table);
    }
    // A call comes with its row, so other desks can show it without reading the log.
    sql += QStringLiteral("CREATE OR REPLACE TRIGGER dalora_arama AFTER INSERT ON ARAMALAR"
                          " FOR EACH ROW EXECUTE FUNCTION dalora_arama_kaydedildi();\n");
    // Which rows were written, so that a desk reads again only those.
    return sql + ServerChangeLogSql();
}

namespace {
std::atomic<ServerLink*> g_link {nullptr};
} // namespace

ServerLink& ServerLink::instance()
{
    static ServerLink* link = [] {
        auto* made = new ServerLink; // lives as long as the program
        g_link.store(made);
        return made;
    }();
    return *link;
}

ServerLink* ServerLink::existing() { return g_link.load(); }

QString ServerLink::deskName()
{
    static const QString name = QString::fromUtf8(qgetenv("PGAPPNAME"));
    return g_named ? name : QString();
}

ServerLink::ServerLink()
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &ServerLink::connectInBackground);
    m_beat = new QTimer(this);
    m_beat->setInterval(kBeatMs);
    connect(m_beat, &QTimer::timeout, this, &ServerLink::heartbeat);
    followSettings();
}

void ServerLink::followSettings()
{
    QString url;
    QString password;
    try {
        url = ServerUrl();
        if (!url.isEmpty())
            password = ServerPassword();
    } catch (const DbError&) {
        // A password that cannot be opened is reported by the first real connection.
    }
    if (url == m_url && password == m_password && (m_conn || m_connecting || m_retry->isActive() || url.isEmpty()))
        return;
    drop();
    m_url = url;
    m_password = password;
    m_everConnected = false;
    m_connecting = false; // a connect still under way was for the old settings
    if (!onServer())
        return;
    // The first connection is made here, before any window asks to write.
    QString error;
    pg_conn* conn = pgclient::Open(m_url, m_password, &error, ServerTrust());
    takeConnection(conn, error, m_url);
}

void ServerLink::checkWritable()
{
    // Its timers and notifier live on the user-interface thread; a writer elsewhere only looks.
    if (QThread::currentThread() == thread())
        followSettings();
    if (!connected())
        throw DbError(QStringLiteral("VERİTABANI SUNUCUSU İLE BAĞLANTI YOK (%1); KAYIT YAPILAMADI.\n"
                                     "Bağlantı kendiliğinden yeniden kurulunca tekrar deneyiniz.\n%2")
                          .arg(pgclient::Describe(m_url), m_why));
}

void ServerLink::drop()
{
    m_retry->stop();
    m_beat->stop();
    if (m_notifier) {
        // It may be the notifier whose signal is running now.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    pgclient::Close(m_conn);
    m_conn = nullptr;
}

void ServerLink::connectInBackground()
{
    if (m_connecting || m_conn || !onServer())
        return;
    m_connecting = true;
    // A server that does not answer would hold the windows for the whole connect time-out.
    QThread* thread = QThread::create([this, url = m_url, password = m_password, trust = ServerTrust()] {
        QString error;
        pg_conn* conn = pgclient::Open(url, password, &error, trust);
        QMetaObject::invokeMethod(
            this, [this, conn, error, url] { takeConnection(conn, error, url); }, Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ServerLink::takeConnection(pg_conn* conn, const QString& error, const QString& url)
{
    m_connecting = false;
    if (url != m_url || m_conn) {
        // Made for a server the settings no longer name, or one too many.
        pgclient::Close(conn);
        if (!m_conn && onServer() && !m_retry->isActive())
            m_retry->start();
        return;
    }
    QString why = error;
    const auto keepWhy = qScopeGuard([&] { m_why = why; });
    if (conn) {
        // Function and triggers first, then listen: a desk that listens hears every write after it.
        // Replacing a trigger locks its table against writes, so it is done only when needed,
        // and given up rather than waited for while another desk writes at length.
        if (!changeNoticesInstalled(conn)
            && !pgclient::ExecScript(conn,
                                     QStringLiteral("BEGIN;\nSET LOCAL lock_timeout = '2s';\n") + ChangeNoticeSql()
                                         + QStringLiteral("COMMIT;"),
                                     &why)) {
            // A server whose tables are not there yet, or a user who may not change them:
            // the desk still hears the desks that did install them.
            pgclient::ExecScript(conn, QStringLiteral("ROLLBACK"), &why);
        }
        if (!pgclient::ExecScript(conn, QStringLiteral("LISTEN %1").arg(QLatin1String(kChangeChannel)), &why)) {
            pgclient::Close(conn);
            conn = nullptr;
        }
    }
    if (!conn) {
        qCInfo(lcServer).noquote() << "cannot reach" << pgclient::Describe(m_url) << why;
        if (!m_everConnected) {
            // Not reachable from the start: the same status as a line lost later, told once
            // the status line is listening.
            m_everConnected = true;
            QMetaObject::invokeMethod(
                this, [this] { emit statusChanged(lostText(m_url)); }, Qt::QueuedConnection);
        }
        m_retry->start();
        return;
    }
    const bool wasLost = m_everConnected;
    m_everConnected = true;
    m_conn = conn;
    qCInfo(lcServer).noquote() << "listening to" << pgclient::Describe(m_url) << "as" << deskName();
    PQsetnonblocking(m_conn, 1);
    m_notifier = new QSocketNotifier(PQsocket(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServerLink::readable);
    m_beatsUnanswered = 0;
    m_beat->start();
    if (wasLost) {
        // Connections kept from before the loss are dead; the writes missed meanwhile are shown now.
        DropIdleServerConnection();
        emit statusChanged(QStringLiteral("SUNUCU BAĞLANTISI YENİDEN KURULDU (%1).").arg(pgclient::Describe(m_url)));
        // Good news need not stay in the status line.
        QTimer::singleShot(kRestoredShownMs, this, [this] {
            if (m_conn)
                emit statusChanged(QString());
        });
        for (const QString& table : kTables)
            Changes::instance().announceElsewhere(table);
    }
}

void ServerLink::readable()
{
    if (!m_conn)
        return;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
        lose(pgclient::ErrorText(m_conn));
        return;
    }
    while (!PQisBusy(m_conn)) {
        PGresult* res = PQgetResult(m_conn);
        if (!res)
            break;
        m_beatsUnanswered = 0;
        PQclear(res);
    }
    while (PGnotify* n = PQnotifies(m_conn)) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        handle(payload);
    }
}

void ServerLink::heartbeat()
{
    if (!m_conn)
        return;
    // A server that went away without closing the line (a cable, a sleeping machine)
    // shows itself by not answering.
    if (m_beatsUnanswered > 0) {
        if (++m_beatsUnanswered > kBeatsBeforeLost)
            lose(QStringLiteral("sunucu yanıt vermiyor"));
        return;
    }
    if (!PQsendQuery(m_conn, "SELECT 1")) {
        lose(pgclient::ErrorText(m_conn));
        return;
    }
    m_beatsUnanswered = 1;
    PQflush(m_conn);
}

void ServerLink::lose(const QString& why)
{
    m_why = why;
    qCInfo(lcServer).noquote() << "lost" << pgclient::Describe(m_url) << why;
    drop();
    DropIdleServerConnection();
    emit statusChanged(lostText(m_url));
    m_retry->start();
}

void ServerLink::handle(const QByteArray& payload)
{
    const QJsonObject notice = QJsonDocument::fromJson(payload).object();
    const QString table = notice.value(QStringLiteral("t")).toString();
    qCDebug(lcServer).noquote() << "notice" << table << "from" << notice.value(QStringLiteral("by")).toString();
    if (!kTables.contains(table))
        return;
    // This program's own writes were announced when it made them.
    if (notice.value(QStringLiteral("by")).toString() == deskName())
        return;
    const QJsonArray row = notice.value(QStringLiteral("row")).toArray();
    if (row.isEmpty()) {
        Changes::instance().announceElsewhere(table);
        return;
    }
    QStringList call;
    for (const QJsonValue& v : row)
        call << v.toString();
    // A live call says how old it is; a row without (a moved log, an older desk) is judged
    // by its stamp, as before.
    const QJsonValue age = notice.value(QStringLiteral("yas"));
    bool fresh = false;
    if (age.isString() && !age.toString().isEmpty()) {
        bool ok = false;
        const double seconds = age.toString().toDouble(&ok);
        fresh = ok && seconds >= 0 && seconds <= kFreshCallSeconds;
    } else {
        const QDateTime moment = QDateTime::fromString(call.value(7), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        fresh = moment.isValid() && qAbs(moment.secsTo(QDateTime::currentDateTime())) <= kFreshCallSeconds;
    }
    // A call another desk makes is its own business.
    const bool outgoing = notice.value(QStringLiteral("yon")).toString() == QStringLiteral("GİDEN");
    if (call.size() >= 8 && fresh && !outgoing)
        emit callLoggedElsewhere(call);
    // Rows of one transaction arrive together (a whole call log moved over, too): the call
    // log refills once for them.
    if (m_callsAnnounced)
        return;
    m_callsAnnounced = true;
    QTimer::singleShot(0, this, [this] {
        m_callsAnnounced = false;
        Changes::instance().announceElsewhere(QStringLiteral("ARAMALAR"));
    });
}

} // namespace store
