#include "callerid/identify.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/turkish.h"

#include <QDateTime>

namespace callerid {
namespace {

// Containment after removing blanks, without building a new string when there are none.
bool containsStripped(const QString& field, const QString& number, QString& scratch)
{
    if (field.size() < number.size())
        return false;
    if (!field.contains(QLatin1Char(' ')))
        return field.contains(number);
    scratch.resize(field.size());
    QChar* out = scratch.data();
    qsizetype n = 0;
    for (const QChar c : field) {
        if (c != QLatin1Char(' '))
            out[n++] = c;
    }
    if (n < number.size())
        return false;
    return QStringView(out, n).contains(number);
}

} // namespace

bool NumberMatches(const QString& field, const QString& number)
{
    if (number.isEmpty())
        return false;
    QString scratch;
    return containsStripped(field, number, scratch);
}

namespace {

// The rule of one company: a field whose key equals the call's, or a field that holds the
// reported number once blanks are removed.
bool companyMatches(const QString* fields, const QString& number, const QString& key, bool checkKeys, QString& scratch)
{
    for (int i = 0; i < 6; ++i) {
        if (containsStripped(fields[i], number, scratch))
            return true;
    }
    if (!checkKeys || key.isEmpty())
        return false;
    for (int i = 0; i < 6; ++i) {
        if (store::NumberKeys(fields[i]).contains(key))
            return true;
    }
    return false;
}

// Columns: kodu, the six number fields in the key tables' order, firma_adi, ilgili1, ilgili2.
CompanyNumbers callerOf(const store::Recordset& rs, bool person)
{
    QStringList fields;
    for (int i = 1; i <= 9; ++i)
        fields << rs.textAt(i);
    return CallerFromFields(person, rs.int64At(0), fields);
}

QString selectCaller(const store::NumberKeyTables& t)
{
    return QStringLiteral("select kodu, %1, firma_adi, ilgili1, ilgili2 from %2")
        .arg(t.numbers.join(QStringLiteral(", ")), t.records);
}

} // namespace

CompanyNumbers CallerFromFields(bool person, qint64 kodu, const QStringList& fields)
{
    CompanyNumbers c;
    c.kodu = kodu;
    c.person = person;
    if (person) {
        // is1 mobile, is2 home, ilgili2 and cep2 work, the faxes.
        c.cep1 = fields.value(0);
        c.cep2 = fields.value(1);
        c.is1 = fields.value(2);
        c.is2 = fields.value(3);
        c.firmaAdi = (fields.value(6) + QLatin1Char(' ') + fields.value(7)).trimmed();
    } else {
        c.cep1 = fields.value(0);
        c.is1 = fields.value(1);
        c.is2 = fields.value(2);
        c.cep2 = fields.value(3);
        c.firmaAdi = fields.value(6);
        c.ilgili1 = fields.value(7);
        c.ilgili2 = fields.value(8);
    }
    c.faks1 = fields.value(4);
    c.faks2 = fields.value(5);
    return c;
}

namespace {

QList<CompanyNumbers> findCallers(store::Connection& db, const store::NumberKeyTables& tables, const QString& number,
                                  const QString& areaCode)
{
    QList<CompanyNumbers> found;
    const int digits = store::DigitCount(number);
    if (digits < store::kShortestNumber)
        return found;
    const bool person = &tables == &store::PersonNumberKeys();
    const QString key = store::CallNumberKey(number, areaCode);
    const QString selectOne = selectCaller(tables);

    // Records with a field of the call's key, and (for a number written with digits,
    // blanks, dashes, brackets, dots and plus signs) those with an index entry that begins
    // where the number's digits can sit: every record the rule can match is among these.
    const QStringList prefixes = store::NumberEntryPrefixes(number);
    const bool indexSuffices = !prefixes.isEmpty();
    // One select per range: joined by "or", the planner reads the whole table past a few.
    QString sql = QStringLiteral("select kodu from %1 where anahtar = ?").arg(tables.keys);
    QVariantList params {key};
    for (const QString& prefix : prefixes) {
        sql += QStringLiteral(" union select kodu from %1 where anahtar >= ? and anahtar < ?").arg(tables.keys);
        params << prefix << prefix + QLatin1Char(':'); // ':' follows '9'
    }
    sql += QStringLiteral(" union select kodu from %1").arg(tables.pending);

    QString scratch;
    QString fields[6];
    auto readFields = [&](const store::Recordset& rs) {
        for (int i = 0; i < 6; ++i)
            fields[i] = rs.textAt(i + 1);
    };
    // While the whole index is built every row is checked by the full rule, and past many
    // waiting rows one read of the table is quicker than a look-up each.
    constexpr qint64 kLookUpsAtMost = 50000;
    const bool everyRow
        = !db.select(QStringLiteral("select 1 from %1 where kodu = ?").arg(tables.pending), {store::kEveryRowPending})
               .atEnd();
    const bool manyWaiting
        = !everyRow
          && !db.select(QStringLiteral("select 1 from %1 limit 1 offset ?").arg(tables.pending), {kLookUpsAtMost})
                  .atEnd();
    if (indexSuffices && !everyRow && !manyWaiting) {
        // The candidates' rows in one statement, in table order.
        for (auto rs = db.select(selectOne + QStringLiteral(" where kodu in (%1) order by kodu").arg(sql), params);
             !rs.atEnd(); rs.next()) {
            readFields(rs);
            if (companyMatches(fields, number, key, true, scratch))
                found.append(callerOf(rs, person));
        }
        return found;
    }
    QList<qint64> candidates;
    for (auto rs = db.select(sql + QStringLiteral(" order by 1"), params); !rs.atEnd(); rs.next())
        candidates.append(rs.int64At(0));
    // A number with other signs (a slash, letters) can sit anywhere inside a field: the whole
    // table is read for the blank-removed rule, the keys are checked only where the index points.
    const QByteArray wanted = number.toUtf8();
    qsizetype next = 0;
    for (auto rs = db.select(selectOne); !rs.atEnd(); rs.next()) {
        const qint64 kodu = rs.int64At(0);
        while (next < candidates.size() && candidates[next] < kodu)
            ++next;
        const bool candidate = everyRow || (next < candidates.size() && candidates[next] == kodu);
        bool match = false;
        for (int i = 1; i <= 6 && !match; ++i) {
            int length = 0;
            const char* text = rs.utf8At(i, &length);
            // On the stored bytes: UTF-8 containment is containment of the characters.
            match = store::ContainsWithoutBlanks(std::string_view(text, size_t(length)),
                                                 std::string_view(wanted.constData(), size_t(wanted.size())));
        }
        if (!match && candidate) {
            readFields(rs);
            match = companyMatches(fields, number, key, true, scratch);
        }
        if (match)
            found.append(callerOf(rs, person));
    }
    return found;
}

} // namespace

QList<CompanyNumbers> FindCallers(const QString& number, const QString& areaCode)
{
    return FindCallersIn(store::CompanyNumberKeys(), number, areaCode);
}

QList<CompanyNumbers> FindEveryCaller(const QString& number, const QString& areaCode)
{
    // One connection for both directories: a call waits for every opening.
    if (store::DigitCount(number) < store::kShortestNumber)
        return {};
    store::Connection db(store::kFirmalarFile);
    return findCallers(db, store::CompanyNumberKeys(), number, areaCode)
           + findCallers(db, store::PersonNumberKeys(), number, areaCode);
}

QList<CompanyNumbers> FindCallersIn(const store::NumberKeyTables& tables, const QString& number,
                                    const QString& areaCode)
{
    if (store::DigitCount(number) < store::kShortestNumber)
        return {};
    store::Connection db(store::kFirmalarFile);
    return findCallers(db, tables, number, areaCode);
}

QString DialableNumber(const QString& written)
{
    // "0212 555 12 34 / 35" and "0212 555 12 34 dahili 12": the first number, without the rest.
    QString out;
    for (const QChar c : written) {
        if (c == u'/' || c == u'#' || c.isLetter())
            break;
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == u'+' && out.isEmpty())
            out += c;
    }
    return out == QLatin1String("+") ? QString() : out;
}

QString CallTimeText(const QDateTime& moment) { return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

void AramaKaydet(const QList<CompanyNumbers>& companies)
{
    AramaKaydet(companies, CallTimeText(common::now()), QString(), false);
}

void AramaKaydet(const QList<CompanyNumbers>& companies, const QString& tarih, const QString& number, bool missed)
{
    if (companies.isEmpty())
        return;
    store::Connection db(store::kFirmalarFile);
    // One transaction: a number shared by many companies costs one disk sync, and a failure
    // leaves no half of the calls written.
    store::Transaction transaction(db);
    for (const CompanyNumbers& c : companies) {
        db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih,"
                                  " numara, cevapsiz) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {store::TurkishUpper(c.firmaAdi), c.cep1, store::TurkishUpper(c.is1), store::TurkishUpper(c.is2),
                    store::TurkishUpper(c.cep2), store::TurkishUpper(c.faks1), store::TurkishUpper(c.faks2), tarih,
                    number, missed ? 1 : 0});
    }
    transaction.commit();
    store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
}

void LogCall(const QList<CompanyNumbers>& callers, const CallEntry& call)
{
    store::Connection db(store::kFirmalarFile);
    store::Transaction transaction(db);
    if (db.isServer() && call.ageMs >= 0) {
        // Other desks show a call by how long ago it came, which no desk's clock can skew.
        db.select(QStringLiteral("select set_config('dalora.arama_yasi', ?, true)"),
                  {QString::number(call.ageMs / 1000.0, 'f', 3)});
    }
    const QList<CompanyNumbers> rows = callers.isEmpty() ? QList<CompanyNumbers> {CompanyNumbers()} : callers;
    for (const CompanyNumbers& c : rows) {
        db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih,"
                                  " numara, cevapsiz, durum, yon, sure, dahili, kaynak, hat, cagri, firma_kodu,"
                                  " kisi_kodu) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {store::TurkishUpper(c.firmaAdi), c.cep1, store::TurkishUpper(c.is1), store::TurkishUpper(c.is2),
                    store::TurkishUpper(c.cep2), store::TurkishUpper(c.faks1), store::TurkishUpper(c.faks2), call.tarih,
                    call.numara, call.durum == callstate::Missed ? 1 : 0, call.durum,
                    call.outgoing ? callstate::Outgoing : callstate::Incoming, call.sure, call.dahili, call.kaynak,
                    call.hat, call.cagri, c.person ? 0 : c.kodu, c.person ? c.kodu : 0});
    }
    transaction.commit();
    store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
}

int UpdateLoggedCall(const CallEntry& call)
{
    // Rows of older versions have no id: they are never a call's rows.
    if (call.cagri.isEmpty())
        return 0;
    store::Connection db(store::kFirmalarFile);
    const int written = db.execute(
        QStringLiteral("update ARAMALAR set durum = ?, cevapsiz = ?, sure = ?, dahili = ?, hat = ? where cagri = ?"),
        {call.durum, call.durum == callstate::Missed ? 1 : 0, call.sure, call.dahili, call.hat, call.cagri});
    if (written > 0)
        store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
    return written;
}

int MarkMissed(const QString& number, const QString& tarih)
{
    store::Connection db(store::kFirmalarFile);
    const int marked = db.execute(QStringLiteral("update ARAMALAR set cevapsiz = 1 where numara = ? and tarih = ?"),
                                  {number, tarih});
    if (marked > 0)
        store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
    return marked;
}

} // namespace callerid
