/*
 * Sends a key to another program's window and makes sure it took effect, without sending it twice
 * to a window that reacted. Each press waits for a steady picture of the active window, which then
 * serves as the reference: the key is repeated only if that picture is unchanged and the window
 * still active. Failures come back as text, success as an empty string.
 */
#include "support/ForeignWindow.h"

#include "support/Desktop.h"
#include "support/WaitUntil.h"

namespace vtt::test::wayland {

namespace {

using namespace std::chrono_literals;

constexpr int kPresses = 3;

bool samePicture(const QImage &a, const QImage &b)
{
    // Checking a alone is enough: a null b has another size. Converting both keeps a mere
    // difference of pixel format from counting.
    return !a.isNull() && a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage readyPicture(const ForeignWindow &window, std::chrono::milliseconds timeout)
{
    QImage last;
    QImage steady;
    waitUntil(
        [&] {
            if (!window.active()) {
                // Forgotten, so that a picture from before the window was seen inactive never
                // pairs with a later one.
                last = {};
                return false;
            }
            const QImage now = window.picture();
            if (samePicture(last, now)) {
                steady = now;
                return true;
            }
            last = now;
            e2e::settle(500ms);
            return false;
        },
        timeout);
    // Still null if no two successive pictures matched in time.
    return steady;
}

QString pressUntilActed(const ForeignWindow &window, const KeyStep &step)
{
    for (int press = 1; press <= kPresses; ++press) {
        // step.wait limits this wait and the one for the effect separately, so with 5 s three
        // presses can take about 30 s.
        const QImage before = readyPicture(window, step.wait);
        if (before.isNull())
            return QStringLiteral("%1: the window is not the active one or keeps changing (before press %2)")
                .arg(step.name)
                .arg(press);
        if (!step.press())
            return step.name + QStringLiteral(": the key could not be sent");
        if (waitUntil(step.acted, step.wait))
            return {};
        // Pressed again only when the window shows no sign of the key: a
        // second press after one that did act would reach what came next.
        if (!window.active() || !samePicture(before, window.picture()))
            return QStringLiteral("%1: no effect within %2 ms of press %3, but the window changed")
                .arg(step.name)
                .arg(step.wait.count())
                .arg(press);
    }
    return QStringLiteral("%1: %2 presses without effect").arg(step.name).arg(kPresses);
}

} // namespace vtt::test::wayland
