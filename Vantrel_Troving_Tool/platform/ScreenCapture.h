#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"

class QScreen;

namespace vtt {

// One screen as the capture code sees it. Geometry is in logical pixels of
// the global desktop space (origin top-left, y downwards); the device pixel
// ratio turns it into the pixels of a grab.
struct CaptureScreen {
    QString name;                 // unique among the current screens
    QRect frame;
    qreal devicePixelRatio = 1;
    QSizeF physicalSizeMillimetres; // empty when the screen does not tell
    bool isPrimary = false;

    bool operator==(const CaptureScreen &other) const
    {
        return name == other.name && frame == other.frame && devicePixelRatio == other.devicePixelRatio;
    }
};

// The screens, their pixels and the permission to read them. On X11 any
// client may read the screen, so the permission is always granted; the fake
// lets tests take the refusal road. Main thread only.
class ScreenCapture {
public:
    // Posted on the default notification centre (no object) whenever a screen
    // is added or removed or changes its geometry or primary role.
    static const QString didChangeScreenParametersNotification;

    virtual ~ScreenCapture() = default;

    virtual QList<CaptureScreen> screens() const = 0;
    // The screen that holds the keyboard: the primary screen.
    virtual std::optional<CaptureScreen> mainScreen() const;
    // Whether every screen gets its own selection window (always on X11).
    virtual bool screensHaveSeparateSpaces() const { return true; }

    // Whether this process may read the screen's pixels now.
    virtual bool preflightAccess() const = 0;
    // Asks the desktop for that permission; the answer may come later.
    virtual void requestAccess() = 0;
    // Opens the desktop's settings for that permission; false when there is
    // none to open.
    virtual bool openAccessSettings() = 0;

    // What to tell a person whose desktop refused the screen's pixels: what
    // to allow, and where. Empty where nothing can be refused.
    virtual QString accessAdvice() const { return {}; }

    // The error domain of freeze(), and its codes.
    static inline const QString errorDomain = QStringLiteral("vtt.ScreenCapture");
    enum ErrorCode {
        accessRefused = 1, // the desktop (or the person asked) refused
        captureFailed = 2, // the desktop could not hand the pixels over
        cancelled = 3,     // the person closed the desktop's own screenshot dialog
    };
    using Frozen = std::function<void(std::optional<Error>)>;
    // Takes the pixels that the next grab() calls hand out, where the desktop
    // hands them out as one picture, later (a portal). The answer comes on
    // the main thread; where grab() reads the screen itself it comes at once.
    virtual void freeze(Frozen done) { done(std::nullopt); }

    // A picture the desktop handed over as the capture itself (the person
    // chose a screen, a window or a region in the desktop's own dialog),
    // after the last freeze(); null when the selection windows choose.
    virtual QImage frozenCapture() const { return {}; }

    // The screen's pixels now (or as frozen), at the ratio of its pixels to
    // its logical size (set on the image); a null image when they cannot be
    // read.
    virtual QImage grab(const CaptureScreen &screen) = 0;

    // The Qt screen to place a window on; null when there is none (fakes).
    virtual QScreen *qtScreen(const CaptureScreen &screen) const;

    static ScreenCapture &shared();
    // Installs a capture for the process (null restores the real one); the
    // caller keeps ownership.
    static void setShared(ScreenCapture *capture);
};

// Dots per inch of a screen per axis, from its logical size and its physical
// size; 72 x 72 when the physical size is unknown.
QSizeF dotsPerInch(const CaptureScreen &screen);

// The real screens through Qt.
class QtScreenCapture final : public ScreenCapture {
public:
    QtScreenCapture();
    ~QtScreenCapture() override;
    QList<CaptureScreen> screens() const override;
    bool preflightAccess() const override { return true; }
    void requestAccess() override {}
    bool openAccessSettings() override { return false; }
    QImage grab(const CaptureScreen &screen) override;
    QScreen *qtScreen(const CaptureScreen &screen) const override;

    static CaptureScreen describe(const QScreen *screen);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt
