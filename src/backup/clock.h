#pragma once
#include <QDateTime>
#include <functional>

namespace backup {

// The one clock behind every date and time the backup program writes.
QDateTime now();
// Tests fix the clock; an empty function restores the system clock.
void setClock(std::function<QDateTime()> clock);

}  // namespace backup
