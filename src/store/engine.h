#pragma once
// What the store asks of a database engine. Connection and Recordset are the only users;
// nothing outside src/store sees this.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

struct sqlite3;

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
    virtual QByteArray changeStamp() = 0;
    virtual sqlite3* sqliteHandle() const { return nullptr; }
    // Where the data is, for messages: a file path, or the server without its password.
    virtual QString where() const = 0;
};

std::shared_ptr<Engine> OpenSqlite(const QString& path, bool create);
std::shared_ptr<Engine> OpenServer(const QString& url, const QString& password);
// Closes the kept server connection, which a server restart has left dead.
void DropIdleServerConnection();

} // namespace store
