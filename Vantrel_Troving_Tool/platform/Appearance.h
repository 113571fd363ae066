#pragma once

#include <QPalette>

class QWidget;

namespace vtt {

// The light ("aqua") look of views: a fixed light palette, whatever the
// desktop's theme, so that views meant to look light stay light.
namespace Appearance {

QPalette aquaPalette();
// Gives the view (and its children) the light palette.
void applyAqua(QWidget *view);

} // namespace Appearance
} // namespace vtt
