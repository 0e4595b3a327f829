#include "store/changes.h"

namespace store {

Changes& Changes::instance()
{
    static Changes* changes = new Changes; // lives as long as the program
    return *changes;
}

void Changes::announce(const QString& table) { emit changed(table); }

void Changes::announceElsewhere(const QString& table)
{
    emit changed(table);
    emit changedElsewhere(table);
}

} // namespace store
