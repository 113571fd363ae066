/*
 * Writes the title to the navigation log, then waits in a modal alert with a single button, so the
 * caller goes on only after the person has closed it.
 */
#include "app/NotAvailableNotice.h"

#include "foundation/AppLogger.h"
#include "platform/Alerts.h"

namespace vtt {

void showNotAvailableYet(const QString &what)
{
    AppLogger::log(what + QStringLiteral(": not available yet"), AppLogger::NAVIGATION);
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = what;
    alert.informativeText = QStringLiteral("This is not available yet in this version of Vantrel Troving Tool.");
    alert.buttons = {QStringLiteral("OK")};
    Alerts::runModal(alert);
}

} // namespace vtt
