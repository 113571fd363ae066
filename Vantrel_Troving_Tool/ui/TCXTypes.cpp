/*
 * Pure rules for the tab strip: where a tab sits, how wide it is and which state it shows.
 */
#include "ui/TCXTypes.h"

#include <algorithm>

namespace vtt {

TCXTabPosition tabPositionFor(qsizetype index, qsizetype count)
{
    // Tested before the last index, so a lone tab (index 0, count 1) comes out as first.
    if (index == 0)
        return TCXTabPosition::first;
    if (index == count - 1)
        return TCXTabPosition::last;
    return TCXTabPosition::middle;
}

double TCXTabWidth::widthForShare(double share) const
{
    if (m_kind == Kind::full)
        return share;
    const double capped = std::min(share, m_max);
    return capped < m_min ? m_min : capped;
}

TCXTabSelectionState tabSelectionState(bool enabled, bool on)
{
    if (!enabled)
        return TCXTabSelectionState::unselectable;
    return on ? TCXTabSelectionState::selected : TCXTabSelectionState::normal;
}

} // namespace vtt
