#include "store/changes.h"

namespace store {

Changes& Changes::instance()
{
    static Changes* changes = new Changes; // lives as long as the program
    return *changes;
}

void Changes::announce(const QString& table)
{
    emit changed(table);
}

} // namespace store
