#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace vtt {

// Registers every font file of the bundle's "fonts" folder (the IBM Plex
// Sans faces and Inconsolata ship there) with the application, once per
// process; later calls only answer. Gives the families the files brought.
// A file Qt cannot read is logged and skipped.
QStringList registerApplicationFonts();

// The font with a PostScript-style name such as "IBMPlexSans-Regular",
// "IBMPlexSans-SemiBold", "IBMPlexSans-Bold", "IBMPlexSans-Italic" or
// "Inconsolata-Regular" (the face gives the weight: Light, Regular, Medium,
// SemiBold, Bold) at `points` (pixel size, as everywhere in the interface).
// The one font helper of every window. When the family is not registered
// (a broken installation) the system font of the same size and weight
// stands in.
QFont namedFont(const QString &postScriptName, double points);

// The interface's system font at `points`, optionally bold.
QFont systemFont(double points, bool bold = false);

} // namespace vtt
