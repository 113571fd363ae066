#include "settings/TrovAppUpdater.h"

#include "foundation/AppLogger.h"

namespace vtt {

void TrovAppUpdater::checkForUpdates()
{
    ++m_checks;
    AppLogger::log(QStringLiteral("User initiated update check"), AppLogger::UPDATE);
}

} // namespace vtt
