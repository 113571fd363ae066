// While a window covers the screens for the capture, the application's
// other windows are out of its way: hidden (so neither above it nor holding
// its pointer, a modal alert included) and back once it is gone, unless
// they were closed meanwhile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <private/qguiapplication_p.h>

#include "platform/Alerts.h"
#include "platform/Popover.h"
#include "platform/ScreenOverlay.h"
#include "platform/ViewController.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace std::chrono_literals;

namespace {

class OverlayTestView final : public ViewController {
protected:
    QWidget *loadView() override
    {
        auto *label = new QLabel(QStringLiteral("content"));
        label->setFixedSize(300, 200);
        return label;
    }
};

// A window that covers the screens as the selection overlay does.
struct CoveringWindow {
    CoveringWindow() { ScreenOverlay::shared().cover(&widget); }
    QWidget widget;
};

} // namespace

TEST(ScreenOverlay, WindowsStepAsideWhileItIsUpAndComeBackUnlessClosedMeanwhile)
{
    struct Case {
        const char *name;
        bool shownBefore;
        // What the owner does while the overlay is up.
        std::function<void(QWidget &)> meanwhile;
        bool visibleAfter;
    };
    const Case cases[] = {
        {"shown before", true, [](QWidget &) {}, true},
        {"closed meanwhile", true, [](QWidget &window) { window.close(); }, false},
        {"hidden before", false, [](QWidget &) {}, false},
        {"shown meanwhile", false, [](QWidget &window) { window.show(); }, true},
        {"shown and closed meanwhile", false,
         [](QWidget &window) {
             window.show();
             QCoreApplication::processEvents();
             window.close();
         },
         false},
    };
    for (const Case &c : cases) {
        QWidget window;
        auto *aside = new ScreenOverlayAside(&window);
        if (c.shownBefore)
            window.show();
        {
            CoveringWindow overlay;
            overlay.widget.show();
            EXPECT_TRUE(ScreenOverlay::shared().isUp()) << c.name;
            c.meanwhile(window);
            QCoreApplication::processEvents();
            EXPECT_FALSE(window.isVisible()) << c.name << ": above the overlay";
            EXPECT_EQ(aside->isShown(), c.visibleAfter) << c.name;
            overlay.widget.hide();
        }
        EXPECT_FALSE(ScreenOverlay::shared().isUp());
        EXPECT_EQ(window.isVisible(), c.visibleAfter) << c.name;
    }
}

TEST(ScreenOverlay, APopoverStillCountsAsShownAndOneOpenedWhileItIsUpWaitsForItsEnd)
{
    OverlayTestView content;
    Popover popover;
    popover.setContentViewController(&content);
    popover.show(QRect(600, 0, 24, 24));
    int closes = 0;
    QObject::connect(&popover, &Popover::didClose, [&] { ++closes; });

    auto overlay = std::make_unique<CoveringWindow>();
    overlay->widget.show();
    EXPECT_FALSE(popover.window()->isVisible());
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(closes, 0);
    overlay.reset(); // the overlay ends with its window
    EXPECT_TRUE(popover.window()->isVisible());

    // Closed while the overlay is up: it stays closed.
    overlay = std::make_unique<CoveringWindow>();
    overlay->widget.show();
    popover.close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(popover.isShown());
    // Opened while it is up: it shows once the overlay is gone.
    popover.show(QRect(600, 0, 24, 24));
    EXPECT_TRUE(popover.isShown());
    EXPECT_FALSE(popover.window()->isVisible());
    overlay->widget.hide();
    EXPECT_TRUE(popover.window()->isVisible());
}

// A modal alert that is up when the capture starts must not hold the
// overlay's pointer (the desktop would take the drag nowhere): it is
// hidden, and still waits for its answer once the overlay is gone.
TEST(ScreenOverlay, AModalAlertLetsTheOverlayHaveThePointerAndStillWaitsForItsAnswer)
{
    CoveringWindow overlay;
    bool overlayBlocked = true;
    bool alertHidden = false;
    bool alertBack = false;
    QTimer::singleShot(0, [&] {
        overlay.widget.show();
        QCoreApplication::processEvents();
        overlayBlocked = QGuiApplicationPrivate::instance()->isWindowBlocked(overlay.widget.windowHandle());
        QMessageBox *box = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<QMessageBox *>(window))
                box = candidate;
        alertHidden = box && !box->isVisible();
        overlay.widget.hide();
        alertBack = box && box->isVisible();
        for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>())
            if (button->text() == QStringLiteral("No"))
                button->click(); // the answer, after the overlay
    });
    Alert alert;
    alert.messageText = QStringLiteral("Waiting");
    alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    // No responder: the real box, on the offscreen platform.
    const int answer = Alerts::runModal(alert);
    EXPECT_FALSE(overlayBlocked);
    EXPECT_TRUE(alertHidden);
    EXPECT_TRUE(alertBack);
    EXPECT_EQ(answer, 1);
}

namespace {

// A notification server as the notifier sees it: what it was given and
// withdrawn, and the server closing one (expired, or closed by the person).
struct OverlayTestNotifier final : UserNotifying {
    void deliver(const UserNotification &notification) override { delivered.push_back(notification); }
    void deliverConfirmed(const UserNotification &notification, Confirmation completion) override
    {
        delivered.push_back(notification);
        completion(quint32(delivered.size()));
    }
    void withdraw(quint32 id) override { withdrawn.push_back(id); }
    int addClosedObserver(ClosedObserver observer) override
    {
        closed = std::move(observer);
        return 1;
    }
    void removeClosedObserver(int) override { closed = nullptr; }
    std::vector<UserNotification> delivered;
    std::vector<quint32> withdrawn;
    ClosedObserver closed;
};

} // namespace

TEST(ScreenOverlay, AnOpenNotificationIsWithdrawnWhileItIsUpAndListedAgainQuietlyAfter)
{
    const auto notifier = std::make_shared<OverlayTestNotifier>();
    ScreenOverlayAsideNotification notice(notifier, UserNotification{QStringLiteral("No status area"), QStringLiteral("text")});
    notice.deliver();
    ASSERT_EQ(notice.openId(), std::optional<quint32>(1));

    {
        CoveringWindow overlay;
        overlay.widget.show();
        EXPECT_EQ(notifier->withdrawn, std::vector<quint32>{1});
        EXPECT_EQ(notifier->delivered.size(), 1u) << "given again while the overlay is up";
        overlay.widget.hide();
    }
    // Back, quiet: listed, no banner over the capture's result; it stays
    // through the next capture.
    ASSERT_EQ(notifier->delivered.size(), 2u);
    EXPECT_TRUE(notifier->delivered[1].quiet);
    EXPECT_EQ(notifier->delivered[1].body, QStringLiteral("text"));
    {
        CoveringWindow overlay;
        overlay.widget.show();
        overlay.widget.hide();
    }
    EXPECT_EQ(notifier->withdrawn.size(), 1u);
    EXPECT_EQ(notifier->delivered.size(), 2u);

    // One the person closed (or that expired) is neither withdrawn nor given again.
    ScreenOverlayAsideNotification closedByThePerson(notifier, UserNotification{QStringLiteral("Other"), {}});
    closedByThePerson.deliver();
    ASSERT_TRUE(closedByThePerson.openId().has_value());
    notifier->closed(*closedByThePerson.openId());
    EXPECT_FALSE(closedByThePerson.openId().has_value());
    {
        CoveringWindow overlay;
        overlay.widget.show();
        overlay.widget.hide();
    }
    EXPECT_EQ(notifier->withdrawn.size(), 1u);
    EXPECT_EQ(notifier->delivered.size(), 3u);
}
