#pragma once
// The database layer: open one file, run one statement or walk one result set, close.
// Every user text is bound as a parameter; no user text becomes part of a statement.
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

#include <memory>

namespace store {

inline const QString kFirmalarFile = QStringLiteral("firmalar.mdb");
inline const QString kParolaFile = QStringLiteral("parola.mdb");

// A failure of the database, with a text fit to show the user.
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Statement,   // the database refused or could not run a statement
        Unreachable, // the server could not be reached or refused the login
        Lost,        // the server connection broke during the work: its outcome is unknown
        Busy,        // a desk's file was held by another writer past the busy wait
    };
    explicit DbError(const QString& text, Kind kind = Kind::Statement);
    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};

class Cursor;
class Engine;
class Recordset;

// Many rows into one table, as quickly as the engine takes them: one compiled statement
// stepped per row on a desk's file, many rows a statement on a server. finish() writes
// what is still held; rows are only certain to be written once it ran.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void add(const QVariantList& row) = 0;
    virtual void finish() = 0;
};

// Statements are written once for both engines: ? placeholders, plain SQL, and
// turkishOrder() where text is sorted.
class Connection {
public:
    // Opens a data file of the program folder by name (firmalar.mdb, parola.mdb). The
    // directory (firmalar.mdb) is on the office server instead when dalora.ini names one.
    explicit Connection(const QString& fileName);
    // Always the desk's own file, even on a server desk: the login password and the mail
    // settings belong to one desk.
    static Connection desk(const QString& fileName);
    // Opens a database at a full path; used for fresh files and by tools.
    static Connection atPath(const QString& path, bool create = false);
    // Opens a server by address; the password travels beside it, never inside it.
    static Connection server(const QString& url, const QString& password);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    ~Connection();

    // Runs one insert, update or delete; returns the number of rows it changed.
    int execute(const QString& sql, const QVariantList& params = {});
    // Opens a result set standing on its first row (or at its end when empty).
    Recordset select(const QString& sql, const QVariantList& params = {});
    // Runs several statements at once; for schema creation only, never with user text.
    void executeScript(const QString& sql);

    // "column collate ..." ordering a text column in Turkish alphabetical order on this engine.
    QString turkishOrder(const QString& column) const;
    bool isServer() const;
    // A text that stays the same exactly as long as nothing is written to this database (by
    // any program or desk); empty while that cannot be told. Opaque: compare, never read.
    QByteArray changeStamp();
    // The file path, or the server's address without its password.
    QString path() const;
    // Tells the engine that a large write follows: a larger cache where it has one.
    void prepareLargeWrite();
    std::unique_ptr<RowWriter> rowWriter(const QString& table, const QStringList& columns);
    // The engine itself, for the store's own code (the change log); opaque elsewhere.
    Engine& engine() const { return *m_engine; }

private:
    explicit Connection(std::shared_ptr<Engine> engine);
    void checkWritable();

    std::shared_ptr<Engine> m_engine;
    // The directory of a server desk: no write is begun while its server is lost.
    bool m_guardsWrites = false;
    int m_transactions = 0;
    friend class Transaction;
};

// The directory's change stamp (see Connection::changeStamp): the server's, or the desk
// file's, read without opening the file; empty when it cannot be told.
QByteArray DirectoryChangeStamp();

class Recordset {
public:
    Recordset(Recordset&& other) noexcept;
    Recordset& operator=(Recordset&&) = delete;
    Recordset(const Recordset&) = delete;
    ~Recordset();

    bool atEnd() const { return m_atEnd; }
    void next();
    int columnCount() const;
    // Index of a column by name, -1 when the result has no such column.
    int columnIndex(const QString& name) const;
    // Text of a column of the current row; an absent (NULL) value reads as empty text.
    QString text(const QString& column) const;
    QString textAt(int index) const;
    qint64 int64At(int index) const;
    // The UTF-8 bytes of a column of the current row, valid until next(); for scans that
    // look at many rows and keep few.
    const char* utf8At(int index, int* length) const;
    QVariant value(const QString& column) const;
    void close();

private:
    explicit Recordset(std::unique_ptr<Cursor> cursor);
    void step();

    std::unique_ptr<Cursor> m_cursor;
    bool m_atEnd = true;
    int m_columnCount = 0;
    QHash<QString, int> m_columns;
    friend class Connection;
};

// One transaction on a connection: begun by the constructor, rolled back by the
// destructor unless commit() ran. Several statements then land together or not at all.
class Transaction {
public:
    explicit Transaction(Connection& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Connection& m_db;
    bool m_open = true;
};

// Name of the Turkish collation both engines know (the desk's SQLite registers it on every
// connection, the server's schema creates it from ICU). Statements ask turkishOrder().
inline const char* const kTurkishCollation = "TURKCE";

} // namespace store
