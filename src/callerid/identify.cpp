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

bool containsStrippedUtf8(const char* text, int length, const QByteArray& wanted, QByteArray& scratch)
{
    if (length < wanted.size())
        return false;
    const QByteArrayView field(text, length);
    if (!field.contains(' '))
        return field.contains(wanted);
    scratch.resize(length);
    char* out = scratch.data();
    qsizetype n = 0;
    for (const char c : field) {
        if (c != ' ')
            out[n++] = c;
    }
    return n >= wanted.size() && QByteArrayView(out, n).contains(wanted);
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

CompanyNumbers companyOf(const store::Recordset& rs)
{
    // Columns: kodu, cep1, cep2, is1, is2, faks1, faks2, firma_adi.
    CompanyNumbers c;
    c.cep1 = rs.textAt(1);
    c.cep2 = rs.textAt(2);
    c.is1 = rs.textAt(3);
    c.is2 = rs.textAt(4);
    c.faks1 = rs.textAt(5);
    c.faks2 = rs.textAt(6);
    c.firmaAdi = rs.textAt(7);
    return c;
}

const QString kSelectCompany
    = QStringLiteral("select kodu, cep1, cep2, is1, is2, faks1, faks2, firma_adi from KAYITLAR");

} // namespace

QList<CompanyNumbers> FindCallers(const QString& number, const QString& areaCode)
{
    QList<CompanyNumbers> found;
    const int digits = store::DigitCount(number);
    if (digits < store::kShortestNumber)
        return found;
    const QString key = store::CallNumberKey(number, areaCode);
    store::Connection db(store::kFirmalarFile);

    // Companies with a field of the call's key, and (for a number written with digits,
    // blanks, dashes, brackets, dots and plus signs) those with an index entry that begins
    // where the number's digits can sit: every company the rule can match is among these.
    const QStringList prefixes = store::NumberEntryPrefixes(number);
    const bool indexSuffices = !prefixes.isEmpty();
    // One select per range: joined by "or", the planner reads the whole table past a few.
    QString sql = QStringLiteral("select kodu from %1 where anahtar = ?").arg(store::kNumberKeyTable);
    QVariantList params {key};
    for (const QString& prefix : prefixes) {
        sql += QStringLiteral(" union select kodu from %1 where anahtar >= ? and anahtar < ?")
                   .arg(store::kNumberKeyTable);
        params << prefix << prefix + QLatin1Char(':'); // ':' follows '9'
    }
    sql += QStringLiteral(" union select kodu from %1 order by 1").arg(store::kPendingKeyTable);
    QList<qint64> candidates;
    for (auto rs = db.select(sql, params); !rs.atEnd(); rs.next())
        candidates.append(rs.int64At(0));

    QString scratch;
    QString fields[6];
    auto readFields = [&](const store::Recordset& rs) {
        for (int i = 0; i < 6; ++i)
            fields[i] = rs.textAt(i + 1);
    };
    if (indexSuffices) {
        for (const qint64 kodu : candidates) {
            auto rs = db.select(kSelectCompany + QStringLiteral(" where kodu = ?"), {kodu});
            if (rs.atEnd())
                continue;
            readFields(rs);
            if (companyMatches(fields, number, key, true, scratch))
                found.append(companyOf(rs));
        }
        return found;
    }
    // A number with other signs (a slash, letters) can sit anywhere inside a field: the whole
    // table is read for the blank-removed rule, the keys are checked only where the index points.
    const QByteArray wanted = number.toUtf8();
    QByteArray bytes;
    qsizetype next = 0;
    for (auto rs = db.select(kSelectCompany); !rs.atEnd(); rs.next()) {
        const qint64 kodu = rs.int64At(0);
        while (next < candidates.size() && candidates[next] < kodu)
            ++next;
        const bool candidate = next < candidates.size() && candidates[next] == kodu;
        bool match = false;
        for (int i = 1; i <= 6 && !match; ++i) {
            int length = 0;
            const char* text = rs.utf8At(i, &length);
            // On the stored bytes: UTF-8 containment is containment of the characters.
            match = containsStrippedUtf8(text, length, wanted, bytes);
        }
        if (!match && candidate) {
            readFields(rs);
            match = companyMatches(fields, number, key, true, scratch);
        }
        if (match)
            found.append(companyOf(rs));
    }
    return found;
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
