#include "platform/Identifiers.h"

#include <QRandomGenerator>
#include <QUuid>
#include <limits>
#include <utility>

namespace vtt {

QString uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::uint64_t secureRandom(std::uint64_t lower, std::uint64_t upper)
{
    if (lower > upper)
        std::swap(lower, upper);
    // QRandomGenerator::system() draws from the kernel's secure source.
    QRandomGenerator *source = QRandomGenerator::system();
    const std::uint64_t span = upper - lower;
    if (span == std::numeric_limits<std::uint64_t>::max())
        return source->generate64();
    const std::uint64_t count = span + 1;
    // Draws below `threshold` would make the low results more likely:
    // 2^64 mod count of them are rejected.
    const std::uint64_t threshold = (0 - count) % count;
    for (;;) {
        const std::uint64_t draw = source->generate64();
        if (draw >= threshold)
            return lower + draw % count;
    }
}

} // namespace vtt
