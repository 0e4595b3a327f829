#include "mail/consent.h"

#include "store/changes.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/serverlink.h"

#include <QRegularExpression>

namespace mail {
namespace {

// Companies whose e-mail field may hold address: a rough look by the database, the exact
// one by AddressesOf. LIKE's own characters in an address (the "_" of many) are escaped.
QList<MarkedCompany> companiesWith(store::Connection& db, const QString& address, const QString& column,
                                   const QString& value)
{
    const QString wanted = address.trimmed().toLower();
    QList<MarkedCompany> found;
    if (wanted.isEmpty())
        return found;
    QString pattern = wanted;
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    auto rs = db.select(
        QStringLiteral("select kodu, firma_adi, email, %1 from KAYITLAR where lower(email) like ? escape '\\'")
            .arg(column),
        {QLatin1Char('%') + pattern + QLatin1Char('%')});
    for (; !rs.atEnd(); rs.next()) {
        // A refusal is noted once; a bounce keeps the reason first reported.
        const QString current = rs.textAt(3);
        const bool already = column == store::kConsentColumn ? current == value : !current.isEmpty();
        if (already || !AddressesOf(rs.textAt(2)).contains(wanted))
            continue;
        found.append({rs.int64At(0), rs.textAt(1), wanted});
    }
    return found;
}

QList<MarkedCompany> mark(store::Connection& db, const QString& address, const QString& column, const QString& value)
{
    store::ServerLink::instance().checkWritable();
    const QList<MarkedCompany> companies = companiesWith(db, address, column, value);
    for (const MarkedCompany& c : companies)
        db.execute(QStringLiteral("update KAYITLAR set %1 = ? where kodu = ?").arg(column), {value, c.kodu});
    if (!companies.isEmpty())
        store::Changes::instance().announce(QStringLiteral("KAYITLAR"));
    return companies;
}

} // namespace

QStringList AddressesOf(const QString& field)
{
    static const QRegularExpression kSeparators(QStringLiteral("[;,\\s]+"));
    QStringList out;
    for (QString piece : field.split(kSeparators, Qt::SkipEmptyParts)) {
        piece.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        if (piece.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            piece = piece.mid(7);
        if (piece.contains(QLatin1Char('@')))
            out << piece.toLower();
    }
    return out;
}

BlockedAddresses ReadBlockedAddresses()
{
    BlockedAddresses blocked;
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select email, %1, %2 from KAYITLAR where %1 = ? or %2 <> ''")
                            .arg(store::kConsentColumn, store::kUndeliverableColumn),
                        {store::kConsentRefused});
    for (; !rs.atEnd(); rs.next()) {
        const QStringList addresses = AddressesOf(rs.textAt(0));
        for (const QString& a : addresses) {
            if (rs.textAt(1) == store::kConsentRefused)
                blocked.refused.insert(a);
            else
                blocked.undeliverable.insert(a);
        }
    }
    return blocked;
}

QList<MarkedCompany> MarkRefused(store::Connection& db, const QString& address)
{
    return mark(db, address, store::kConsentColumn, store::kConsentRefused);
}

QList<MarkedCompany> MarkUndeliverable(store::Connection& db, const QString& address, const QString& reason)
{
    return mark(db, address, store::kUndeliverableColumn, reason.isEmpty() ? QStringLiteral("5.0.0") : reason);
}

} // namespace mail
