#include "store/numberkey.h"

#include "store/connection.h"
#include "store/logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// A company has a handful of entries: a list is cheaper than a hash here.
void addEntries(QStringList& seen, const QString& field)
{
    if (field.isEmpty())
        return;
    for (const QString& e : NumberIndexEntries(field)) {
        if (!seen.contains(e))
            seen.append(e);
    }
}

// One index row held in memory while many are sorted: the entry's characters four bits
// each (a digit as itself plus one, the run-end mark as 15, zero after the last), so that
// the numbers sort as the texts do. Longer entries and large codes are kept as text.
#pragma pack(push, 4)
struct Packed {
    quint64 entry;
    quint32 kodu;
};
#pragma pack(pop)
static_assert(sizeof(Packed) == 12);

bool operator<(const Packed& a, const Packed& b) { return a.entry != b.entry ? a.entry < b.entry : a.kodu < b.kodu; }

bool pack(const QString& e, qint64 kodu, Packed& out)
{
    if (e.size() > 16 || kodu < 0 || kodu > qint64(UINT32_MAX))
        return false;
    quint64 v = 0;
    for (qsizetype i = 0; i < e.size(); ++i) {
        const QChar c = e[i];
        quint64 nibble;
        if (isDigit(c))
            nibble = quint64(c.unicode() - u'0') + 1;
        else if (c == kRunEndMark && i == 0)
            nibble = 15;
        else
            return false;
        v |= nibble << (60 - 4 * i);
    }
    out = {v, quint32(kodu)};
    return true;
}

QString unpack(quint64 v)
{
    QString e;
    e.reserve(16);
    for (int shift = 60; shift >= 0; shift -= 4) {
        const int nibble = int((v >> shift) & 0xF);
        if (nibble == 0)
            break;
        e += nibble == 15 ? kRunEndMark : QChar(u'0' + nibble - 1);
    }
    return e;
}

// Rows read for their keys: kodu and the number fields as stored bytes, side by side.
struct NumberRows {
    int columns = 0;
    std::vector<qint64> kodu;
    std::string bytes;
    std::vector<quint32> ends; // where each field ends in bytes, row by row

    void read(Connection& db, const QString& sql, const QVariantList& params = {})
    {
        for (auto rs = db.select(sql, params); !rs.atEnd(); rs.next()) {
            kodu.push_back(rs.int64At(0));
            for (int i = 1; i <= columns; ++i) {
                int length = 0;
                const char* text = rs.utf8At(i, &length);
                bytes.append(text ? text : "", size_t(length));
                ends.push_back(quint32(bytes.size()));
            }
        }
    }
    QString field(size_t row, int column) const
    {
        const size_t at = row * size_t(columns) + size_t(column);
        const quint32 begin = at == 0 ? 0 : ends[at - 1];
        return QString::fromUtf8(bytes.data() + begin, qsizetype(ends[at] - begin));
    }
};

// The entries of some rows, each part sorted; what does not fit the packed form beside.
struct Entries {
    std::vector<std::vector<Packed>> parts;
    std::vector<std::pair<QString, qint64>> other;
};

int workerCount(size_t rows)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::clamp<size_t>(rows / 4096, 1, std::min(cores, 16u)));
}

// The entries of every row, worked out on every core: the text work of a build is here.
Entries entriesOf(const NumberRows& rows, const std::atomic_bool* stop)
{
    const size_t n = rows.kodu.size();
    const int workers = workerCount(n);
    Entries out;
    out.parts.resize(size_t(workers));
    std::vector<std::vector<std::pair<QString, qint64>>> others(static_cast<size_t>(workers));
    auto work = [&](int w) {
        const size_t begin = n * size_t(w) / size_t(workers);
        const size_t end = n * size_t(w + 1) / size_t(workers);
        std::vector<Packed>& part = out.parts[size_t(w)];
        part.reserve((end - begin) * 12);
        QStringList seen;
        for (size_t r = begin; r < end; ++r) {
            if (stop && (r & 0xFFF) == 0 && stop->load())
                return;
            seen.clear();
            for (int c = 0; c < rows.columns; ++c)
                addEntries(seen, rows.field(r, c));
            for (const QString& e : std::as_const(seen)) {
                Packed p;
                if (pack(e, rows.kodu[r], p))
                    part.push_back(p);
                else
                    others[size_t(w)].emplace_back(e, rows.kodu[r]);
            }
        }
        std::sort(part.begin(), part.end());
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads)
        t.join();
    for (auto& o : others)
        out.other.insert(out.other.end(), o.begin(), o.end());
    return out;
}

// Long work on the file in parts committed apart. A writer waiting for the file looks
// again at most every 100 ms (SQLite's busy wait), and a part begun at once after a commit
// takes the lock again before it looks: so a part ends after a while of holding, and the
// work then stands aside a little longer than that look, letting a waiting save or call
// log row in well within its 5 s wait.
class TakingTurns {
public:
    // True once the work has held the file long enough since it last stood aside.
    bool partDone() const { return std::chrono::steady_clock::now() - m_since >= kHold; }
    void committed()
    {
        if (!partDone())
            return;
        std::this_thread::sleep_for(kAside);
        m_since = std::chrono::steady_clock::now();
    }

    // One script in a transaction of its own, then the turn.
    void step(Connection& db, const QString& script)
    {
        Transaction tx(db);
        db.executeScript(script);
        tx.commit();
        committed();
    }

private:
    static constexpr auto kHold = std::chrono::milliseconds(750);
    static constexpr auto kAside = std::chrono::milliseconds(110);
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
};

// A table of so many rows that freeing it in one statement would hold the file near a
// second or more; a smaller one is freed at once, which is quicker.
bool largeTable(Connection& db, const QString& table)
{
    constexpr int kAtOnce = 1 << 21;
    return !db.select(QStringLiteral("select 1 from %1 limit 1 offset ?").arg(table), {kAtOnce}).atEnd();
}

// Empties a large table in parts along its first key column, each part committed apart,
// so that no single statement holds the file for seconds (a whole table of millions of
// rows takes that to free).
bool deleteInParts(Connection& db, const QString& table, const QString& column, TakingTurns& turns,
                   const std::atomic_bool* stop)
{
    constexpr int kRowsAPart = 1 << 16;
    if (!largeTable(db, table)) {
        turns.step(db, QStringLiteral("DELETE FROM %1;").arg(table));
        return true;
    }
    for (;;) {
        if (stop && stop->load())
            return false;
        Transaction tx(db);
        auto next = db.select(QStringLiteral("select %1 from %2 order by %1 limit 1 offset ?").arg(column, table),
                              {kRowsAPart});
        const bool last = next.atEnd();
        const QVariant below = last ? QVariant() : next.value(column);
        next.close();
        if (last)
            db.execute(QStringLiteral("delete from %1").arg(table));
        else
            db.execute(QStringLiteral("delete from %1 where %2 <= ?").arg(table, column), {below});
        tx.commit();
        turns.committed();
        if (last)
            return true;
    }
}

// The key table of an earlier version, put aside at the upgrade: its indexes first (one
// statement each), then its rows in parts by company, then the empty table.
bool dropPutAside(Connection& db, const QString& table, TakingTurns& turns, const std::atomic_bool* stop)
{
    if (db.select(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?"), {table}).atEnd())
        return true;
    if (!largeTable(db, table)) {
        turns.step(db, QStringLiteral("DROP TABLE IF EXISTS %1;").arg(table));
        return true;
    }
    QStringList indexes;
    for (auto rs = db.select(QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = ?"
                                            " and sql is not null"),
                             {table});
         !rs.atEnd(); rs.next())
        indexes << rs.textAt(0);
    for (const QString& index : std::as_const(indexes))
        turns.step(db, QStringLiteral("DROP INDEX IF EXISTS \"%1\";").arg(index));
    // Asked apart: a statement still open would hold a read lock through the parts.
    const bool byCompany
        = !db.select(QStringLiteral("select 1 from pragma_table_info(?) where name = 'kodu'"), {table}).atEnd();
    if (byCompany && !deleteInParts(db, table, QStringLiteral("kodu"), turns, stop))
        return false;
    turns.step(db, QStringLiteral("DROP TABLE IF EXISTS %1;").arg(table));
    return true;
}

// Writes the entries in key order, which fills the table's pages whole. With turns, parts
// are committed apart (the caller's transaction is then not open), so other writers get
// their turn during a long build.
bool writeEntries(Connection& db, const NumberKeyTables& t, const Entries& entries, bool orIgnore, TakingTurns* turns,
                  const std::atomic_bool* stop)
{
    // Many rows a statement: the statement's own work, not the tree's, is most of a row's.
    constexpr int kRowsAStatement = 256;
    auto statement = [&](int rows) {
        QString sql = QStringLiteral("insert %1into %2 (anahtar, kodu) values (?, ?)")
                          .arg(orIgnore ? QStringLiteral("or ignore ") : QString(), t.keys);
        for (int i = 1; i < rows; ++i)
            sql += QStringLiteral(", (?, ?)");
        return sql;
    };
    const QString full = statement(kRowsAStatement);
    std::vector<size_t> at(entries.parts.size(), 0);
    std::unique_ptr<Transaction> tx;
    QVariantList values;
    values.reserve(2 * kRowsAStatement);
    // A part's pages fit the build's cache, so that readers are not held off before its
    // commit either.
    constexpr size_t kLargestPart = 1 << 16;
    size_t written = 0;
    auto flush = [&] {
        if (values.isEmpty())
            return;
        if (turns && !tx)
            tx = std::make_unique<Transaction>(db);
        const int rows = int(values.size() / 2);
        db.execute(rows == kRowsAStatement ? full : statement(rows), values);
        values.clear();
        written += size_t(rows);
        if (turns && (written >= kLargestPart || turns->partDone())) {
            tx->commit();
            tx.reset();
            turns->committed();
            written = 0;
        }
    };
    auto row = [&](const QString& e, qint64 kodu) {
        values << e << kodu;
        if (values.size() == 2 * kRowsAStatement)
            flush();
    };
    for (;;) {
        int best = -1;
        for (size_t p = 0; p < entries.parts.size(); ++p) {
            if (at[p] < entries.parts[p].size()
                && (best < 0 || entries.parts[p][at[p]] < entries.parts[size_t(best)][at[size_t(best)]]))
                best = int(p);
        }
        if (best < 0)
            break;
        const Packed& p = entries.parts[size_t(best)][at[size_t(best)]++];
        if (stop && !tx && stop->load())
            return false;
        row(unpack(p.entry), p.kodu);
    }
    for (const auto& [e, kodu] : entries.other)
        row(e, kodu);
    flush();
    if (tx)
        tx->commit();
    return true;
}

void deleteEntries(Connection& db, const NumberKeyTables& t, const Entries& entries)
{
    const QString sql = QStringLiteral("delete from %1 where anahtar = ? and kodu = ?").arg(t.keys);
    for (const auto& part : entries.parts) {
        for (const Packed& p : part)
            db.execute(sql, {unpack(p.entry), qint64(p.kodu)});
    }
    for (const auto& [e, kodu] : entries.other)
        db.execute(sql, {e, kodu});
}

QString numberColumns(const NumberKeyTables& t, const QString& alias = QString())
{
    QStringList columns {alias + QStringLiteral("kodu")};
    for (const QString& c : t.numbers)
        columns << alias + c;
    return columns.join(QStringLiteral(", "));
}

QString selectNumbers(const NumberKeyTables& t, const QString& alias = QString())
{
    return QStringLiteral("select %1 from %2").arg(numberColumns(t, alias), t.records);
}

NumberRows rowsFor(const NumberKeyTables& t) { return NumberRows {int(t.numbers.size()), {}, {}, {}}; }

// A desk's file holds the index in one tree ordered by the key (the look-up's order), and
// the old numbers of rows changed or deleted since their keys were written, so that their
// keys are found again without a second tree by company.
QString tableSql(const NumberKeyTables& t)
{
    return QStringLiteral("CREATE TABLE %1 (anahtar TEXT NOT NULL, kodu INTEGER NOT NULL,"
                          " PRIMARY KEY (anahtar, kodu)) WITHOUT ROWID;\n")
        .arg(t.keys);
}

// A record written past the record functions (a tool, an import, another program) is
// noted by the database itself, so a look-up checks it by the full rule until its keys
// are written; the numbers it had are kept until its old keys are taken out.
QString pendingSql(const NumberKeyTables& t)
{
    QStringList old;
    for (const QString& c : t.numbers)
        old << QStringLiteral("old.") + c;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %2 (kodu INTEGER PRIMARY KEY);\n"
                          "CREATE TABLE IF NOT EXISTS %4 (kodu INTEGER NOT NULL, %3);\n"
                          "CREATE INDEX IF NOT EXISTS %4_kodu ON %4 (kodu);\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_ekle AFTER INSERT ON %1 BEGIN\n"
                          "  INSERT OR IGNORE INTO %2 (kodu) VALUES (new.kodu);\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_degistir AFTER UPDATE OF %3 ON %1 BEGIN\n"
                          "  INSERT OR IGNORE INTO %2 (kodu) VALUES (new.kodu);\n"
                          "  INSERT INTO %4 (kodu, %3) VALUES (old.kodu, %5);\nEND;\n"
                          "CREATE TRIGGER IF NOT EXISTS %2_sil AFTER DELETE ON %1 BEGIN\n"
                          "  DELETE FROM %2 WHERE kodu = old.kodu;\n"
                          "  INSERT INTO %4 (kodu, %3) VALUES (old.kodu, %5);\nEND;\n")
        .arg(t.records, t.pending, t.numbers.join(QStringLiteral(", ")), t.old, old.join(QStringLiteral(", ")));
}

bool everyRowWaits(Connection& db, const NumberKeyTables& t)
{
    return !db.select(QStringLiteral("select 1 from %1 where kodu = ?").arg(t.pending), {kEveryRowPending}).atEnd();
}

// Takes out the keys of the old numbers of the rows kodu < below and writes the keys of
// those of them that wait, in the caller's transaction. On a desk's file only.
void writeWaitingBelow(Connection& db, const NumberKeyTables& t, qint64 below, const std::atomic_bool* stop)
{
    NumberRows old = rowsFor(t);
    old.read(db, QStringLiteral("select %1 from %2 where kodu < ?").arg(numberColumns(t), t.old), {below});
    deleteEntries(db, t, entriesOf(old, stop));
    db.execute(QStringLiteral("delete from %1 where kodu < ?").arg(t.old), {below});
    NumberRows now = rowsFor(t);
    now.read(db,
             selectNumbers(t, QStringLiteral("r."))
                 + QStringLiteral(" r join %1 p on p.kodu = r.kodu where p.kodu < ?").arg(t.pending),
             {below});
    writeEntries(db, t, entriesOf(now, stop), true, nullptr, stop);
    db.execute(QStringLiteral("delete from %1 where kodu < ?").arg(t.pending), {below});
}

// The whole index again, from a cleared table, in parts committed apart; every row waits
// until the last part is in, so an interrupted build is begun again at the next start.
bool buildAll(Connection& db, const NumberKeyTables& t, const std::atomic_bool* stop)
{
    // Cache enough for one part's new pages (rows in key order fill pages one after another),
    // so that readers are not held off before its commit; not the large write's cache, which
    // would sit beside the list's memory.
    db.executeScript(QStringLiteral("PRAGMA cache_size = -49152;"));
    NumberRows rows = rowsFor(t);
    TakingTurns turns;
    // Each step holds the file's write lock briefly: a call's log row or a save waiting for
    // it gets in within its busy wait, also beside a table of millions of rows. Once every
    // row waits, look-ups no longer read the key table, which is then emptied in parts.
    {
        Transaction tx(db);
        db.execute(QStringLiteral("insert or ignore into %1 (kodu) values (?)").arg(t.pending), {kEveryRowPending});
        db.execute(QStringLiteral("delete from %1").arg(t.old));
        db.execute(QStringLiteral("delete from %1 where kodu <> ?").arg(t.pending), {kEveryRowPending});
        tx.commit();
        turns.committed();
    }
    if (!deleteInParts(db, t.keys, QStringLiteral("anahtar"), turns, stop)
        || !dropPutAside(db, t.keys + QStringLiteral("_ONCEKI"), turns, stop))
        return false;
    // Read after the mark, in one statement: a row written from here on is noted as waiting
    // again (its old numbers too), and its keys follow the build.
    rows.read(db, selectNumbers(t));
    const Entries entries = entriesOf(rows, stop);
    rows = NumberRows();
    if (stop && stop->load())
        return false;
    if (!writeEntries(db, t, entries, false, &turns, stop))
        return false;
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(t.pending), {kEveryRowPending});
    return true;
}

// The server keeps its index by company as well: old keys go by kodu.
void writeServerWaitingBelow(Connection& db, const NumberKeyTables& t, qint64 below, const std::atomic_bool* stop)
{
    db.execute(
        QStringLiteral("delete from %1 where kodu in (select kodu from %2 where kodu < ?)").arg(t.keys, t.pending),
        {below});
    NumberRows now = rowsFor(t);
    now.read(db,
             selectNumbers(t, QStringLiteral("r."))
                 + QStringLiteral(" r join %1 p on p.kodu = r.kodu where p.kodu < ?").arg(t.pending),
             {below});
    const Entries entries = entriesOf(now, stop);
    auto writer = db.rowWriter(t.keys, {QStringLiteral("kodu"), QStringLiteral("anahtar")});
    for (const auto& part : entries.parts) {
        for (const Packed& p : part)
            writer->add({qint64(p.kodu), unpack(p.entry)});
    }
    for (const auto& [e, kodu] : entries.other)
        writer->add({kodu, e});
    writer->finish();
    db.execute(QStringLiteral("delete from %1 where kodu < ?").arg(t.pending), {below});
}

constexpr qint64 kNoKodu = std::numeric_limits<qint64>::max();

// The rows still to do: waiting ones and old numbers (a company can be in both).
qint64 waitingCount(Connection& db, const NumberKeyTables& t)
{
    qint64 n = db.select(QStringLiteral("select count(*) from %1").arg(t.pending)).int64At(0);
    if (!db.isServer())
        n += db.select(QStringLiteral("select count(*) from %1").arg(t.old)).int64At(0);
    return n;
}

} // namespace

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
                                    kPendingKeyTable,
                                    QStringLiteral("NUMARA_ESKI")};
    return t;
}

const NumberKeyTables& PersonNumberKeys()
{
    static const NumberKeyTables t {QStringLiteral("KISILER"),
                                    {QStringLiteral("is1"), QStringLiteral("is2"), QStringLiteral("ilgili2"),
                                     QStringLiteral("cep2"), QStringLiteral("faks1"), QStringLiteral("faks2")},
                                    QStringLiteral("KISI_NUMARA_ANAHTAR"),
                                    QStringLiteral("KISI_NUMARA_BEKLEYEN"),
                                    QStringLiteral("KISI_NUMARA_ESKI")};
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
    if (db.isServer()) {
        db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.keys), {kodu});
        db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.pending), {kodu});
        return;
    }
    // While the whole index is built, the build and the pass after it take this row too.
    if (everyRowWaits(db, tables))
        return;
    NumberRows old = rowsFor(tables);
    old.read(db, QStringLiteral("select %1 from %2 where kodu = ?").arg(numberColumns(tables), tables.old), {kodu});
    deleteEntries(db, tables, entriesOf(old, nullptr));
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.old), {kodu});
    db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(tables.pending), {kodu});
}

void WriteNumberKeys(Connection& db, qint64 kodu, const QStringList& numberFields, const NumberKeyTables& tables)
{
    if (!db.isServer() && everyRowWaits(db, tables))
        return;
    DeleteNumberKeys(db, kodu, tables);
    QStringList seen;
    for (const QString& f : numberFields)
        addEntries(seen, f);
    const QString sql = db.isServer()
                            ? QStringLiteral("insert into %1 (anahtar, kodu) values (?, ?)").arg(tables.keys)
                            : QStringLiteral("insert or ignore into %1 (anahtar, kodu) values (?, ?)").arg(tables.keys);
    for (const QString& e : std::as_const(seen))
        db.execute(sql, {e, kodu});
}

QString NumberKeySchema()
{
    QString sql;
    for (const NumberKeyTables* t : {&CompanyNumberKeys(), &PersonNumberKeys()})
        sql += tableSql(*t) + pendingSql(*t);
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
    if (db.isServer()) {
        writeServerWaitingBelow(db, tables, kNoKodu, nullptr);
        return;
    }
    if (everyRowWaits(db, tables))
        return;
    writeWaitingBelow(db, tables, kNoKodu, nullptr);
}

qint64 PrepareNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    auto present = [&](const QString& type, const QString& name) {
        return db.select(QStringLiteral("select count(*) from sqlite_master where type = ? and name = ?"), {type, name})
                   .int64At(0)
               > 0;
    };
    const bool keys = present(QStringLiteral("table"), tables.keys);
    const bool current
        = keys && present(QStringLiteral("table"), tables.old)
          && db.select(QStringLiteral("select name from pragma_table_info(?) where cid = 0"), {tables.keys}).textAt(0)
                 == QLatin1String("anahtar")
          && !NumberKeysOutdated(db, tables);
    if (!current) {
        // Made by an earlier version, or before there were keys: the new tables at once, the
        // old one put aside (dropped by the build, which may take a while on a large file).
        Transaction tx(db);
        db.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS %1_ekle; DROP TRIGGER IF EXISTS %1_degistir;"
                                        " DROP TRIGGER IF EXISTS %1_sil; DROP TABLE IF EXISTS %2_ONCEKI;")
                             .arg(tables.pending, tables.keys));
        if (keys)
            db.executeScript(QStringLiteral("ALTER TABLE %1 RENAME TO %1_ONCEKI;").arg(tables.keys));
        db.executeScript(tableSql(tables) + pendingSql(tables));
        db.execute(QStringLiteral("insert or ignore into %1 (kodu) values (?)").arg(tables.pending),
                   {kEveryRowPending});
        tx.commit();
    } else if (db.select(QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name like ?"),
                         {tables.pending + QStringLiteral("_%")})
                   .int64At(0)
               < 3) {
        db.executeScript(pendingSql(tables));
    }
    if (everyRowWaits(db, tables))
        return std::max<qint64>(1, db.select(QStringLiteral("select count(*) from %1").arg(tables.records)).int64At(0));
    return waitingCount(db, tables);
}

bool CompleteNumberKeys(Connection& db, const NumberKeyTables& tables, const std::atomic_bool* stop)
{
    auto stopped = [&] { return stop && stop->load(); };
    if (!db.isServer()) {
        bool all = everyRowWaits(db, tables);
        if (!all) {
            // Most of the rows written elsewhere: the whole index again is quicker, and as small.
            const qint64 rows = db.select(QStringLiteral("select count(*) from %1").arg(tables.records)).int64At(0);
            all = waitingCount(db, tables) > std::max<qint64>(50000, rows / 8);
        }
        if (all && !buildAll(db, tables, stop))
            return false;
    }
    // The rest (rows written meanwhile) a part at a time, each part whole in its transaction.
    constexpr qint64 kPart = 20000;
    TakingTurns turns;
    while (!stopped()) {
        Transaction tx(db);
        if (!db.isServer() && everyRowWaits(db, tables))
            return false; // another build took over
        const QString waiting
            = db.isServer()
                  ? QStringLiteral("select kodu from %1").arg(tables.pending)
                  : QStringLiteral("select kodu from %1 union select kodu from %2").arg(tables.pending, tables.old);
        if (db.select(QStringLiteral("select 1 from (%1) w limit 1").arg(waiting)).atEnd())
            return true;
        auto next
            = db.select(QStringLiteral("select kodu from (%1) w order by kodu limit 1 offset ?").arg(waiting), {kPart});
        const qint64 below = next.atEnd() ? kNoKodu : next.int64At(0);
        next.close();
        if (db.isServer())
            writeServerWaitingBelow(db, tables, below, stop);
        else
            writeWaitingBelow(db, tables, below, stop);
        if (stopped())
            return false;
        tx.commit();
        if (!db.isServer())
            turns.committed();
    }
    return false;
}

bool EnsureNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    const bool all = PrepareNumberKeys(db, tables) > 0 && everyRowWaits(db, tables);
    try {
        CompleteNumberKeys(db, tables, nullptr);
    } catch (const DbError&) {
        // A database busy elsewhere: look-ups check the waiting rows meanwhile, and the next
        // start writes their keys.
        if (all)
            throw;
    }
    return all;
}

void RebuildNumberKeys(Connection& db, const NumberKeyTables& tables)
{
    db.executeScript(QStringLiteral("DROP TABLE IF EXISTS %1;").arg(tables.keys));
    EnsureNumberKeys(db, tables);
}

namespace {

// The one writer of keys in the background, on a connection of its own.
class BackgroundKeys {
public:
    ~BackgroundKeys() { stop(); }
    void start()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_running) {
            m_again = true;
            return;
        }
        if (m_thread.joinable())
            m_thread.join();
        m_stop = false;
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        wait();
    }
    void wait()
    {
        std::thread done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            done = std::move(m_thread);
        }
        if (done.joinable())
            done.join();
    }

private:
    void run()
    {
        for (;;) {
            // A file held long by another reader or writer (a bulk write by another program)
            // refuses a part now and then: the parts written stay, and the rest is tried again
            // a little later, for as long as the program runs, since calls are looked up
            // slowly until the keys are in. Another fault is tried a few times only.
            int faults = 0;
            for (int attempt = 1; !m_stop && faults < kFaults; ++attempt) {
                try {
                    Connection db(kFirmalarFile);
                    bool complete = true;
                    for (const NumberKeyTables* t : {&CompanyNumberKeys(), &PersonNumberKeys()})
                        complete = complete && CompleteNumberKeys(db, *t, &m_stop);
                    if (complete)
                        qCInfo(lcStore, "arayan numara dizini yazıldı");
                    break;
                } catch (const DbError& e) {
                    // The rows stay waiting: look-ups check them, and the next start goes on.
                    qCWarning(lcStore).noquote() << "numara dizini yazılamadı:" << e.text();
                    faults += e.kind() == DbError::Kind::Busy ? 0 : 1;
                    for (int i = 0; i < 10 * std::min(attempt, 10) && !m_stop; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_again || m_stop) {
                m_again = false;
                m_running = false;
                return;
            }
            m_again = false;
        }
    }

    static constexpr int kFaults = 5;
    std::mutex m_lock;
    bool m_running = false;
    bool m_again = false;
    std::atomic_bool m_stop {false};
    std::thread m_thread;
};

BackgroundKeys& background()
{
    static BackgroundKeys keys;
    return keys;
}

} // namespace

void StartNumberKeyWriting() { background().start(); }
void WaitForNumberKeys() { background().wait(); }
void StopNumberKeyWriting() { background().stop(); }

} // namespace store
