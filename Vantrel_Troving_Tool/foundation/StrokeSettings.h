#pragma once

#include <QColor>
#include <QJsonObject>
#include <memory>
#include <optional>

#include "foundation/Color.h"
#include "platform/Result.h"

namespace vtt {

// The pen of one stroke. The colour is kept in its storable form so that a
// coded drawing reads back to exactly the same numbers.
class StrokeSettings {
public:
    static Color defaultColor() { return Color{0.0, 0.0, 0.0, 1.0}; }

    StrokeSettings() = default;
    static std::shared_ptr<StrokeSettings> initWithColor(std::optional<Color> color, double width);
    std::shared_ptr<StrokeSettings> copy() const;

    std::optional<Color> color = defaultColor();
    double width = 10.0;

    // The colour to paint with; black when there is none.
    QColor paintColor() const { return (color ? *color : defaultColor()).toQColor(); }

    // {"color": {...}, "width": n}; an absent colour is written as black.
    QJsonObject encode() const;
    // Both keys are required.
    static Result<std::shared_ptr<StrokeSettings>> decode(const QJsonValue &value);
};

} // namespace vtt
