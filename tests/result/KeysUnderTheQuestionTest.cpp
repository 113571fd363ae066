// The result window with its real tabs and delete question in an active
// window: while the question is up, no tab's window-wide key monitor acts on
// the keys that reach the window; once it goes, they are the tab's again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QWindow>
#include <functional>

#include "ResultWindowTestSupport.h"
#include "library/RemoveTrovConfirmationView.h"
#include "result/tabs/TrovEmptyResultViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "support/WaitUntil.h"
#include "ui/TCXTabsControl.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ContainerTabItemType;
using Type = TrovOutputFormatV2::FormatType;

namespace {

class KeysUnderTheQuestion : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCarrier();
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        parts.data = [] { return std::make_unique<RecordingTab>(); };
        parts.origin = [this] {
            auto tab = std::make_unique<TrovOriginResultViewController>(images);
            origin = tab.get();
            return tab;
        };
        parts.empty = [this] {
            ResultTabServices services;
            services.images = images;
            auto tab = std::make_unique<TrovEmptyResultViewController>(nullptr, services);
            empty = tab.get();
            return tab;
        };
        parts.removeTrovConfirmation = [] { return std::make_unique<RemoveTrovConfirmationView>(); };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        container->setActionCompletion([this](const TrovResultAction &action) { actions.append(action); });
        QWidget *window = container->view();
        ocr = dynamic_cast<TrovOCRResultViewController *>(container->controllerForTab(Kind::result));
        ASSERT_NE(ocr, nullptr);
        window->resize(800, 700);
        window->show();
        window->activateWindow();
        // Activation is up to the window system and may take a while. Without it the application
        // has no focus widget, and the keyboard checks would fail for the wrong reason.
        ASSERT_TRUE(waitUntil([window] { return window->isActiveWindow(); }));
    }
    void TearDown() override
    {
        // The container goes while the action list is still alive: its completion appends to that
        // list, which is declared later and would otherwise be destroyed first.
        container.reset();
        resetCarrier();
    }

    // Finds the tab by kind because its index depends on the item shown, then lets delayed work
    // and image requests finish so that they cannot alter a later snapshot. A failed assertion
    // leaves only this helper, not the test that called it.
    void select(Kind kind)
    {
        for (qsizetype i = 0; i < container->tabItems().size(); ++i)
            if (container->tabItems().at(i)->type == kind)
                container->tabsControl()->selectItemAtIndex(i, true);
        ASSERT_EQ(container->selectedTabKind(), std::optional(kind));
        time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
        while (!images->requests.isEmpty())
            images->answer(true);
    }
    // A key as the window system hands it to the result window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent to the native window rather than to a widget, so the key takes the normal route
        // through focus and window-wide handlers. The handle exists because SetUp has shown the
        // window.
        QTest::keyClick(container->view()->windowHandle(), key, modifiers);
    }
    // What a key of a tab's monitor would change.
    struct State {
        // A count is enough, since the window only ever appends actions to the list.
        qsizetype actions;
        std::optional<qsizetype> tab;
        QList<Type> preferred;
        bool operator==(const State &) const = default;
    };
    State state() const
    {
        QList<Type> preferred;
        // Read from the shared carrier, where a changed format choice would be seen even if it
        // reported no action.
        for (const Kind kind : {Kind::result, Kind::data, Kind::origin})
            preferred << ContainerTabsCarrier::shared().preferredFormat(kind).type;
        return {actions.size(), container->tabsControl()->selectedButtonIndex(), preferred};
    }
    bool questionHasTheKeyboard() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return container->confirmView() && focus && container->confirmView()->isAncestorOf(focus);
    }

    ScopedManualClock time;
    std::shared_ptr<FakeImageLoader> images = std::make_shared<FakeImageLoader>();
    std::unique_ptr<TrovContainerResultViewController> container;
    TrovOCRResultViewController *ocr = nullptr;
    TrovOriginResultViewController *origin = nullptr;
    TrovEmptyResultViewController *empty = nullptr;
    QList<TrovResultAction> actions;
};

struct MonitorCase {
    const char *name;
    ItemKind item;
    Kind tab;
    // Makes the tab start its monitor, as a click on a copy button does.
    std::function<void()> start;
};

} // namespace

TEST_F(KeysUnderTheQuestion, NoTabsMonitorActsWhileTheQuestionIsUp)
{
    // The callbacks capture the fixture and read its tab pointers when called, so a factory may
    // fill them in after this table is built.
    const MonitorCase cases[] = {
        {"the OCR tab's picture copied", ItemKind::formula, Kind::result,
         [this] { ocr->copyRenderedButton()->click(); }},
        {"the OCR tab's TSV copied", ItemKind::table, Kind::result,
         [this] { ocr->copyTSVButton()->click(); }},
        {"the Original tab's picture copied", ItemKind::formula, Kind::origin,
         [this] { origin->copyOriginButton()->click(); }},
        {"the empty item's picture copied", ItemKind::empty, Kind::origin,
         [this] { empty->copyOriginButton()->click(); }},
    };
    for (const MonitorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The closing Down of the previous row may have changed a preferred format, so each row
        // begins from a reset carrier.
        resetCarrier();
        presentFully(*container, time.clock, c.item, makeItem(c.item));
        select(c.tab);
        // The monitor has to be running before the question appears; otherwise the unchanged state
        // below would prove nothing.
        c.start();
        // Delete through the window asks the question, which takes the keyboard.
        press(Qt::Key_Backspace);
        ASSERT_TRUE(container->isAsking());
        ASSERT_TRUE(questionHasTheKeyboard());

        // Taken once the question is up, so actions caused by the copy and by Backspace are
        // already counted.
        const State asked = state();
        // Compared after each key, because a Down undone by the following Up would go unnoticed in
        // a single check at the end.
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
            press(key);
            const std::string name = QKeySequence(key).toString().toStdString();
            EXPECT_EQ(state(), asked) << name << ": nothing copied, no tab changed";
            EXPECT_TRUE(questionHasTheKeyboard()) << name;
            EXPECT_TRUE(container->isAsking());
        }

        // Escape answers it as its close button does; the keys are the tab's again.
        press(Qt::Key_Escape);
        // Deferred deletions are delivered explicitly, so a question view awaiting one is gone
        // before the next key is sent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(container->isAsking());
        press(Qt::Key_Down);
        // The counterpart of the loop: the same key now has to change something, which shows that
        // the earlier silence came from the question and not from an idle monitor.
        EXPECT_NE(state(), asked) << "the tab's monitor was running";
    }
}
