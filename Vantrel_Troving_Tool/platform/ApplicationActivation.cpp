/*
 * Answers whether the application is active and posts a notification when that changes. isActive()
 * and the state handler both look at g_override first, so a value fixed by a test hides Qt's real
 * state until it is cleared.
 */
#include "platform/ApplicationActivation.h"

#include <QGuiApplication>
#include <atomic>

#include "platform/NotificationCenter.h"

namespace vtt::ApplicationActivation {

namespace {
// -1: follow the application; 0 or 1: fixed by a test.
std::atomic<int> g_override{-1};

void postFor(bool active)
{
    NotificationCenter::defaultCenter().post(active ? didBecomeActiveNotification : didResignActiveNotification);
}
} // namespace

bool isActive()
{
    const int fixed = g_override.load();
    if (fixed >= 0)
        return fixed == 1;
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void startPosting()
{
    static bool started = false;
    if (started || !qGuiApp)
        return;
    // Set only past the check above, so a call made before the application object exists can be
    // repeated.
    started = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                     [wasActive = isActive()](Qt::ApplicationState state) mutable {
                         if (g_override.load() >= 0)
                             return;
                         const bool active = state == Qt::ApplicationActive;
                         // Only crossing the active state counts: going from inactive to hidden
                         // posts nothing.
                         if (active == wasActive)
                             return;
                         wasActive = active;
                         postFor(active);
                     });
}

void setActiveForTesting(std::optional<bool> active)
{
    g_override.store(active ? int(*active) : -1);
    if (active)
        postFor(*active);
}

} // namespace vtt::ApplicationActivation
