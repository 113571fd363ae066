#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/DesktopPortal.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCapture.h"

namespace vtt {

// The screen's pixels on Wayland desktops, where a client cannot read them
// itself: one picture of the whole desktop from the screenshot portal
// (org.freedesktop.portal.Screenshot), cut into one picture per screen. The
// screens themselves are those the windows see (Qt's). The request goes
// without the desktop's screenshot dialog first; the portal asks the person
// for the permission where the permission store holds no grant, and the
// answer is timed only when it holds one. A failure of that request (any
// answer but a picture, while the store's entry is not "no") is not a
// refusal: the desktop is asked with its dialog. An answer slower than
// answerTimeout is still waited for (until answerLimit), with the dialog
// asked beside it; the first picture is taken. Only once the dialog has
// worked (a picture, or the person closing it) does the rest of the run ask
// with the dialog alone: a dialog that fails too (wlr's portal has none)
// leaves the next capture asking without it again. The dialog's answer may
// be one screen, a window or a region: that picture is the capture itself
// (frozenCapture()). The person closing the dialog is a cancel; a stored
// "no" is the refusal. Main thread only.
class PortalScreenCapture final : public QObject, public ScreenCapture {
    Q_OBJECT
public:
    // How long an answer without a dialog may take before the desktop's
    // dialog is asked beside it, and how long it is waited for at all.
    static constexpr double answerTimeout = 10;
    static constexpr double answerLimit = 30;
    inline static const QString interface = QStringLiteral("org.freedesktop.portal.Screenshot");

    // `screens` gives the screens and their Qt screens (the real ones when
    // null); `bus` is the session bus the portal is on.
    explicit PortalScreenCapture(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 ScreenCapture *screens = nullptr);
    ~PortalScreenCapture() override;

    QList<CaptureScreen> screens() const override { return m_screens->screens(); }
    std::optional<CaptureScreen> mainScreen() const override { return m_screens->mainScreen(); }
    // The portal asks the person itself where the desktop wants that.
    bool preflightAccess() const override { return true; }
    void requestAccess() override {}
    bool openAccessSettings() override { return false; }
    QString accessAdvice() const override;
    void freeze(Frozen done) override;
    QImage grab(const CaptureScreen &screen) override { return m_frozen.value(screen.name); }
    QImage frozenCapture() const override { return m_capture; }
    QScreen *qtScreen(const CaptureScreen &screen) const override { return m_screens->qtScreen(screen); }

    // The picture of the whole desktop cut per screen: the picture covers
    // the union of the screens' frames, at the ratio of its width to that
    // union's width (the same ratio is set on every piece).
    static QMap<QString, QImage> split(const QImage &desktop, const QList<CaptureScreen> &screens);
    // Whether a picture is of the whole desktop: the union's shape at a
    // ratio of at least 1 (within a pixel per side).
    static bool coversDesktop(const QImage &picture, const QList<CaptureScreen> &screens);
    // Whether the answer is being timed: not while the portal shows a
    // dialog (its permission dialog, or the desktop's screenshot dialog).
    bool isTimingAnswer() const { return m_timing; }
    // Whether this run asks with the desktop's dialog alone: the request
    // without it failed here and the dialog then worked.
    bool asksInteractively() const { return m_interactive; }

private:
    // The permission store's screenshot entry for this application.
    enum class Grant { absent, yes, no };
    void lookUpGrant(std::function<void(Grant)> then);
    void askWithoutDialog(Grant grant);
    void askWithDialog();
    // One Screenshot request; its answer goes to answeredWith(out)Dialog.
    QPointer<PortalRequest> request(bool withDialog);
    void answeredWithoutDialog(uint response, const QVariantMap &results);
    void answeredWithDialog(uint response, const QVariantMap &results);
    void failedWithoutDialog(const QString &reason);
    void answerIsSlow();
    void answerIsLate();
    // The picture an answer hands over, or why there is none, to `then`: at
    // once without a file, else once the file is read off the main thread
    // and only while this run still waits for it. A picture over
    // PictureBound ends the run as a failed capture.
    using Picture = std::function<void(const QImage &picture, const QString &reason)>;
    void readPicture(uint response, const QVariantMap &results, bool withDialog, Picture then);
    void take(const QImage &picture);
    void stopTiming();
    void stopAsking();
    void finish(std::optional<Error> error);

    QDBusConnection m_bus;
    ScreenCapture *m_screens;
    std::unique_ptr<ScreenCapture> m_ownScreens;
    QMap<QString, QImage> m_frozen;
    QImage m_capture;
    Frozen m_done;
    QPointer<PortalRequest> m_request; // without the dialog
    QPointer<PortalRequest> m_dialog;  // with it
    QString m_dialogFailure;           // the dialog failed while the request without it was still out
    Scheduler::Token m_timeout = 0;
    Scheduler::Token m_limit = 0;
    bool m_timing = false;
    bool m_interactive = false; // remembered for this run only
    int m_run = 0; // the current freeze(), so a late answer of an earlier one is dropped
    int m_readingPictures = 0; // the portal's files of this run still being read
};

} // namespace vtt
