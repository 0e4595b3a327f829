#include "store/move.h"

#include "store/bin.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"

namespace store {
namespace {

// Rows per insert statement: few round trips, and far under the server's limit of values.
constexpr int kRowsPerStatement = 200;

int copyTable(Connection& source, Connection& target, const QString& table,
              const std::function<void(const QString&, int, int)>& progress)
{
    // A file of an earlier version may lack columns added since: those take the server's
    // defaults.
    QStringList columns;
    {
        auto probe = source.select(QStringLiteral("select * from %1 where 1 = 0").arg(table));
        for (const QString& c : TableColumns(table)) {
            if (probe.columnIndex(c) >= 0)
                columns << c;
        }
    }
    const QString list = columns.join(QStringLiteral(", "));
    const int total = int(source.select(QStringLiteral("select count(*) from %1").arg(table)).int64At(0));
    QString rowMarks = QStringLiteral("(") + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                       + QStringLiteral(")");
    QVariantList values;
    int pending = 0;
    int copied = 0;
    auto flush = [&] {
        if (!pending)
            return;
        target.execute(QStringLiteral("insert into %1 (%2) values %3")
                           .arg(table, list, QStringList(pending, rowMarks).join(QStringLiteral(", "))),
                       values);
        copied += pending;
        values.clear();
        pending = 0;
        if (progress)
            progress(table, copied, total);
    };
    QList<bool> required;
    for (const QString& c : columns)
        required << ColumnRequiresText(table, c);
    const QString order = OrderColumn(table);
    QString sql = QStringLiteral("select %1 from %2").arg(list, table);
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    for (auto rs = source.select(sql); !rs.atEnd(); rs.next()) {
        for (int i = 0; i < columns.size(); ++i) {
            QVariant v = rs.value(columns.at(i));
            // An older file may leave a text absent where the server's table wants empty text.
            if (v.isNull() && required.at(i))
                v = QString(QLatin1String(""));
            values << v;
        }
        if (++pending == kRowsPerStatement)
            flush();
    }
    flush();
    if (columns.first() == QLatin1String("kodu")) {
        // New rows on the server continue after the largest key moved.
        target.select(QStringLiteral("select setval(pg_get_serial_sequence('%1', 'kodu'), "
                                     "coalesce(max(kodu), 0) + 1, false) from %1")
                          .arg(table.toLower()));
    }
    return copied;
}

} // namespace

QList<QPair<QString, int>> MoveToServer(Connection& source, Connection& target,
                                        const std::function<void(const QString&, int, int)>& progress)
{
    if (!target.isServer())
        throw DbError(QStringLiteral("Hedef bir veritabanı sunucusu değil: %1").arg(target.path()));
    CreateServerSchema(target);
    const QStringList tables = DirectoryTables();
    Transaction tx(target);
    // No desk writes into the tables while they fill; readers wait for the whole.
    target.executeScript(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", "))));
    QStringList filled;
    for (const QString& table : tables) {
        const qint64 rows = target.select(QStringLiteral("select count(*) from %1").arg(table)).int64At(0);
        if (rows > 0)
            filled << QStringLiteral("%1: %2 satır").arg(table).arg(rows);
    }
    if (!filled.isEmpty())
        throw DbError(QStringLiteral("SUNUCUDAKİ VERİTABANI BOŞ DEĞİL; TAŞIMA YAPILMADI.\n%1\n%2")
                          .arg(target.path(), filled.join(QLatin1Char('\n'))));
    QList<QPair<QString, int>> counts;
    for (const QString& table : tables)
        counts.append({table, copyTable(source, target, table, progress)});
    // Records deleted at the desk can still be put back on the server.
    counts.append({kBinTable, CopyBin(source, target)});
    // The server noted every record moved: their number keys are written here, in the move.
    WritePendingNumberKeys(target, CompanyNumberKeys());
    WritePendingNumberKeys(target, PersonNumberKeys());
    tx.commit();
    return counts;
}

} // namespace store
