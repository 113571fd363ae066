#pragma once

namespace vtt {

// Which images the history grid shows.
enum class GalleryListType {
    both = 0,
    rendered = 1,
    original = 2,
};

} // namespace vtt
