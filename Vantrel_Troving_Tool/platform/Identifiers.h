#pragma once

#include <QString>
#include <cstdint>

namespace vtt {

// A new random UUID in its canonical upper-case text form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
QString uuidString();

// A uniformly distributed integer in [lower, upper] (both included) from the
// system's secure random source, by rejection sampling on 64-bit draws, so
// there is no modulo bias.
std::uint64_t secureRandom(std::uint64_t lower, std::uint64_t upper);

} // namespace vtt
