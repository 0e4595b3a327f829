/*
 * Gives the current time from the system clock or from a function set in its place, with one mutex
 * guarding its use and its replacement.
 */
#include "clock.h"

#include <mutex>

namespace backup {
namespace {
std::mutex clockMutex;
std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> f;
    return f;
}
}  // namespace

QDateTime now()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    auto& f = clockFunction();
    // The function runs with the mutex held, so it must not call now or setClock itself.
    return f ? f() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    clockFunction() = std::move(clock);
}

}  // namespace backup
