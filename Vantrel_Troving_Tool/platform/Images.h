#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <optional>

namespace vtt::Images {

// The image of that name from the bundle's "images" folder (an SVG or a PNG
// file of that name); a null icon when the bundle has none.
QIcon named(const QString &name);
// The file behind that name, if the bundle has one.
std::optional<QString> path(const QString &name);
// The image's own size in points (an SVG's width and height); invalid when
// the bundle has no such image.
QSize naturalSize(const QString &name);

} // namespace vtt::Images
