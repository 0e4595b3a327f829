/*
 * Carries the server's tables into and out of an archive by way of a SQLite file. DumpServer()
 * copies the tables as text and describes their columns in _sutunlar; LoadServer() checks that
 * description, creates missing tables and replaces the contents in one server transaction.
 * CompressWithServerDump() puts the dump among the files before they are compressed, and
 * RestoreWithServerDump() hooks the load into the steps of a restore. Failures travel as text
 * through the error pointer, which must not be null, and the two outer functions turn them into
 * ArchiveError::Server.
 */
#include "backup/serverdump.h"

#include "backup/logging.h"

#include "common/pgclient.h"
#include "common/secret.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

namespace backup {
namespace {

// Rows per statement when loading: few round trips, far under the limit of bound values.
constexpr int kRowsPerStatement = 200;
// Rows per FETCH from the server. It also marks the end of a table: a batch with fewer rows is the
// last one.
constexpr int kFetch = 10000;

// Owns one PGresult. PQclear() accepts null, so an unused one may go out of scope; a copy would
// free the same result twice.
struct Result {
    PGresult* res = nullptr;
    ~Result() { PQclear(res); }
};

// Owns the connection. Closing it with a transaction still open makes the server roll back, and
// the early returns in LoadServer() rely on that.
struct Server {
    PGconn* conn = nullptr;
    ~Server() { pgclient::Close(conn); }
    // Runs one statement, with params standing for its ? marks in order. A null result counts as
    // failure. With out the caller's Result takes over the new result and the one it held is
    // freed; without out the result is dropped at once.
    bool run(const QString& sql, const QVariantList& params, Result* out, QString* error)
    {
        PGresult* r = pgclient::Exec(conn, sql, params, error);
        if (out) {
            PQclear(out->res);
            out->res = r;
        } else {
            PQclear(r);
        }
        return r != nullptr;
    }
};

// Owns the SQLite handle. sqlite3_close() refuses while statements are open, so a Statement has to
// be declared after its Sqlite and is thereby destroyed before it.
struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() { sqlite3_close(db); }
    // Takes several statements separated by semicolons and stops at the first that fails. The
    // message is allocated by SQLite, so it is copied and then given back with sqlite3_free().
    bool exec(const QString& sql, QString* error)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK)
            return true;
        *error = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        return false;
    }
};

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// Quotes a name for both PostgreSQL and SQLite; a quote inside is doubled, so a"b becomes "a""b".
QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Names and kinds read back from a dump are used in statements: only plain ones are taken.
bool plainName(const QString& name)
{
    // One first character and up to 62 more make 63, PostgreSQL's usual limit for a name. Capitals
    // do not match.
    static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

// A password that could not be opened stops here, before any connection is tried. If connecting
// fails, the text that Open() left in error is put behind the server's description.
bool openServer(const ServerAccess& server, Server* s, QString* error)
{
    if (!server.error.isEmpty()) {
        *error = server.error;
        return false;
    }
    s->conn = pgclient::Open(server.url, server.password, error, server.trust);
    if (!s->conn)
        *error = QStringLiteral("%1: %2").arg(pgclient::Describe(server.url), *error);
    return s->conn != nullptr;
}

// One column as _sutunlar describes it. emptyDefault stands for a default of empty text, the only
// default that LoadServer() writes back.
struct ColumnDef {
    QString name, type;
    bool notNull = false, identity = false, key = false, emptyDefault = false;
};

} // namespace

// Reads the access data from the folder's dalora.ini. A missing address or password returns early
// without an error. A stored password must carry the sealed prefix: one in plain text is refused
// just like one that cannot be opened. That refusal travels in a.error and surfaces when
// openServer() is called.
ServerAccess ServerAccessOf(const QString& folder)
{
    QSettings ini(QDir(folder).filePath(QStringLiteral("dalora.ini")), QSettings::IniFormat);
    ServerAccess a;
    a.url = ini.value(QStringLiteral("Database/Url")).toString().trimmed();
    a.trust = pgclient::TrustIn(QDir(folder).filePath(QStringLiteral("dalora.ini")));
    const QString stored = ini.value(QStringLiteral("Database/Password")).toString();
    if (a.url.isEmpty() || stored.isEmpty())
        return a;
    const std::optional<QString> plain
        = stored.startsWith(common::kSealedPrefix) ? common::OpenSecret(stored) : std::optional<QString>();
    if (plain)
        a.password = *plain;
    else
        a.error = QStringLiteral("VERİTABANI PAROLASI AÇILAMADI (dalora.ini, Database/Password)");
    return a;
}

// Writes the tables of the current schema to a new SQLite file. After a failure the file may be
// left half written; both callers delete it.
bool DumpServer(const ServerAccess& server, const QString& file, QString* error)
{
    Server s;
    if (!openServer(server, &s, error))
        return false;
    QFile::remove(file);
    {
        // Owner-only from the first byte: it holds the whole directory.
        QFile create(file);
        if (!create.open(QIODevice::WriteOnly)
            || !create.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *error = QStringLiteral("%1 yazılamadı").arg(QDir::toNativeSeparators(file));
            return false;
        }
    }
    Sqlite out;
    // SQLite takes an empty file as a new database, so the file created above keeps the
    // permissions just given to it.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &out.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        *error = QStringLiteral("%1 yazılamadı").arg(QDir::toNativeSeparators(file));
        return false;
    }
    if (!out.exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                                 "CREATE TABLE _sutunlar (tablo TEXT, sira INTEGER, ad TEXT, tur TEXT, bos TEXT,"
                                 " kimlik TEXT, anahtar INTEGER, varsayilan TEXT);"),
                  error))
        return false;
    // Every table is read from one snapshot, whatever other desks write meanwhile.
    Result r;
    if (!s.run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {}, nullptr, error)
        // The log of rows written tells desks what changed, not what the directory holds; a
        // restore empties the tables, which the log notes for every desk.
        || !s.run(QStringLiteral("select table_name::text from information_schema.tables where table_schema = "
                                 "current_schema() and table_type = 'BASE TABLE' and table_name not in"
                                 " ('degisiklikler', 'degisiklik_kirpma') order by table_name"),
                  {}, &r, error))
        return false;
    QStringList tables;
    for (int i = 0; i < PQntuples(r.res); ++i)
        tables << QString::fromUtf8(PQgetvalue(r.res, i, 0));
    for (const QString& table : tables) {
        Result cols;
        if (!s.run(QStringLiteral(
                       "select c.column_name::text, c.data_type::text, c.is_nullable::text, c.is_identity::text,"
                       " coalesce(c.column_default, '')::text,"
                       " exists (select 1 from information_schema.table_constraints t"
                       "  join information_schema.key_column_usage k on k.constraint_name = t.constraint_name"
                       "  and k.table_schema = t.table_schema"
                       "  where t.constraint_type = 'PRIMARY KEY' and t.table_schema = c.table_schema"
                       "  and t.table_name = c.table_name and k.column_name = c.column_name)"
                       " from information_schema.columns c where c.table_schema = current_schema()"
                       " and c.table_name = ? order by c.ordinal_position"),
                   {table}, &cols, error))
            return false;
        QStringList names;
        Statement meta;
        sqlite3_prepare_v2(out.db, "INSERT INTO _sutunlar VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &meta.st, nullptr);
        for (int i = 0; i < PQntuples(cols.res); ++i) {
            names << QString::fromUtf8(PQgetvalue(cols.res, i, 0));
            // The byte array is gone at the end of this statement, so SQLite has to copy the text:
            // SQLITE_TRANSIENT.
            sqlite3_bind_text(meta.st, 1, table.toUtf8().constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(meta.st, 2, i);
            for (int c = 0; c < 3; ++c) // name, kind, nullable
                sqlite3_bind_text(meta.st, 3 + c, PQgetvalue(cols.res, i, c), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(meta.st, 6, PQgetvalue(cols.res, i, 3), -1, SQLITE_TRANSIENT);
            // The query gives the default as field 4 and the key as field 5, while _sutunlar has
            // the key first. PostgreSQL writes a true boolean as t.
            sqlite3_bind_int(meta.st, 7, PQgetvalue(cols.res, i, 5)[0] == 't');
            sqlite3_bind_text(meta.st, 8, PQgetvalue(cols.res, i, 4), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(meta.st) != SQLITE_DONE) {
                *error = QString::fromUtf8(sqlite3_errmsg(out.db));
                return false;
            }
            sqlite3_reset(meta.st);
        }
        QStringList quotedNames;
        for (const QString& n : names)
            quotedNames << quoted(n);
        // The columns are declared without a type, so SQLite converts nothing and a text 007 stays
        // 007. The real types are in _sutunlar.
        if (!out.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table), quotedNames.join(QStringLiteral(", "))),
                      error))
            return false;
        Statement insert;
        const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        sqlite3_prepare_v2(out.db,
                           QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quoted(table), marks).toUtf8().constData(),
                           -1, &insert.st, nullptr);
        // Read in batches through a cursor: a large directory never sits in memory whole.
        if (!s.run(QStringLiteral("DECLARE dump NO SCROLL CURSOR FOR SELECT * FROM %1").arg(quoted(table)), {}, nullptr,
                   error))
            return false;
        // A table of 25000 rows comes as 10000, 10000 and 5000, and the short batch ends the loop.
        // With exactly 20000 rows a third, empty batch ends it.
        for (;;) {
            Result rows;
            if (!s.run(QStringLiteral("FETCH %1 FROM dump").arg(kFetch), {}, &rows, error))
                return false;
            const int n = PQntuples(rows.res);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < names.size(); ++c) {
                    // PQgetvalue() gives an empty string for a null as well, so null has to be
                    // asked for separately or the two would merge in the dump.
                    if (PQgetisnull(rows.res, i, c))
                        sqlite3_bind_null(insert.st, c + 1);
                    else
                        sqlite3_bind_text(insert.st, c + 1, PQgetvalue(rows.res, i, c), PQgetlength(rows.res, i, c),
                                          SQLITE_STATIC);
                }
                if (sqlite3_step(insert.st) != SQLITE_DONE) {
                    *error = QString::fromUtf8(sqlite3_errmsg(out.db));
                    return false;
                }
                sqlite3_reset(insert.st);
            }
            if (n < kFetch)
                break;
        }
        // The next table declares a cursor of the same name, which fails while this one is open.
        if (!s.run(QStringLiteral("CLOSE dump"), {}, nullptr, error))
            return false;
    }
    // The server's side only read, so its result does not decide; the dump counts once SQLite has
    // committed.
    s.run(QStringLiteral("COMMIT"), {}, nullptr, error);
    return out.exec(QStringLiteral("COMMIT"), error);
}

// Replaces the contents of the server's tables with those of the dump. The whole description is
// read and checked before the server is opened, so a damaged one changes nothing there.
bool LoadServer(const ServerAccess& server, const QString& file, QString* error)
{
    Sqlite in;
    // Opened for reading only, so a missing file is an error and not a new, empty database.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &in.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("sunucu dökümü okunamadı");
        return false;
    }
    // The tables and their columns, as the dump describes them.
    QStringList tables;
    QHash<QString, QList<ColumnDef>> columns;
    {
        Statement meta;
        // SQLite looks into the file only now: one that is no database, or has no _sutunlar, fails
        // here and not on opening. The order by sira brings the columns back in their place.
        if (sqlite3_prepare_v2(in.db,
                               "SELECT tablo, ad, tur, bos, kimlik, anahtar, varsayilan FROM _sutunlar "
                               "ORDER BY tablo, sira",
                               -1, &meta.st, nullptr)
            != SQLITE_OK) {
            *error = QStringLiteral("sunucu dökümü bozuk");
            return false;
        }
        auto text
            = [&](int c) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(meta.st, c))); };
        while (sqlite3_step(meta.st) == SQLITE_ROW) {
            const QString table = text(0);
            // The fields follow the order of ColumnDef. bos holds PostgreSQL's is_nullable, so NO
            // there means that the column is NOT NULL. ''::text is how PostgreSQL writes out a
            // default of empty text.
            ColumnDef d {text(1),
                         text(2),
                         text(3) == QLatin1String("NO"),
                         text(4) == QLatin1String("YES"),
                         sqlite3_column_int(meta.st, 5) != 0,
                         text(6) == QLatin1String("''::text")};
            static const QStringList kinds
                = {QStringLiteral("text"), QStringLiteral("bigint"), QStringLiteral("integer")};
            // The type goes into CREATE TABLE unquoted, so only these three words pass. A single
            // column that does not fit refuses the whole dump.
            if (!plainName(table) || !plainName(d.name) || !kinds.contains(d.type)) {
                *error = QStringLiteral("sunucu dökümü bozuk: %1.%2").arg(table, d.name);
                return false;
            }
            if (!tables.contains(table))
                tables << table;
            columns[table].append(d);
        }
    }
    if (tables.isEmpty()) {
        *error = QStringLiteral("sunucu dökümü boş veya bozuk");
        return false;
    }
    Server s;
    if (!openServer(server, &s, error))
        return false;
    // Everything below lands together or not at all: a failure rolls back on closing.
    if (!s.run(QStringLiteral("BEGIN"), {}, nullptr, error))
        return false;
    // Builds the definition of each table, for example "id" bigint GENERATED BY DEFAULT AS
    // IDENTITY NOT NULL, with PRIMARY KEY ("id") at the end. A table that already exists keeps its
    // own definition, as IF NOT EXISTS skips it.
    for (const QString& table : tables) {
        QStringList defs, keys;
        for (const ColumnDef& d : columns[table]) {
            QString def = quoted(d.name) + QLatin1Char(' ') + d.type;
            // BY DEFAULT lets the load insert the old key values; ALWAYS would refuse them.
            // PostgreSQL does not take an identity and a default on one column, hence the else.
            if (d.identity)
                def += QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY");
            else if (d.emptyDefault)
                def += QStringLiteral(" DEFAULT ''");
            if (d.notNull)
                def += QStringLiteral(" NOT NULL");
            if (d.key)
                keys << quoted(d.name);
            defs << def;
        }
        // The key stands as a clause of its own, because it may span several columns.
        if (!keys.isEmpty())
            defs << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
        if (!s.run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                       .arg(quoted(table), defs.join(QStringLiteral(", "))),
                   {}, nullptr, error))
            return false;
    }
    QStringList all;
    for (const QString& t : tables)
        all << quoted(t);
    // The lock keeps other sessions from reading or writing these tables until the commit. One
    // TRUNCATE names them all, since PostgreSQL refuses to empty a table alone while another
    // refers to it. It runs before the triggers are switched off, so a trigger on truncate still
    // fires.
    if (!s.run(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(all.join(QStringLiteral(", "))), {},
               nullptr, error)
        || !s.run(QStringLiteral("TRUNCATE %1").arg(all.join(QStringLiteral(", "))), {}, nullptr, error))
        return false;
    // The dump holds every table as it was, what triggers derive included: they stay quiet
    // while it loads (and wake with the commit, or with the rollback).
    for (const QString& t : all) {
        if (!s.run(QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER USER").arg(t), {}, nullptr, error))
            return false;
    }
    for (const QString& table : tables) {
        const QList<ColumnDef>& defs = columns[table];
        QStringList names;
        for (const ColumnDef& d : defs)
            names << quoted(d.name);
        // One row's placeholders: three columns give (?, ?, ?).
        const QString rowMarks = QStringLiteral("(")
                                 + QStringList(defs.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                                 + QStringLiteral(")");
        Statement rows;
        if (sqlite3_prepare_v2(in.db,
                               QStringLiteral("SELECT %1 FROM %2")
                                   .arg(names.join(QStringLiteral(", ")), quoted(table))
                                   .toUtf8()
                                   .constData(),
                               -1, &rows.st, nullptr)
            != SQLITE_OK) {
            *error = QStringLiteral("sunucu dökümü bozuk: %1").arg(table);
            return false;
        }
        QVariantList values;
        int pending = 0;
        // Sends the rows gathered so far as one INSERT. 450 rows of three columns go as 200, 200
        // and 50, with 600, 600 and 150 values. With nothing pending it succeeds without a
        // statement, as for an empty table or a count that divides by 200.
        auto flush = [&] {
            if (!pending)
                return true;
            const bool ok = s.run(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                      .arg(quoted(table), names.join(QStringLiteral(", ")),
                                           QStringList(pending, rowMarks).join(QStringLiteral(", "))),
                                  values, nullptr, error);
            values.clear();
            pending = 0;
            return ok;
        };
        while (sqlite3_step(rows.st) == SQLITE_ROW) {
            for (int c = 0; c < defs.size(); ++c) {
                const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(rows.st, c));
                // A null pointer is an SQL null and becomes an invalid QVariant, apart from an
                // empty text. The length is asked for after the text, because fetching the text
                // can change it.
                values << (v ? QVariant(QString::fromUtf8(v, sqlite3_column_bytes(rows.st, c))) : QVariant());
            }
            if (++pending == kRowsPerStatement && !flush())
                return false;
        }
        // The last rows rarely fill a batch, so the rest is sent here.
        if (!flush())
            return false;
        // The server's counters continue after the keys loaded.
        for (const ColumnDef& d : defs) {
            // With false as its last argument setval() makes the next key exactly the number
            // given: a highest key of 41 gives 42, an empty table gives 1.
            // pg_get_serial_sequence() reads its first argument as an identifier, which needs the
            // quotes, and its second as a plain column name.
            if (d.identity
                && !s.run(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), coalesce(max(%1), 0) + 1, false) "
                                         "FROM %2")
                              .arg(quoted(d.name), quoted(table)),
                          {quoted(table), d.name}, nullptr, error))
                return false;
        }
    }
    // Still inside the transaction, so no other session finds these tables with their triggers
    // off.
    for (const QString& t : all) {
        if (!s.run(QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER USER").arg(t), {}, nullptr, error))
            return false;
    }
    return s.run(QStringLiteral("COMMIT"), {}, nullptr, error);
}

// Without a configured server this is plain compression. Otherwise the dump is written into the
// source folder, where CompressFolder() finds it with the other files. If the dump fails, no
// archive is written, rather than one that lacks the server's tables.
ArchiveResult CompressWithServerDump(const CompressRequest& request, const ProgressFunction& progress)
{
    const ServerAccess server = ServerAccessOf(request.sourceFolder);
    if (!server.configured())
        return CompressFolder(request, progress);
    // The dump lies in the data folder only while the archive is written.
    const QString dump = QDir(request.sourceFolder).filePath(ServerDumpEntry);
    QString why;
    qCDebug(lcBackup) << "dumping the server's tables";
    if (!DumpServer(server, dump, &why)) {
        qCInfo(lcBackup).noquote() << "server dump failed:" << why;
        QFile::remove(dump);
        return {ArchiveError::Server, why};
    }
    const ArchiveResult result = CompressFolder(request, progress);
    // Deleted whether or not the compression succeeded, since it holds the server's data in the
    // open.
    QFile::remove(dump);
    return result;
}

// Restores the files and, if the archive holds a dump, the server's tables as well; an archive
// without one leaves the server untouched. The three steps capture local variables by reference,
// so they may run only while RestoreArchive() does.
ArchiveResult RestoreWithServerDump(const RestoreRequest& request, const ProgressFunction& progress)
{
    // How this desk reaches its server is read before any file is replaced.
    const ServerAccess server = ServerAccessOf(request.destinationFolder);
    RestoreSteps steps;
    // A held entry is handed to the steps as the path of a file, under its entry name.
    steps.heldEntries << ServerDumpEntry;
    // Every entry is read and checked first; the server is loaded last, after the files are
    // in place, and a refusal there puts the files back: the server's own transaction keeps
    // what it had.
    bool loads = false;
    steps.checked = [&](const RestoreSteps::Held& held) -> ArchiveResult {
        // Decided here for the two later steps, which do nothing while loads is false, so this
        // step has to run first.
        loads = held.contains(ServerDumpEntry);
        if (loads && !server.configured())
            return {
                ArchiveError::Server,
                QStringLiteral("yedekte sunucu veritabanı var, bu masanın dalora.ini dosyasında [Database] Url yok")};
        return {};
    };
    steps.keptSafe = [&](const QString& safetyCopy) -> ArchiveResult {
        if (!loads)
            return {};
        // Today's server beside today's files, for the user who wants it back.
        QString why;
        // Without a safety folder there is nowhere to keep today's tables, and the restore goes on
        // without that copy. If the copy fails, its partial file is removed and the restore is
        // refused.
        if (!safetyCopy.isEmpty() && !DumpServer(server, QDir(safetyCopy).filePath(ServerDumpEntry), &why)) {
            qCInfo(lcBackup).noquote() << "server dump before the restore failed:" << why;
            QFile::remove(QDir(safetyCopy).filePath(ServerDumpEntry));
            return {ArchiveError::Server, why};
        }
        return {};
    };
    steps.placed = [&](const RestoreSteps::Held& held) -> ArchiveResult {
        if (!loads)
            return {};
        QString why;
        qCDebug(lcBackup) << "loading the server's tables from the archive";
        if (!LoadServer(server, held.value(ServerDumpEntry), &why)) {
            qCInfo(lcBackup).noquote() << "server load failed:" << why;
            return {ArchiveError::Server, why};
        }
        return {};
    };
    return RestoreArchive(request, progress, steps);
}

} // namespace backup
