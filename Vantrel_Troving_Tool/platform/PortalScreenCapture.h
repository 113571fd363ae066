#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QPointer>

#include "platform/DesktopPortal.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCapture.h"

namespace vtt {

// The screen's pixels on Wayland desktops, where a client cannot read them
// itself: one picture of the whole desktop from the screenshot portal
// (org.freedesktop.portal.Screenshot), asked without the desktop's own
// screenshot dialog, and cut into one picture per screen. The screens
// themselves are those the windows see (Qt's). The portal asks the person
// for the permission first where the desktop's permission store holds no
// grant; the answer is timed only when it holds one. Main thread only.
class PortalScreenCapture final : public QObject, public ScreenCapture {
    Q_OBJECT
public:
    // How long an answer may take when no dialog of the desktop is up.
    static constexpr double answerTimeout = 10;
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
    QScreen *qtScreen(const CaptureScreen &screen) const override { return m_screens->qtScreen(screen); }

    // The picture of the whole desktop cut per screen: the picture covers
    // the union of the screens' frames, at the ratio of its width to that
    // union's width (the same ratio is set on every piece).
    static QMap<QString, QImage> split(const QImage &desktop, const QList<CaptureScreen> &screens);
    // Whether the answer is being timed: not while the portal shows its
    // permission dialog (the permission store holds no grant, "screenshot"
    // table and id, for this application).
    bool isTimingAnswer() const { return m_timing; }

private:
    void ask();
    void answered(uint response, const QVariantMap &results);
    void lookUpGrant();
    void finish(std::optional<Error> error);

    QDBusConnection m_bus;
    ScreenCapture *m_screens;
    std::unique_ptr<ScreenCapture> m_ownScreens;
    QMap<QString, QImage> m_frozen;
    Frozen m_done;
    QPointer<PortalRequest> m_request;
    Scheduler::Token m_timeout = 0;
    bool m_timing = false;
    int m_run = 0; // the current freeze(), so a late answer of an earlier one is dropped
};

} // namespace vtt
