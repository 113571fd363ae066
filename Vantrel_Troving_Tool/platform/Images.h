#pragma once

#include <QIcon>
#include <QString>

namespace vtt::Images {

// The image of that name from the bundle's "images" folder (an SVG or a PNG
// file of that name); a null icon when the bundle has none.
QIcon named(const QString &name);

} // namespace vtt::Images
