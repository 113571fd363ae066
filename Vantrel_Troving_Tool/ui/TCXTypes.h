#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <initializer_list>

namespace vtt {

// Where a tab sits in the strip; the strip assigns it at every (re)build and
// reorder step, styles use it for offsets and border edges.
enum class TCXTabPosition : std::uint8_t {
    first = 0,  // index 0, also when it is the only tab
    middle = 1, // neither first nor last
    last = 2,   // the last index, when that index is not 0
};

// first for index 0, else last for count - 1, else middle.
TCXTabPosition tabPositionFor(qsizetype index, qsizetype count);

// How wide the strip makes each tab. No equality: a style only answers it.
class TCXTabWidth {
public:
    enum class Kind { flexible, full };

    // An equal share of the visible width, clamped to min...max; a share
    // below min gives min, also when min exceeds max.
    static TCXTabWidth flexible(double min, double max) { return TCXTabWidth(Kind::flexible, min, max); }
    // Exactly an equal share of the visible width.
    static TCXTabWidth full() { return TCXTabWidth(Kind::full, 0.0, 0.0); }

    Kind kind() const { return m_kind; }
    double min() const { return m_min; }
    double max() const { return m_max; }

    // The width of one tab when each would get `share` points.
    double widthForShare(double share) const;

private:
    TCXTabWidth(Kind kind, double min, double max) : m_kind(kind), m_min(min), m_max(max) {}
    Kind m_kind;
    double m_min;
    double m_max;
};

// The state a tab button is drawn in.
enum class TCXTabSelectionState : std::uint8_t {
    normal = 0,
    selected = 1,
    unselectable = 2,
};

// unselectable when disabled, selected when enabled and on, normal otherwise.
TCXTabSelectionState tabSelectionState(bool enabled, bool on);

// The edges of a rectangle that receive a border line. In the strip's
// top-down coordinates minY is the top edge and maxY the bottom edge.
struct TCXBorderMask {
    qint64 rawValue = 0;

    constexpr TCXBorderMask() = default;
    constexpr explicit TCXBorderMask(qint64 raw) : rawValue(raw) {}
    constexpr TCXBorderMask(std::initializer_list<TCXBorderMask> members)
    {
        for (const TCXBorderMask &member : members)
            rawValue |= member.rawValue;
    }

    static constexpr TCXBorderMask minY() { return TCXBorderMask(1); }
    static constexpr TCXBorderMask minX() { return TCXBorderMask(2); }
    static constexpr TCXBorderMask maxX() { return TCXBorderMask(4); }
    static constexpr TCXBorderMask maxY() { return TCXBorderMask(8); }
    static constexpr TCXBorderMask all() { return TCXBorderMask(15); }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(TCXBorderMask member) const
    {
        return (rawValue & member.rawValue) == member.rawValue;
    }
    constexpr void insert(TCXBorderMask member) { rawValue |= member.rawValue; }
    constexpr void remove(TCXBorderMask member) { rawValue &= ~member.rawValue; }
    constexpr TCXBorderMask operator|(TCXBorderMask other) const { return TCXBorderMask(rawValue | other.rawValue); }
    constexpr TCXBorderMask operator&(TCXBorderMask other) const { return TCXBorderMask(rawValue & other.rawValue); }
    constexpr bool operator==(const TCXBorderMask &other) const = default;
};

// Posted by the strip (object: the strip, no user info) whenever its
// selection is updated.
inline const QString TCXTabsControlSelectionDidChangeNotification =
    QStringLiteral("TCXTabsControlSelectionDidChangeNotification");

} // namespace vtt
