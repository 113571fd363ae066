#pragma once

#include <QString>

namespace vtt {

// The short notice a command shows while the window it leads to is not part
// of the application yet (never a silent no-op).
void showNotAvailableYet(const QString &what);

} // namespace vtt
