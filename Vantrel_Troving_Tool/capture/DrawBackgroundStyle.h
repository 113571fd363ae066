#pragma once

namespace vtt {

// The background of the handwriting canvas, by its stored raw value (the
// user default "drawBackgroundStyleKey" and the coded drawing hold it).
enum class DrawBackgroundStyle : int {
    dots = 0,
    grid = 1,
    lines = 2,
};

} // namespace vtt
