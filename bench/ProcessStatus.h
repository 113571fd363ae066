#pragma once

// What /proc/self/status says of this process, for the benchmarks.
#include <fstream>
#include <string>

namespace vtt::bench {

// A size field of /proc/self/status in KiB ("VmRSS:", "VmHWM:", ...); -1
// when it is missing.
inline long processStatusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

} // namespace vtt::bench
