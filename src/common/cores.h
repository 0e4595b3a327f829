#pragma once
// The cores this process may run on: fewer than the machine has under taskset or a
// container's limit, where more threads would only take turns.
#include <sched.h>

#include <algorithm>
#include <thread>

namespace common {

inline int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

} // namespace common
