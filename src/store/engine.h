#pragma once
// What the store asks of a database engine. Connection and Recordset are the only users;
// nothing outside src/store sees this.
#include "store/changelog.h"
#include "store/connection.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

namespace store {

// One result set being read, row by row.
class Cursor {
public:
    virtual ~Cursor() = default;
    // Moves to the next row (the first on the first call); false past the last.
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int index) const = 0;
    // Bytes of a column of the current row; "" with length 0 for an absent value.
    virtual const char* utf8(int index, int* length) const = 0;
    virtual qint64 int64(int index) const = 0;
    virtual QVariant value(int index) const = 0;
    virtual void close() = 0;
};

// Shared by its Connection and every result set read from it, so a result set kept past
// its Connection still reads from a live database.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    virtual ~Engine() = default;
    virtual int execute(const QString& sql, const QVariantList& params) = 0;
    virtual std::unique_ptr<Cursor> select(const QString& sql, const QVariantList& params) = 0;
    virtual void executeScript(const QString& sql) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // "collate ..." ordering text columns the Turkish way.
    virtual QString turkishCollate() const = 0;
    virtual bool isServer() const = 0;
    // Text that stays the same exactly as long as nothing is written (by anyone); empty
    // while that cannot be told (a write under way on a desk's file).
    virtual QByteArray changeStamp() = 0;
    // A large write follows on this connection: a larger cache where the engine has one.
    virtual void prepareLargeWrite() = 0;
    virtual std::unique_ptr<RowWriter> rowWriter(const QString& table, const QStringList& columns) = 0;
    // The change log as this engine keeps it (see changelog.h).
    virtual ChangeMark changeMark() = 0;
    virtual std::optional<ChangedRows> changedSince(const QString& table, const ChangeMark& after, qint64 limit) = 0;
    // Begins a read-only transaction that sees one state of the database; commit() ends it.
    virtual void beginReadSnapshot() = 0;
    // Where the data is, for messages: a file path, or the server without its password.
    virtual QString where() const = 0;
};

std::shared_ptr<Engine> OpenSqlite(const QString& path, bool create);
// The change stamp of a desk's file, read without opening it as a database.
QByteArray SqliteFileStamp(const QString& path);
std::shared_ptr<Engine> OpenServer(const QString& url, const QString& password);
// Closes the kept server connection, which a server restart has left dead.
void DropIdleServerConnection();

} // namespace store
