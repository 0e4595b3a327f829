/*
 * Names a caller from directory data in memory. FindHeldCallers makes the number key once and
 * passes it to heldCallersIn for companies, then persons, which takes its rows from the data
 * heldTable finds.
 */
#include "callerid/heldcallers.h"

#include "directory/directorydata.h"
#include "directory/directorylist.h"
#include "store/numberkey.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace callerid {
namespace {

// The first list of this table that has data is used; the shared pointer keeps that data alive
// while the caller reads it.
std::shared_ptr<const directory::DirectoryData> heldTable(const QString& table)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* list : top->findChildren<directory::DirectoryList*>()) {
            if (list->profile().table == table && list->heldData())
                return list->heldData();
        }
    }
    return nullptr;
}

QList<CompanyNumbers> heldCallersIn(const store::NumberKeyTables& tables, const QString& number, const QString& key)
{
    QList<CompanyNumbers> found;
    const auto data = heldTable(tables.records);
    if (!data)
        return found;
    QList<int> columns;
    // CallerFromFields reads by position: the six numbers at 0 to 5, then firma_adi at 6, ilgili1
    // at 7 and ilgili2 at 8.
    for (const QString& c : tables.numbers + QStringList {"firma_adi", "ilgili1", "ilgili2"})
        columns << int(store::RecordColumns().indexOf(c));
    std::vector<int> rows = data->RowsOfNumber(number, key);
    // In table order, as the database gives them.
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return data->kodu(a) < data->kodu(b); });
    for (const int r : rows) {
        QStringList fields;
        for (const int c : columns)
            fields << data->cellText(r, c);
        // Persons are told by the address of the tables object, so a copy of PersonNumberKeys()
        // would be read as companies.
        found << CallerFromFields(&tables == &store::PersonNumberKeys(), data->kodu(r), fields);
    }
    return found;
}

} // namespace

QList<CompanyNumbers> FindHeldCallers(const QString& number, const QString& areaCode)
{
    if (store::DigitCount(number) < store::kShortestNumber)
        return {};
    const QString key = store::CallNumberKey(number, areaCode);
    return heldCallersIn(store::CompanyNumberKeys(), number, key)
           + heldCallersIn(store::PersonNumberKeys(), number, key);
}

} // namespace callerid
