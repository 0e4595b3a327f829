#pragma once
// Naming a caller from the directories the open windows hold in memory, for the moments the
// database does not answer.
#include "callerid/identify.h"

namespace callerid {

// Every company, then every person, of the lists held by the open windows that the calling
// number belongs to, by the rule of FindEveryCaller; empty when no list is held. The
// user-interface thread only.
QList<CompanyNumbers> FindHeldCallers(const QString& number, const QString& areaCode);

} // namespace callerid
