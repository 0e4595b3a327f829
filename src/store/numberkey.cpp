#include "store/numberkey.h"

#include "store/connection.h"
#include "store/logging.h"

#include <algorithm>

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
    explicit KeyWriter(Connection& db)
        : m_rows(db.rowWriter(kNumberKeyTable, {QStringLiteral("kodu"), QStringLiteral("anahtar")}))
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

// The keys of the companies a query gives, as rows of kodu and the six number fields.
void writeKeysOf(Connection& db, const QString& query)
{
    KeyWriter writer(db);
    auto rs = db.select(query);
    QStringList fields;
    for (; !rs.atEnd(); rs.next()) {
        fields.clear();
        for (int i = 1; i <= 6; ++i)
            fields << rs.textAt(i);
        writeEntries(writer, rs.int64At(0), fields);
    }
    writer.finish();
}

// Rows kept in company order (a company's keys are replaced together, and a build appends
// them in that order); the index on the key is what a call looks up.
const char* const kTable = "CREATE TABLE NUMARA_ANAHTAR (kodu INTEGER NOT NULL, anahtar TEXT NOT NULL,"
                           " PRIMARY KEY (kodu, anahtar)) WITHOUT ROWID;\n";
const char* const kIndexes = "CREATE INDEX NUMARA_ANAHTAR_anahtar ON NUMARA_ANAHTAR (anahtar);\n";

// A company written past the record functions (a tool, an import, another program) is
// noted by the database itself, so a look-up checks it by the full rule until its keys
// are written.
const char* const kPending
    = "CREATE TABLE IF NOT EXISTS NUMARA_BEKLEYEN (kodu INTEGER PRIMARY KEY);\n"
      "CREATE TRIGGER IF NOT EXISTS NUMARA_BEKLEYEN_ekle AFTER INSERT ON KAYITLAR BEGIN\n"
      "  INSERT OR IGNORE INTO NUMARA_BEKLEYEN (kodu) VALUES (new.kodu);\nEND;\n"
      "CREATE TRIGGER IF NOT EXISTS NUMARA_BEKLEYEN_degistir AFTER UPDATE OF cep1, is1, is2, cep2, faks1, faks2"
      " ON KAYITLAR BEGIN\n"
      "  INSERT OR IGNORE INTO NUMARA_BEKLEYEN (kodu) VALUES (new.kodu);\nEND;\n"
      "CREATE TRIGGER IF NOT EXISTS NUMARA_BEKLEYEN_sil AFTER DELETE ON KAYITLAR BEGIN\n"
      "  DELETE FROM NUMARA_ANAHTAR WHERE kodu = old.kodu;\n  DELETE FROM NUMARA_BEKLEYEN WHERE kodu = "
      "old.kodu;\nEND;\n";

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

bool NumberKeysOutdated(Connection& db)
{
    // Keys written before runs had their seven-digit ends: there are keys, none marked.
    const QString mark(kRunEndMark);
    if (!db.select(QStringLiteral("select 1 from %1 where anahtar >= ? limit 1").arg(kNumberKeyTable), {mark}).atEnd())
        return false;
    return !db.select(QStringLiteral("select 1 from %1 limit 1").arg(kNumberKeyTable)).atEnd();
}

void DeleteNumberKeys(Connection& db, qint64 kodu)
{
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(kNumberKeyTable), {kodu});
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(kPendingKeyTable), {kodu});
}

void WriteNumberKeys(Connection& db, qint64 kodu, const QStringList& numberFields)
{
    DeleteNumberKeys(db, kodu);
    KeyWriter writer(db);
    writeEntries(writer, kodu, numberFields);
    writer.finish();
}

QString NumberKeySchema() { return QLatin1String(kTable) + QLatin1String(kIndexes) + QLatin1String(kPending); }

void WritePendingNumberKeys(Connection& db)
{
    // In three statements and one pass, however many rows an import wrote.
    db.execute(
        QStringLiteral("delete from %1 where kodu in (select kodu from %2)").arg(kNumberKeyTable, kPendingKeyTable));
    writeKeysOf(db, QStringLiteral("select k.kodu, k.cep1, k.is1, k.is2, k.cep2, k.faks1, k.faks2 from KAYITLAR k"
                                   " join %1 p on p.kodu = k.kodu")
                        .arg(kPendingKeyTable));
    db.execute(QStringLiteral("delete from %1").arg(kPendingKeyTable));
}

bool EnsureNumberKeys(Connection& db)
{
    bool present = false;
    {
        auto rs = db.select(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
                            {kNumberKeyTable});
        present = rs.int64At(0) > 0;
    }
    if (present && NumberKeysOutdated(db)) {
        // Written by an earlier version: built again as for a file without them.
        db.executeScript(QStringLiteral("DROP TABLE NUMARA_ANAHTAR;"));
        present = false;
    }
    if (present) {
        // Keys of companies written elsewhere since the last start, if any.
        try {
            const qint64 noted
                = db.select(QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name like ?"),
                            {QStringLiteral("NUMARA_BEKLEYEN_%")})
                      .int64At(0);
            if (noted < 3)
                db.executeScript(QLatin1String(kPending));
            if (db.select(QStringLiteral("select count(*) from %1").arg(kPendingKeyTable)).int64At(0) == 0)
                return false;
            Transaction transaction(db);
            WritePendingNumberKeys(db);
            transaction.commit();
        } catch (const DbError&) {
            // A database busy elsewhere: look-ups check the pending companies meanwhile,
            // and the next start writes their keys.
        }
        return false;
    }
    {
        // Once, for a large file from an earlier version: say why the start takes a while.
        const qint64 companies = db.select(QStringLiteral("select count(*) from KAYITLAR")).int64At(0);
        if (companies >= 200000)
            qCInfo(lcStore, "%lld firma için arayan numara dizini hazırlanıyor...", static_cast<long long>(companies));
    }
    // A large cache and sorting threads for the build; the connection ends with it.
    db.prepareLargeWrite();
    Transaction transaction(db);
    db.executeScript(QLatin1String(kTable));
    writeKeysOf(db, QStringLiteral("select kodu, cep1, is1, is2, cep2, faks1, faks2 from KAYITLAR"));
    // Indexes after the rows: one sort instead of a million insertions into a tree.
    db.executeScript(QLatin1String(kIndexes) + QLatin1String(kPending)
                     + QStringLiteral("DELETE FROM NUMARA_BEKLEYEN;"));
    transaction.commit();
    return true;
}

void RebuildNumberKeys(Connection& db)
{
    db.executeScript(QStringLiteral("DROP TABLE IF EXISTS NUMARA_ANAHTAR;"));
    EnsureNumberKeys(db);
}

} // namespace store
