#pragma once
// The one clock for every date and time either program writes; settable in tests.
#include <QDateTime>

namespace common {

QDateTime now();
void setNowForTests(const QDateTime& fixed); // an invalid value goes back to the real clock

} // namespace common
