#include "callerid/identify.h"

#include "store/appfolder.h"
#include "store/changes.h"
#include "store/connection.h"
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

QList<CompanyNumbers> FindCallers(const QString& number)
{
    QList<CompanyNumbers> found;
    if (number.isEmpty())
        return found;
    store::Connection db(store::kFirmalarFile);
    // Column order of the select: the six numbers first, the name read only for a match.
    auto rs = db.select(QStringLiteral("select cep1, cep2, is1, is2, faks1, faks2, firma_adi from KAYITLAR"));
    QString scratch;
    for (; !rs.atEnd(); rs.next()) {
        bool match = false;
        for (int i = 0; i < 6 && !match; ++i)
            match = containsStripped(rs.textAt(i), number, scratch);
        if (!match)
            continue;
        CompanyNumbers c;
        c.cep1 = rs.textAt(0);
        c.cep2 = rs.textAt(1);
        c.is1 = rs.textAt(2);
        c.is2 = rs.textAt(3);
        c.faks1 = rs.textAt(4);
        c.faks2 = rs.textAt(5);
        c.firmaAdi = rs.textAt(6);
        found.append(c);
    }
    return found;
}

QString CallTimeText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

void AramaKaydet(const QList<CompanyNumbers>& companies)
{
    if (companies.isEmpty())
        return;
    store::Connection db(store::kFirmalarFile);
    // One transaction: a number shared by many companies costs one disk sync, and a failure
    // leaves no half of the calls written.
    db.execute(QStringLiteral("begin"));
    for (const CompanyNumbers& c : companies) {
        db.execute(QStringLiteral("insert into ARAMALAR (firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih)"
                                  " values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {store::TurkishUpper(c.firmaAdi), c.cep1, store::TurkishUpper(c.is1), store::TurkishUpper(c.is2),
                    store::TurkishUpper(c.cep2), store::TurkishUpper(c.faks1), store::TurkishUpper(c.faks2),
                    CallTimeText(store::now())});
    }
    db.execute(QStringLiteral("commit"));
    store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
}

} // namespace callerid
