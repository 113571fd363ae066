#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <optional>

#include "capture/CaptureScreenError.h"
#include "capture/HotKey.h"
#include "capture/RegionSelection.h"
#include "contracts/ErrorHandling.h"
#include "foundation/TrovTimeline.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenCapture.h"

namespace vtt {

// What a screenshot provider needs of the recognition facade.
class ScreenshotUtilityDelegate {
public:
    virtual ~ScreenshotUtilityDelegate() = default;
    virtual void recognize(const QImage &image, const TrovTimeline &timeline) = 0;
    virtual ErrorHandling *errorHandler() const = 0;
    virtual bool isActiveAction() const = 0;
    virtual void setIsActiveAction(bool active) = 0;
};

// A source of screenshots for the facade.
class ScreenshotUtilityProtocol {
public:
    virtual ~ScreenshotUtilityProtocol() = default;
    virtual std::shared_ptr<ScreenshotUtilityDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<ScreenshotUtilityDelegate> delegate) = 0;
    virtual void takeScreenshot() = 0;
};

// The part of a selection on one screen: the screen and the rectangle
// relative to that screen's origin.
struct TargetDisplay {
    CaptureScreen display;
    QRectF relativeRect;
};

// Interactive screen capture: covers every screen with a selection window
// over a frozen grab of that screen, lets the user drag a rectangle, and
// hands the pixels of that rectangle to the delegate. Escape (a global hot
// key while the windows are open, and the selection window's own key handler
// in case the desktop refuses that grab), a change of the screens and a click
// end the run without a message. Main thread only.
class ScreenshotUtility final : public QObject, public ScreenshotUtilityProtocol, public RegionSelectionDelegate {
    Q_OBJECT
public:
    explicit ScreenshotUtility(QObject *parent = nullptr);
    ~ScreenshotUtility() override;

    std::shared_ptr<ScreenshotUtilityDelegate> delegate() const override { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScreenshotUtilityDelegate> delegate) override { m_delegate = std::move(delegate); }
    void takeScreenshot() override;

    void didCancelSelection() override;
    void didSelectRegion(const QRectF &rect, const std::optional<CaptureScreen> &screen,
                         const TrovTimeline &timeline) override;

    // The screen that the rectangle overlaps most (the earlier one on equal
    // areas), with the overlapping part relative to it.
    static std::optional<TargetDisplay> targetDisplay(const QList<CaptureScreen> &displays, const QRectF &rect);
    // Opens the desktop's settings for the screen-reading permission.
    static void openScreenCaptureSettings();

    QList<WindowController *> controllers; // owned; in the order shown
    NotificationCenter::Token screenChangeObserver;
    std::unique_ptr<HotKey> cancelKey; // Escape, exactly while windows are open
    bool didRequestScreenRecordingThisSession = false;

    void closeSelectionWindows();

private:
    void presentSelection();
    void presentSelectionWindow(const std::optional<CaptureScreen> &screen, bool onMainScreen, const QRect &frame,
                                const QImage &backdrop);
    WindowController *makeSelectionController(const std::optional<CaptureScreen> &screen, const QRect &frame,
                                              const QImage &backdrop);
    void reportSelectionSetupError(const Error &error);
    void removeCancelTriggers();
    void displayChangeCancel();
    // Raises the windows and gives the main screen's the keyboard; asks
    // again (a few times) while the window manager has not given it yet.
    void activate(int attemptsLeft = 20);
    void captureRegion(const std::optional<CaptureScreen> &screen, const TrovTimeline &timeline,
                       const QRectF &rect);
    void deliverCapture(const Result<QImage, CaptureScreenError> &result, const TrovTimeline &timeline);
    void reportError(const CaptureScreenError &error);
    void clearActiveAction();

    std::weak_ptr<ScreenshotUtilityDelegate> m_delegate;
    QPointer<WindowController> m_keyController; // the window on the main screen
    QMap<QString, QImage> m_grabs; // the frozen screens of the current run, by screen name
};

} // namespace vtt
