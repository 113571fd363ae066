#pragma once

// A window the application does not draw (a desktop portal's dialog, the
// shell's overview, the frame a compositor puts round a window), driven by
// its own keys rather than by clicks at pixel offsets, which miss once it
// lays itself out differently or later than expected on a busy machine.
#include <QImage>
#include <QString>
#include <chrono>
#include <functional>

namespace vtt::test::wayland {

struct ForeignWindow {
    // It has the keyboard (the compositor's active window).
    std::function<bool()> active;
    // What its area shows now; null once it is gone.
    std::function<QImage()> picture;
};

// Until the window is the active one and shows the same picture in two grabs
// half a second apart: it has laid itself out and takes keys. That picture,
// or a null one at the time-out.
QImage readyPicture(const ForeignWindow &window, std::chrono::milliseconds timeout);
inline bool waitUntilReady(const ForeignWindow &window, std::chrono::milliseconds timeout)
{
    return !readyPicture(window, timeout).isNull();
}

// A key of the window's, pressed once it is ready, and what shows that the
// key acted (the dialog gone, the preview in, the focus moved).
struct KeyStep {
    QString name;
    std::function<bool()> press;
    std::function<bool()> acted;
    // How long the key's effect may take to show.
    std::chrono::milliseconds wait = std::chrono::seconds(10);
};

// Presses the key and waits for it to act. It is pressed again only when it
// provably did not act: the window still the active one, showing the
// picture it showed before the press, with no effect in `wait`; at most
// three times. Empty when the key acted, otherwise what went wrong.
QString pressUntilActed(const ForeignWindow &window, const KeyStep &step);

} // namespace vtt::test::wayland
