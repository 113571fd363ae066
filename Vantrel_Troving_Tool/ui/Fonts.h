#pragma once

#include <QFont>
#include <QString>

namespace vtt {

// The font with a PostScript-style name such as "IBMPlexSans-Regular",
// "IBMPlexSans-SemiBold", "IBMPlexSans-Bold" or "IBMPlexSans-Italic" (the
// face gives the weight: Light, Regular, Medium, SemiBold, Bold) at `points` (pixel size, as
// everywhere in the interface). When that family is not installed the
// system font of the same size and weight stands in.
QFont namedFont(const QString &postScriptName, double points);

// The interface's system font at `points`, optionally bold.
QFont systemFont(double points, bool bold = false);

} // namespace vtt
