#include "store/numberkey.h"

#include "store/connection.h"
#include "store/logging.h"

#include <algorithm>
#include <string>

namespace store {
namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Letters folded so that DAHİLİ, DAHILI and dahili read alike.
QChar fold(QChar c)
{
    if (c == u'İ' || c == u'I' || c == u'ı')
        return u'i';
    return c.toLower();
}

// Where the extension of a written number begins, or the end of the text.
qsizetype extensionStart(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'#')
            return i;
        if (!text[i].isLetter())
            continue;
        QString word;
        qsizetype j = i;
        for (; j < text.size() && text[j].isLetter(); ++j)
            word += fold(text[j]);
        if (word == u"dahili" || word == u"dah" || word == u"ext" || word == u"x")
            return i;
        i = j - 1;
    }
    return text.size();
}

QString digitsOf(QStringView text)
{
    QString d;
    d.reserve(text.size());
    for (const QChar c : text) {
        if (isDigit(c))
            d += c;
    }
    return d;
}

// The national form: trunk and country prefixes taken off.
QString normalized(QString d)
{
    if (d.startsWith(u"00"))
        d.remove(0, 2);
    if (d.size() == 12 && d.startsWith(u"90"))
        d.remove(0, 2);
    else if (d.size() == 11 && d.startsWith(u'0'))
        d.remove(0, 1);
    else if (d.size() == 9 && d.startsWith(u"90444"))
        d.remove(0, 2);
    else if (d.size() == 8 && d.startsWith(u"0444"))
        d.remove(0, 1);
    return d;
}

void addKey(QStringList& keys, const QString& key)
{
    if (key.size() >= kShortestNumber && !keys.contains(key))
        keys.append(key);
}

// Writes (kodu, anahtar) pairs as quickly as the engine takes them; finish() writes the last.
class KeyWriter {
public:
    KeyWriter(Connection& db, const QString& table)
        : m_rows(db.rowWriter(table, {QStringLiteral("kodu"), QStringLiteral("anahtar")}))
    {
    }
    void add(qint64 kodu, const QString& key) { m_rows->add({kodu, key}); }
    void finish() { m_rows->finish(); }

private:
    std::unique_ptr<RowWriter> m_rows;
};

void writeEntries(KeyWriter& writer, qint64 kodu, const QStringList& fields)
{
    // A company has a handful of entries: a list is cheaper than a hash here.
    QStringList seen;
    for (const QString& f : fields) {
        if (f.isEmpty())
            continue;
        for (const QString& e : NumberIndexEntries(f)) {
            if (!seen.contains(e)) {
                seen.append(e);
                writer.add(kodu, e);
            }
        }
    }
}

// The keys of the rows a query gives, as kodu and the number fields.
void writeKeysOf(Connection& db, const QString& query, const NumberKeyTables& tables)
{
    KeyWriter writer(db, tables.keys);
    auto rs = db.select(query);
    QStringList fields;
    const int columns = int(tables.numbers.size());
    for (; !rs.atEnd(); rs.next()) {
        fields.clear();
        for (int i = 1; i <= columns; ++i)
            fields << rs.textAt(i);
        writeEntries(writer, rs.int64At(0), fields);
    }
    writer.finish();
}

// Rows kept in record order (a record's keys are replaced together, and a build appends
// them in that order); the index on the key is what a call looks up.
QString tableSql(const NumberKeyTables& t)
{
    return QStringLiteral("CREATE TABLE %1 (kodu INTEGER NOT NULL, anahtar TEXT NOT NULL,"
                          " PRIMARY KEY (kodu, anahtar)) WITHOUT ROWID;\n")
        .arg(t.keys);
}
QString indexSql(const NumberKeyTables& t)
{
    return QStringLiteral("CREATE INDEX %1_anahtar ON %1 (anahtar);\n").arg(t.keys);
}

// A record written past the record functions (a tool, an import, another program) is
// noted by the database itself, so a look-up checks it by the full rule until its keys
// are written.
QString pendingSql(const NumberKeyTables& t)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %2 (kodu INTEGER PRIMARY KEY);\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_ekle AFTER INSERT ON %1 BEGIN\n"
                          "  INSERT OR IGNORE INTO %2 (kodu) VALUES (new.kodu);\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_degistir AFTER UPDATE OF %4 ON %1 BEGIN\n"
                          "  INSERT OR IGNORE INTO %2 (kodu) VALUES (new.kodu);\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_sil AFTER DELETE ON %1 BEGIN\n"
                          "  DELETE FROM %3 WHERE kodu = old.kodu;\n  DELETE FROM %2 WHERE kodu = old.kodu;\nEND;\n")
        .arg(t.records, t.pending, t.keys, t.numbers.join(QStringLiteral(", ")));
}

QString selectNumbers(const NumberKeyTables& t, const QString& alias)
{
    QStringList columns {alias + QStringLiteral("kodu")};
    for (const QString& c : t.numbers)
        columns << alias + c;
    return QStringLiteral("select %1 from %2").arg(columns.join(QStringLiteral(", ")), t.records);
}

} // namespace

QStringList NumberKeys(const QString& field)
{
    QStringList keys;
    // Most fields are digits with blanks, brackets, dashes or a plus: one number, no words.
    bool plain = true;
    for (const QChar c : field) {
        if (!isDigit(c) && c != u' ' && c != u'(' && c != u')' && c != u'-' && c != u'+' && c != u'.') {
            plain = false;
            break;
        }
    }
    if (plain) {
        addKey(keys, normalized(digitsOf(field)));
        return keys;
    }
    const QStringView body = QStringView(field).left(extensionStart(field));
    QString first;
    for (const QStringView part : body.split(u'/')) {
        const QString d = digitsOf(part);
        if (d.isEmpty())
            continue;
        if (first.isEmpty()) {
            first = d;
            addKey(keys, normalized(d));
        } else if (d.size() >= kShortestNumber) {
            addKey(keys, normalized(d));
        } else if (d.size() < first.size()) {
            // "… 12 34 / 35": the same number with its last digits replaced.
            addKey(keys, normalized(first.left(first.size() - d.size()) + d));
        }
    }
    return keys;
}

QString CallNumberKey(const QString& reported, const QString& areaCode)
{
    QString key = NumberKeys(reported).value(0);
    if (key.size() == kShortestNumber && !key.startsWith(u"444")) {
        QString area = digitsOf(areaCode);
        while (area.startsWith(u'0'))
            area.remove(0, 1);
        key.prepend(area);
    }
    return key;
}

int DigitCount(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        n += isDigit(c) ? 1 : 0;
    return n;
}

bool ContainsWithoutBlanks(std::string_view field, std::string_view number)
{
    if (number.empty() || field.size() < number.size())
        return false;
    if (field.find(' ') == std::string_view::npos)
        return field.find(number) != std::string_view::npos;
    std::string stripped;
    stripped.reserve(field.size());
    for (const char c : field) {
        if (c != ' ')
            stripped += c;
    }
    return stripped.find(number) != std::string::npos;
}

namespace {

// Signs a written number carries between its digits; a run of digits goes on across them.
bool withinNumber(QChar c) { return c == u' ' || c == u'-' || c == u'(' || c == u')' || c == u'.' || c == u'+'; }

constexpr int kLongTail = 10;

} // namespace

QStringList NumberIndexEntries(const QString& field)
{
    QStringList entries = NumberKeys(field);
    QString run;
    auto add = [&](const QString& e) {
        if (!entries.contains(e))
            entries.append(e);
    };
    auto endRun = [&] {
        for (qsizetype start = 0; start + kLongTail <= run.size(); ++start)
            add(run.mid(start));
        // A shorter number ends within the last nine digits of a run: its end is found
        // through the run's last seven.
        if (run.size() >= kShortestNumber)
            add(kRunEndMark + run.right(kShortestNumber));
        run.clear();
    };
    for (const QChar c : field) {
        if (isDigit(c))
            run += c;
        else if (!withinNumber(c))
            endRun();
    }
    endRun();
    return entries;
}

QStringList NumberEntryPrefixes(const QString& reported)
{
    QString d;
    for (const QChar c : reported) {
        if (isDigit(c))
            d += c;
        else if (!withinNumber(c))
            return {};
    }
    if (d.size() < kShortestNumber)
        return {};
    // Where the number starts with at least ten digits of its run left, a long tail begins
    // with it; otherwise the run's last seven digits begin with the number's digits from
    // the offset of the run's seventh last digit (at most two in).
    QStringList prefixes {d};
    for (int offset = std::max<int>(0, int(d.size()) - kShortestNumber); offset <= kLongTail - 1 - kShortestNumber;
         ++offset)
        prefixes << kRunEndMark + d.mid(offset);
    return prefixes;
}

bool NumberKeysOutdated(Connection& db, const NumberKeyTables& tables)
{
    // Keys written before runs had their seven-digit ends: there are keys, none marked.
    const QString mark(kRunEndMark);
    if (!db.select(QStringLiteral("select 1 from %1 where anahtar >= ? limit 1").arg(tables.keys), {mark}).atEnd())
        return false;
    return !db.select(QStringLiteral("select 1 from %1 limit 1").arg(tables.keys)).atEnd();
}

const NumberKeyTables& CompanyNumberKeys()
{
    static const NumberKeyTables t {QStringLiteral("KAYITLAR"),
                                    {QStringLiteral("cep1"), QStringLiteral("is1"), QStringLiteral("is2"),
                                     QStringLiteral("cep2"), QStringLiteral("faks1"), QStringLiteral("faks2")},
                                    kNumberKeyTable,
                                    kPendingKeyTable};
    return t;
}

const NumberKeyTables& PersonNumberKeys()
{
    static const NumberKeyTables t {QStringLiteral("KISILER"),
                                    {QStringLiteral("is1"), QStringLiteral("is2"), QStringLiteral("ilgili2"),
                                     QStringLiteral("cep2"), QStringLiteral("faks1"), QStringLiteral("faks2")},
                                    QStringLiteral("KISI_NUMARA_ANAHTAR"),
                                    QStringLiteral("KISI_NUMARA_BEKLEYEN")};
    return t;
}

const NumberKeyTables* NumberKeysOf(const QString& recordTable)
{
    for (const NumberKeyTables* t : {&CompanyNumberKeys(), &PersonNumberKeys()}) {
        if (t->records.compare(recordTable, Qt::CaseInsensitive) == 0)
            return t;
    }
    return nullptr;
}

void DeleteNumberKeys(Connection& db, qint64 kodu, const NumberKeyTables& tables)
{
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.keys), {kodu});
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.pending), {kodu});
}

void WriteNumberKeys(Connection& db, qint64 kodu, const QStringList& numberFields, const NumberKeyTables& tables)
{
    DeleteNumberKeys(db, kodu, tables);
    KeyWriter writer(db, tables.keys);
    writeEntries(writer, kodu, numberFields);
    writer.finish();
}

QString NumberKeySchema()
{
    QString sql;
    for (const NumberKeyTables* t : {&CompanyNumberKeys(), &PersonNumberKeys()})
        sql += tableSql(*t) + indexSql(*t) + pendingSql(*t);
    return sql;
}

QString ServerNumberKeySchema(const NumberKeyTables& t)
{
    // Keys are digits compared byte by byte, whatever the database's own collation.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %3 (kodu bigint NOT NULL, anahtar text COLLATE \"C\" NOT NULL,"
                          " PRIMARY KEY (kodu, anahtar));\n"
                          "CREATE INDEX IF NOT EXISTS %3_anahtar ON %3 (anahtar);\n"
                          "CREATE TABLE IF NOT EXISTS %2 (kodu bigint PRIMARY KEY);\n"
                          "CREATE OR REPLACE FUNCTION %5_not() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                          "BEGIN\n"
                          "  IF TG_OP = 'DELETE' THEN\n"
                          "    DELETE FROM %3 WHERE kodu = OLD.kodu;\n"
                          "    DELETE FROM %2 WHERE kodu = OLD.kodu;\n"
                          "    RETURN OLD;\n"
                          "  END IF;\n"
                          "  INSERT INTO %2 (kodu) VALUES (NEW.kodu) ON CONFLICT DO NOTHING;\n"
                          "  RETURN NEW;\n"
                          "END $$;\n"
                          "CREATE OR REPLACE TRIGGER %2_ekle AFTER INSERT ON %1"
                          " FOR EACH ROW EXECUTE FUNCTION %5_not();\n"
                          "CREATE OR REPLACE TRIGGER %2_degistir AFTER UPDATE OF %4"
                          " ON %1 FOR EACH ROW EXECUTE FUNCTION %5_not();\n"
                          "CREATE OR REPLACE TRIGGER %2_sil AFTER DELETE ON %1"
                          " FOR EACH ROW EXECUTE FUNCTION %5_not();\n")
        .arg(t.records, t.pending, t.keys, t.numbers.join(QStringLiteral(", ")), t.pending.toLower());
}

void WritePendingNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    // In three statements and one pass, however many rows an import wrote.
    db.execute(QStringLiteral("delete from %1 where kodu in (select kodu from %2)").arg(tables.keys, tables.pending));
    writeKeysOf(db,
                selectNumbers(tables, QStringLiteral("k."))
                    + QStringLiteral(" k join %1 p on p.kodu = k.kodu").arg(tables.pending),
                tables);
    db.execute(QStringLiteral("delete from %1").arg(tables.pending));
}

bool EnsureNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    bool present = false;
    {
        auto rs = db.select(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
                            {tables.keys});
        present = rs.int64At(0) > 0;
    }
    if (present && NumberKeysOutdated(db, tables)) {
        // Written by an earlier version: built again as for a file without them.
        db.executeScript(QStringLiteral("DROP TABLE %1;").arg(tables.keys));
        present = false;
    }
    if (present) {
        // Keys of companies written elsewhere since the last start, if any.
        try {
            const qint64 noted
                = db.select(QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name like ?"),
                            {tables.pending + QStringLiteral("_%")})
                      .int64At(0);
            if (noted < 3)
                db.executeScript(pendingSql(tables));
            if (db.select(QStringLiteral("select count(*) from %1").arg(tables.pending)).int64At(0) == 0)
                return false;
            Transaction transaction(db);
            WritePendingNumberKeys(db, tables);
            transaction.commit();
        } catch (const DbError&) {
            // A database busy elsewhere: look-ups check the pending companies meanwhile,
            // and the next start writes their keys.
        }
        return false;
    }
    {
        // Once, for a large file from an earlier version: say why the start takes a while.
        const qint64 rows = db.select(QStringLiteral("select count(*) from %1").arg(tables.records)).int64At(0);
        if (rows >= 200000)
            qCInfo(lcStore, "%lld %s için arayan numara dizini hazırlanıyor...", static_cast<long long>(rows),
                   &tables == &PersonNumberKeys() ? "kişi" : "firma");
    }
    // A large cache and sorting threads for the build; the connection ends with it.
    db.prepareLargeWrite();
    Transaction transaction(db);
    db.executeScript(tableSql(tables));
    writeKeysOf(db, selectNumbers(tables, QString()), tables);
    // Indexes after the rows: one sort instead of a million insertions into a tree.
    db.executeScript(indexSql(tables) + pendingSql(tables) + QStringLiteral("DELETE FROM %1;").arg(tables.pending));
    transaction.commit();
    return true;
}

void RebuildNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    db.executeScript(QStringLiteral("DROP TABLE IF EXISTS %1;").arg(tables.keys));
    EnsureNumberKeys(db, tables);
}

} // namespace store
