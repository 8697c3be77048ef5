#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace lorvane::test
{

// Whether a process with this id is alive: one that has ended and only waits to be reaped (a
// zombie, as an orphan may stay where the reaper of orphans is slow) counts as gone. Linux only.
inline bool process_alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

} // namespace lorvane::test
