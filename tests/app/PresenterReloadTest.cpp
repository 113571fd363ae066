// The signed-in presenter reopening the result window: the first opening
// in the result state, and any later one after the main screen's frame
// changed, has the result container present its item again from scratch;
// other openings keep what it shows.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

#include "SignedInFlowTestSupport.h"
#include "app/SignedInPresenter.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

using namespace vtt;

namespace {

// The offscreen platform's screen at another size for the test's
// lifetime, as a display whose resolution changed.
class ReloadScreenSize {
public:
    explicit ReloadScreenSize(QSize size)
    {
        m_before = configuration();
        QJsonObject changed = m_before;
        QJsonArray screens = changed.value("screens").toArray();
        QJsonObject first = screens.first().toObject();
        first["width"] = size.width();
        first["height"] = size.height();
        screens[0] = first;
        changed["screens"] = screens;
        apply(changed);
    }
    ~ReloadScreenSize() { apply(m_before); }

private:
    using Get = QJsonObject (*)(QPlatformNativeInterface *);
    using Set = void (*)(const QJsonObject &, QPlatformNativeInterface *);
    static QJsonObject configuration()
    {
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        auto get = reinterpret_cast<Get>(native->nativeResourceForIntegration("configuration"));
        return get ? get(native) : QJsonObject();
    }
    static void apply(const QJsonObject &configuration)
    {
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        if (auto set = reinterpret_cast<Set>(native->nativeResourceForIntegration("setConfiguration")))
            set(configuration, native);
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    QJsonObject m_before;
};

// A result container that records what the presenter asks of it.
class ReloadRecordingResult final : public ViewController, public ResultContainerInput {
public:
    QStringList calls;
    void setMainMenu(QMenu *) override {}
    void setActionCompletion(ResultActionCompletion) override {}
    void presentTrov(const Trov &trov, const std::optional<HistoryPosition> &, const TrovTimeline &) override
    {
        calls << "present " + trov.id;
    }
    void reloadCurrentTrov() override { calls << "reload"; }
    void updateTrov(const Trov &) override {}
    void updateDataFormats(const Trov &) override {}
    void setPopoverDetached(bool) override {}
};

struct ReloadFlowSide final : ContainerViewNavigationActionDelegate, TrovResultViewActionDelegate {
    QMenu menu;
    QMenu *mainMenu() const override { return const_cast<QMenu *>(&menu); }
    void handleNavigationAction(const NavigationAction &) override {}
    void handleResultAction(const TrovResultAction &) override {}
};

class PresenterReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        Storyboard::registry("Main").registerScene("TrovContainerResultWindowController", [this] {
            auto window = std::make_unique<WindowController>();
            auto content = std::make_unique<ReloadRecordingResult>();
            result = content.get();
            window->setContentViewController(std::move(content));
            return std::unique_ptr<QObject>(std::move(window));
        });
        presenter = std::make_unique<SignedInPresenter>(item);
        presenter->setContainerViewDelegate(side);
        presenter->setResultViewDelegate(side);
        ASSERT_TRUE(result);
    }
    void TearDown() override
    {
        presenter.reset();
        Storyboard::remove("Main");
    }
    // Closes the popover and opens it again as the status item's click does.
    void reopen()
    {
        presenter->closePopover();
        presenter->showPopoverForCurrentState();
    }

    ScopedManualClock time;
    StatusItem item;
    std::shared_ptr<ReloadFlowSide> side = std::make_shared<ReloadFlowSide>();
    std::unique_ptr<SignedInPresenter> presenter;
    ReloadRecordingResult *result = nullptr;
};

} // namespace

TEST_F(PresenterReload, TheFirstOpeningAndOnesAfterTheScreenChangedPresentTheItemAgain)
{
    const Trov trov = Trov::initFromDictionary(QJsonObject{{"id", "r1"}, {"text", "x"}}).value();
    presenter->showResult(trov, HistoryPosition{}, TrovTimeline(), false);
    ASSERT_EQ(result->calls, QStringList{"present r1"});
    ASSERT_EQ(presenter->state().kind, PresenterState::Case::result);

    // The first opening in the result state: the remembered frame was none.
    reopen();
    EXPECT_EQ(result->calls, (QStringList{"present r1", "reload"}));
    EXPECT_TRUE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->popover().contentViewController(), result);

    // The same screen: what it shows stays.
    result->calls.clear();
    reopen();
    EXPECT_TRUE(result->calls.isEmpty());

    // Another frame of the main screen: presented again, once.
    {
        const QRect before = QGuiApplication::primaryScreen()->geometry();
        ReloadScreenSize smaller(QSize(640, 480));
        ASSERT_NE(QGuiApplication::primaryScreen()->geometry(), before);
        reopen();
        EXPECT_EQ(result->calls, QStringList{"reload"});
        EXPECT_EQ(presenter->popover().contentViewController(), result);
        reopen();
        EXPECT_EQ(result->calls, QStringList{"reload"});
        presenter->closePopover();
    }
    // The frame went back while the popover was closed: one more reload.
    result->calls.clear();
    presenter->showPopoverForCurrentState();
    EXPECT_EQ(result->calls, QStringList{"reload"});
}

TEST_F(PresenterReload, AChangeSeenWhileTheListShowsIsNotCarriedOverToTheResult)
{
    const Trov trov = Trov::initFromDictionary(QJsonObject{{"id", "r2"}, {"text", "x"}}).value();
    presenter->showResult(trov, HistoryPosition{}, TrovTimeline(), false);
    reopen(); // the first opening
    presenter->closePopover();
    presenter->showPopover(TrovNavigationState::list(), true);
    ASSERT_EQ(presenter->state().kind, PresenterState::Case::navigation);

    ReloadScreenSize smaller(QSize(640, 480));
    // Opened on the list after the change: nothing for the result window ...
    result->calls.clear();
    reopen();
    EXPECT_TRUE(result->calls.isEmpty());
    // ... and the change is remembered, so the result's next opening keeps it.
    presenter->showResult(trov, HistoryPosition{}, TrovTimeline(), false);
    reopen();
    EXPECT_EQ(result->calls, QStringList{"present r2"});
}
