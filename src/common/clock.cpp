#include "common/clock.h"

#include <mutex>

namespace common {
namespace {
// The backup program reads the clock from its archive worker too.
std::mutex g_mutex;
QDateTime g_fixedNow;
} // namespace

QDateTime now()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fixedNow.isValid() ? g_fixedNow : QDateTime::currentDateTime();
}

void setNowForTests(const QDateTime& fixed)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fixedNow = fixed;
}

} // namespace common
