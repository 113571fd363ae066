// The main window's navigation bar with stand-in screens: states and their
// controls, the debounced search on a manual clock, the new-items dot,
// hover images, the delete confirmations and the requests it hands on.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "library/RemoveTrovConfirmationView.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "result/TrovNavigationViewController.h"
#include "store/TrovRemoteDataSource.h"
#include "ui/ButtonImages.h"
#include "ui/SearchField.h"
#include "ui/SettingsControls.h"

using namespace vtt;
using BarCase = NavigationAction::Case;
using State = TrovNavigationState;

namespace {

// The id is what later checks compare, so a test gives each item its own. `.value()` takes for
// granted that a dictionary with just `id` and `text` is enough to make an item.
Trov barItem(const QString &id)
{
    return Trov::initFromDictionary(QJsonObject{{"id", id}, {"text", "x"}}).value();
}

// The identifier is fixed, so two errors made here differ in type and message alone. The usage
// notice test builds on that when it changes one of the two and keeps the other.
VantrelApiError apiError(VantrelApiError::ErrorType type, std::optional<QString> message)
{
    return VantrelApiError(QStringLiteral("id"), std::move(message), type);
}

// Keeps the delegate it is given, so a test can call the bar through it just as a list screen
// would, for example to ask for a delete confirmation.
struct FakeList final : ViewController, TrovListScreen {
    void setDelegate(TrovListViewControllerDelegate *d) override { delegate = d; }
    TrovListViewControllerDelegate *delegate = nullptr;
};

// Queries are appended in order and not merged, so a search run twice shows up as two entries.
// Resets are counted, because one already happens while the bar loads.
struct FakeSearch final : ViewController, TrovSearchListScreen {
    void setDelegate(TrovSearchListViewControllerDelegate *d) override { delegate = d; }
    void search(const QString &query) override { searches << query; }
    void resetSearch() override { ++resets; }
    TrovSearchListViewControllerDelegate *delegate = nullptr;
    QStringList searches;
    int resets = 0;
};

// Starts in Markdown so that a switch to LaTeX is visible as a change. The mode is stored as set
// and read back, while the other calls leave just a count behind.
struct FakeEditor final : ViewController, TrovCreatorScreen {
    void setDelegate(TrovEditorViewControllerDelegate *d) override { delegate = d; }
    WebRenderingMode renderingMode() const override { return mode; }
    void setRenderingMode(WebRenderingMode m) override { mode = m; }
    void applyRenderingMode() override { ++applied; }
    void dropCurrentTrov() override { ++dropped; }
    void clearEditor() override { ++cleared; }
    void clearEditorUndoably() override { ++clearedUndoably; }
    TrovEditorViewControllerDelegate *delegate = nullptr;
    WebRenderingMode mode = WebRenderingMode::markdown;
    // The two kinds of clearing have separate counters, so a test can tell which one the clear
    // button asked for.
    int applied = 0, dropped = 0, cleared = 0, clearedUndoably = 0;
};

// Counts the resets the bar asks for; whether a conversion has finished plays no part here.
struct FakePDFConversion final : ViewController, PDFConversionScreen {
    void setDelegate(PDFConversionViewControllerDelegate *d) override { delegate = d; }
    void resetIfFinished() override { ++resets; }
    PDFConversionViewControllerDelegate *delegate = nullptr;
    int resets = 0;
};

// The bar owns the screens its factories return. `list`, `search`, `editor` and `pdf` are borrowed
// pointers filled in when those factories run, so they may be used only while `bar` exists.
class NavigationBarTest : public ::testing::Test {
protected:
    // Defaults are reset and the notice scenes registered before the bar is built, so that no
    // setting from an earlier test reaches it and the usage notices can be made when a state calls
    // for them.
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        UsageLimitNotices::registerScenes();
        NavigationBarParts parts;
        // The raw pointer is noted before ownership moves to the caller; moving a unique_ptr does
        // not move the object, so the pointer stays good. If a factory ran twice, it would point
        // at the newer screen.
        parts.list = [this] { auto s = std::make_unique<FakeList>(); list = s.get(); return s; };
        parts.searchList = [this] { auto s = std::make_unique<FakeSearch>(); search = s.get(); return s; };
        parts.editor = [this] { auto s = std::make_unique<FakeEditor>(); editor = s.get(); return s; };
        parts.removeTrovConfirmation = [] { return std::make_unique<RemoveTrovConfirmationView>(); };
        parts.removeAllTrovsConfirmation = [] { return std::make_unique<RemoveAllTrovsConfirmationView>(); };
        parts.pdfConversion = [this] { auto s = std::make_unique<FakePDFConversion>(); pdf = s.get(); return s; };
        // An empty pointer is a legal answer from a factory: the bar then puts a notice in place
        // of the screen. Tests that use the `pdfList` state therefore run with that notice
        // embedded.
        parts.pdfList = [] { return std::unique_ptr<ViewController>(); }; // not built yet
        bar = std::make_unique<TrovNavigationViewController>(std::move(parts));
        // Calling `view()` makes the bar build its view, and the fixed size gives the geometry
        // checks a known rectangle.
        bar->view()->resize(760, 560);
        // The handler is set last, so requests raised while the bar loads are not recorded and
        // each test starts with an empty `actions`.
        bar->setActionCompletion([this](const NavigationAction &action) { actions.append(action); });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so `actions` would go before `bar`, although the
        // bar's handler writes to it. Dropping the bar here, before the scenes are removed, keeps
        // both in place while it shuts down.
        bar.reset();
        Storyboard::remove(QStringLiteral("Supplementary"));
    }

    // Leaves out what the requests carry but keeps their order, so a single comparison checks how
    // many were raised, which ones and in what sequence.
    QList<BarCase> kinds() const
    {
        QList<BarCase> list;
        for (const NavigationAction &action : actions)
            list << action.kind();
        return list;
    }
    // Sends one key press and release per character, so the field changes step by step as under a
    // user's hands, instead of once as with `setText`.
    void type(const QString &text) { QTest::keyClicks(bar->searchField(), text); }
    // Compares the name of the image and not its pixels, so a failure prints which image was
    // shown.
    QString image(QPushButton *button) const { return TrovNavigationViewController::imageNameOf(button); }

    // Declared before `bar`, so the manual clock is in force before the bar is made and outlasts
    // it. Time moves only when a test advances it.
    ScopedManualClock time;
    std::unique_ptr<TrovNavigationViewController> bar;
    QList<NavigationAction> actions;
    FakeList *list = nullptr;
    FakeSearch *search = nullptr;
    FakeEditor *editor = nullptr;
    FakePDFConversion *pdf = nullptr;
};

} // namespace

// No state is set here, so these are the values the bar gives itself on loading. The editor's view
// is expected to be loaded although the list is the screen on display.
TEST_F(NavigationBarTest, LoadingShowsTheHistoryListWithEveryScreenMadeOnceAndItsDelegateSet)
{
    EXPECT_EQ(bar->state().kind(), State::Case::list);
    EXPECT_EQ(bar->embeddedController(), list);
    EXPECT_EQ(list->delegate, bar.get());
    EXPECT_EQ(search->delegate, bar.get());
    EXPECT_EQ(editor->delegate, bar.get());
    EXPECT_TRUE(editor->isViewLoaded());
    EXPECT_EQ(image(bar->listButton()), "list_active_icon");
    EXPECT_TRUE(bar->searchField()->text().isEmpty());
    EXPECT_TRUE(bar->newTrovsNotificationView()->isHidden());
    EXPECT_EQ(bar->containerView()->width(), TrovNavigationViewController::kContainerWidth);
}

TEST_F(NavigationBarTest, ABurstOfTypingIsSearchedOnceHalfASecondAfterTheLastKey)
{
    // The keys fall at 0, 0.3 and 0.6 seconds. Each one starts the half second afresh, so the
    // search is due at 1.1 and not at 0.5.
    type("a");
    time.clock.advance(0.3);
    type("b");
    time.clock.advance(0.3);
    type("c");
    // Now at 1.09 seconds, 0.49 after the last key: still nothing. The next step of 0.02 reaches
    // 1.11 and passes the due time.
    time.clock.advance(0.49);
    EXPECT_TRUE(actions.isEmpty());
    time.clock.advance(0.02);
    ASSERT_EQ(kinds(), QList<BarCase>{BarCase::openSearchList});
    EXPECT_EQ(actions.first().query(), "abc");
    // Ten times the delay goes by without a second request, so the timer fires once and does not
    // repeat.
    time.clock.advance(5);
    EXPECT_EQ(actions.size(), 1);

    // Return searches at once and drops the pending search.
    actions.clear();
    // The field still holds "abc" from before, which is why the query below is "abcd".
    type("d");
    EXPECT_TRUE(bar->isSearchPending());
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    ASSERT_EQ(kinds(), QList<BarCase>{BarCase::openSearchList});
    EXPECT_EQ(actions.first().query(), "abcd");
    // One second is twice the delay, so a search left pending after Return would appear here as a
    // second request.
    time.clock.advance(1);
    EXPECT_EQ(actions.size(), 1);
    EXPECT_FALSE(bar->isSearchPending());
}

TEST_F(NavigationBarTest, EmptyingTheFieldGoesBackToTheListAndNothingStaysPending)
{
    type("x");
    // The field is empty again, and the request for the list comes without the clock being moved:
    // emptying does not wait for the delay.
    QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(kinds(), QList<BarCase>{BarCase::openList});
    EXPECT_EQ(search->resets, 2); // once at load, once now
    EXPECT_TRUE(bar->searchField()->text().isEmpty());
    EXPECT_FALSE(bar->isSearchPending());
    // Runs past the time when the search for "x" would have been due; the count staying at 1 shows
    // that it was dropped and not merely late.
    time.clock.advance(1);
    EXPECT_EQ(actions.size(), 1);

    // Return on an empty field does nothing.
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(actions.size(), 1);
}

TEST_F(NavigationBarTest, TheListButtonSearchesAgainForTextLeftInTheField)
{
    // With nothing in the field the button asks for the plain list. The search state below then
    // fills in "kernel", and the PDF state hides the field without emptying it, so the next click
    // finds that text.
    bar->listButton()->click();
    EXPECT_EQ(kinds(), QList<BarCase>{BarCase::openList});
    bar->setNavigationState(State::searchList("kernel"));
    bar->setNavigationState(State::pdfList());
    // Changing the state can itself raise requests, so the list is emptied to make sure that
    // `first()` below is the click's own.
    actions.clear();
    bar->listButton()->click();
    ASSERT_EQ(kinds(), QList<BarCase>{BarCase::openSearchList});
    EXPECT_EQ(actions.first().query(), "kernel");
}

TEST_F(NavigationBarTest, EachStateSetsItsControls)
{
    // One row gives a state and what the controls must look like in it. The values are matched by
    // position, so a new field has to be added at the same place in each row.
    struct Row {
        State state;
        bool segmented, openWeb, deleteAllShown, deleteAllEnabled, search, pdfButtons, more;
        const char *editorImage, *listImage, *shotImage, *pdfImage;
    };
    const VantrelApiError limit = apiError(VantrelApiError::ErrorType::tooManyRequestsDay, QStringLiteral("slow"));
    // The rows are applied to one bar in this order, so each state must also undo what the row
    // before it set. The count of resets at the end depends on the table: one at load plus the six
    // rows other than `pdfConversion` make 7, and a further such row raises it by one.
    const Row rows[] = {
        {State::editor(), true, false, false, true, false, false, true, "type_trov_icon_active", "list_icon",
         "take_scrennshot_icon", "pdf_conversion_icon"},
        {State::searchList("q"), false, true, true, false, true, false, true, "type_trov_icon", "list_active_icon",
         "take_scrennshot_icon", "pdf_conversion_icon"},
        {State::rateLimitWarning(limit), false, true, false, false, false, false, true, "type_trov_icon", "list_icon",
         "take_scrennshot_active_icon", "pdf_conversion_icon"},
        {State::list(), false, true, true, true, true, false, true, "type_trov_icon", "list_active_icon",
         "take_scrennshot_icon", "pdf_conversion_icon"},
        {State::pdfConversion(), false, false, false, false, false, true, false, "type_trov_icon", "list_icon",
         "take_scrennshot_icon", "pdf_conversion_icon"},
        {State::pdfList(), false, false, false, false, false, true, false, "type_trov_icon", "list_icon",
         "take_scrennshot_icon", "pdf_conversion_active_icon"},
        {State::editorMarkdown(std::nullopt), true, false, false, false, false, false, true, "type_trov_icon_active",
         "list_icon", "take_scrennshot_icon", "pdf_conversion_icon"},
    };
    for (const Row &row : rows) {
        // Adds the number of the state to any failure message in this pass, since the checks are
        // the same lines for each row.
        SCOPED_TRACE(int(row.state.kind()));
        bar->setNavigationState(row.state);
        // `isHidden` tells whether the control itself was hidden. `isVisible` would be false for
        // them all, because the bar's view is never shown in this test.
        EXPECT_EQ(!bar->editorRenderingModeSegmentedControl()->isHidden(), row.segmented);
        EXPECT_EQ(!bar->clearEditorButton()->isHidden(), row.segmented);
        EXPECT_EQ(!bar->openTrovWebButton()->isHidden(), row.openWeb);
        EXPECT_EQ(!bar->deleteAllButton()->isHidden(), row.deleteAllShown);
        // Checked apart from being shown, as the two do not go together: in the editor row the
        // button is hidden yet enabled, in the rate limit row it is shown but disabled.
        EXPECT_EQ(bar->deleteAllButton()->isEnabled(), row.deleteAllEnabled);
        EXPECT_EQ(!bar->searchField()->isHidden(), row.search);
        EXPECT_EQ(!bar->closePDFTabButton()->isHidden(), row.pdfButtons);
        EXPECT_EQ(!bar->moreForPDFTabButton()->isHidden(), row.pdfButtons);
        EXPECT_EQ(!bar->moreButton()->isHidden(), row.more);
        EXPECT_EQ(image(bar->editorButton()), row.editorImage);
        EXPECT_EQ(image(bar->listButton()), row.listImage);
        EXPECT_EQ(image(bar->takeScreenshotButton()), row.shotImage);
        EXPECT_EQ(image(bar->pdfButton()), row.pdfImage);
        // The upload button has no column in the table because its image is the same in each of
        // these states.
        EXPECT_EQ(image(bar->uploadImageButton()), "upload_image_icon");
    }
    // The PDF conversion screen is asked to reset whenever another state is
    // applied: at load (list) and for every row but its own.
    EXPECT_EQ(pdf->resets, 7);
}

TEST_F(NavigationBarTest, TheAttachButtonShowsExactlyWhileDetachedInEveryState)
{
    // The flag is switched on and off within each state, so the button must follow it both ways,
    // and the next state starts attached again.
    for (const State &state : {State::initial(), State::canvas(std::nullopt), State::list(), State::pdfList()}) {
        bar->setNavigationState(state);
        bar->setPopoverDetached(true);
        EXPECT_FALSE(bar->attachWindowButton()->isHidden());
        bar->setPopoverDetached(false);
        EXPECT_TRUE(bar->attachWindowButton()->isHidden());
    }
    bar->setPopoverDetached(true);
    bar->attachWindowButton()->click();
    // Looks at the last request only, since the state changes above may have raised others.
    EXPECT_EQ(kinds().last(), BarCase::attachWindow);
}

TEST_F(NavigationBarTest, TheSearchStateSearchesOnceAndPutsItsQueryIntoTheField)
{
    bar->setNavigationState(State::searchList("integral"));
    EXPECT_EQ(bar->embeddedController(), search);
    EXPECT_EQ(search->searches, QStringList{"integral"});
    EXPECT_EQ(bar->searchField()->text(), "integral");
    // The state equals the current one, so it is not applied a second time and the list of
    // searches stays at one entry.
    bar->setNavigationState(State::searchList("integral"));
    EXPECT_EQ(search->searches, QStringList{"integral"});
    // Queries are compared with regard to case, so a capital letter makes a different state and a
    // new search.
    bar->setNavigationState(State::searchList("Integral"));
    EXPECT_EQ(search->searches, (QStringList{"integral", "Integral"}));

    // Back to the list: the field is emptied, the search reset, and the
    // request raised on the way is the list the bar is applying.
    actions.clear();
    bar->setNavigationState(State::list());
    EXPECT_EQ(bar->embeddedController(), list);
    EXPECT_TRUE(bar->searchField()->text().isEmpty());
    EXPECT_EQ(kinds(), QList<BarCase>{BarCase::openList});
}

TEST_F(NavigationBarTest, TheEditorStatesSetTheModeDropTheItemAndSelectTheSegment)
{
    bar->setNavigationState(State::editorLatex(std::nullopt));
    EXPECT_EQ(bar->embeddedController(), editor);
    EXPECT_EQ(editor->mode, WebRenderingMode::latex);
    EXPECT_EQ(editor->applied, 1);
    // The drop count is followed through the test: 1 here, still 1 after `editor`, 2 after the
    // click on the switch, 3 after the LaTeX state that brings an item of its own.
    EXPECT_EQ(editor->dropped, 1);
    EXPECT_EQ(bar->editorRenderingModeSegmentedControl()->selectedSegment(), 1);
    // Equal state: nothing again.
    bar->setNavigationState(State::editorLatex(std::nullopt));
    EXPECT_EQ(editor->applied, 1);
    // `editor` keeps mode and segment.
    bar->setNavigationState(State::editor());
    EXPECT_EQ(editor->mode, WebRenderingMode::latex);
    EXPECT_EQ(bar->editorRenderingModeSegmentedControl()->selectedSegment(), 1);
    // The switch: segment 0 is Markdown, and the barItem is dropped.
    bar->editorRenderingModeSegmentedControl()->click(0);
    EXPECT_EQ(editor->mode, WebRenderingMode::markdown);
    EXPECT_EQ(editor->dropped, 2);
    // A state that carries an item also has the editor drop the one it held.
    bar->setNavigationState(State::editorLatex(barItem("t1")));
    EXPECT_EQ(editor->dropped, 3);

    // Nothing has been typed yet, and `click()` does nothing on a disabled button, so it is
    // enabled by hand.
    bar->clearEditorButton()->setEnabled(true);
    bar->clearEditorButton()->click();
    EXPECT_EQ(editor->clearedUndoably, 1);
    EXPECT_EQ(editor->cleared, 0);
    // The editor reports its text through the delegate, and the clear button follows: enabled
    // while there is text, disabled once it is empty.
    editor->delegate->didChangeText("x");
    EXPECT_TRUE(bar->clearEditorButton()->isEnabled());
    editor->delegate->didChangeText("");
    EXPECT_FALSE(bar->clearEditorButton()->isEnabled());
    editor->delegate->didCreate(barItem("new"));
    ASSERT_EQ(kinds().last(), BarCase::create);
    EXPECT_EQ(actions.last().trov()->id, "new");
}

// As drawn: the chosen mode is a filled segment, the other one white, and the
// clear button stands apart from the switch without a segment's frame.
TEST_F(NavigationBarTest, TheModeSwitchFillsItsChosenSegmentAndTheClearButtonStandsApart)
{
    // Showing the view makes Qt lay out its children; the positions and colours read below depend
    // on that.
    bar->view()->show();
    bar->setNavigationState(State::editorLatex(std::nullopt));
    bar->clearEditorButton()->setEnabled(true);
    SegmentedControl *modes = bar->editorRenderingModeSegmentedControl();
    QList<QAbstractButton *> segments = modes->findChildren<QAbstractButton *>();
    // `findChildren` follows the object tree and not the screen, so the segments are sorted from
    // left to right: index 0 is Markdown and index 1 LaTeX, the chosen one.
    std::sort(segments.begin(), segments.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    ASSERT_EQ(segments.size(), 2);
    const QImage picture = bar->view()->grab().toImage();
    // Turns a point inside a widget into a point in the picture of the whole view. One unit of the
    // view is taken as one pixel of the picture, so a device pixel ratio of 1 is assumed.
    const auto colourIn = [&](QWidget *widget, QPoint offset) {
        return picture.pixelColor(widget->mapTo(bar->view(), offset));
    };
    // Beside the label, inside the segment's frame.
    const QColor chosen = colourIn(segments[1], QPoint(6, segments[1]->height() / 2));
    const QColor other = colourIn(segments[0], QPoint(6, segments[0]->height() / 2));
    // Little red and much blue describe a strong blue without tying the test to one exact shade;
    // the lightness limit of 240 out of 255 does the same for white.
    EXPECT_LT(chosen.red(), 60) << chosen.name().toStdString();
    EXPECT_GT(chosen.blue(), 200) << chosen.name().toStdString();
    EXPECT_GT(other.lightness(), 240) << other.name().toStdString();

    QPushButton *clear = bar->clearEditorButton();
    const QRect switchFrame(modes->mapTo(bar->view(), QPoint(0, 0)), modes->size());
    const QRect clearFrame(clear->mapTo(bar->view(), QPoint(0, 0)), clear->size());
    // `right()` is the last column inside the frame. If the switch ends at column 199 and the
    // button starts at 209, the difference is 10 and nine columns lie free between them.
    EXPECT_GE(clearFrame.left() - switchFrame.right(), 10);
    // No frame or bezel: its corners are the bar's white.
    for (const QPoint corner : {QPoint(1, 1), QPoint(clear->width() - 2, clear->height() - 2)})
        EXPECT_GT(colourIn(clear, corner).lightness(), 245) << colourIn(clear, corner).name().toStdString();
}

TEST_F(NavigationBarTest, UsageNoticesAreMadeAnewAndTheirRequestsHandedOn)
{
    // The error has no message, so the notice falls back to its own text, "Unknown error".
    bar->setNavigationState(State::rateLimitWarning(apiError(VantrelApiError::ErrorType::tooManyRequestsMinute, {})));
    auto *rateLimit = dynamic_cast<RateLimitWarningViewController *>(bar->embeddedController());
    ASSERT_NE(rateLimit, nullptr);
    EXPECT_EQ(rateLimit->view()->parentWidget(), bar->containerView());
    EXPECT_EQ(rateLimit->messageLabel()->text(), "Unknown error");
    // Same error type, new message: the notice stays as it is.
    bar->setNavigationState(
        State::rateLimitWarning(apiError(VantrelApiError::ErrorType::tooManyRequestsMinute, QStringLiteral("Wait"))));
    // Two such states count as equal when their error types match, so the notice is neither
    // replaced nor given the new message.
    EXPECT_EQ(bar->embeddedController(), rateLimit);
    EXPECT_EQ(rateLimit->messageLabel()->text(), "Unknown error");
    bar->setNavigationState(
        State::rateLimitWarning(apiError(VantrelApiError::ErrorType::tooManyRequestsDay, QStringLiteral("Tomorrow"))));
    // Another error type brings a new notice, so the pointer is fetched again; the old one must
    // not be used any more.
    rateLimit = dynamic_cast<RateLimitWarningViewController *>(bar->embeddedController());
    ASSERT_NE(rateLimit, nullptr);
    EXPECT_EQ(rateLimit->messageLabel()->text(), "Tomorrow");
    rateLimit->onTerms();
    rateLimit->onCaontactUs();

    bar->setNavigationState(State::maxLimitPaywall(apiError(VantrelApiError::ErrorType::trovProMaxLimit, {})));
    auto *paywall = dynamic_cast<MaxPaywallViewControllerNonAppstore *>(bar->embeddedController());
    ASSERT_NE(paywall, nullptr);
    ASSERT_TRUE(paywall->error);
    EXPECT_EQ(paywall->error->type, VantrelApiError::ErrorType::trovProMaxLimit);
    paywall->onAction();
    // These three are called on the bar itself, as the paywall's delegate, and not through the
    // notice's own button.
    bar->maxPaywallDidSelectUpgrade();
    bar->maxPaywallDidSelectOrgExtraUsage();
    bar->maxPaywallDidSelectInviteFriends();
    // Six calls, six requests in the same order. The list was never cleared, so this also shows
    // that applying the notice states raised nothing by themselves.
    EXPECT_EQ(kinds(), (QList<BarCase>{BarCase::openTerms, BarCase::openFeedback, BarCase::enableProExtraUsage,
                                    BarCase::upgradeAccount, BarCase::enableOrgExtraUsage, BarCase::inviteFriends}));

    // Leaving the notice states drops the notice.
    QPointer<QObject> shown = paywall;
    bar->setNavigationState(State::list());
    // The notice is deleted through a posted event, and no event loop runs here to deliver it.
    // Without this line the guarded pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

TEST_F(NavigationBarTest, AScreenNotBuiltYetShowsANoticeInItsPlace)
{
    bar->setNavigationState(State::pdfList());
    ViewController *shown = bar->embeddedController();
    ASSERT_NE(shown, nullptr);
    // The label is looked up by its object name, so renaming it in the bar breaks this test.
    auto *label = shown->view()->findChild<QLabel *>(QStringLiteral("unavailableLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "The PDF list is not available yet.");
    EXPECT_EQ(shown->view()->parentWidget(), bar->containerView());
}

TEST_F(NavigationBarTest, EveryCommandIsRaisedAndDroppedWithoutAHandler)
{
    // The clicks follow the order of the list expected below. Some of these buttons are hidden in
    // the list state, but `click()` asks only whether a button is enabled.
    bar->takeScreenshotButton()->click();
    bar->uploadImageButton()->click();
    bar->editorButton()->click();
    bar->canvasButton()->click();
    bar->pdfButton()->click();
    bar->openTrovWebButton()->click();
    bar->closePDFTabButton()->click();
    EXPECT_EQ(kinds(), (QList<BarCase>{BarCase::takeScreenshot, BarCase::uploadImage, BarCase::openEditor, BarCase::openCanvas,
                                    BarCase::pdfList, BarCase::openTrovWebHome, BarCase::closePDFTab}));
    // Index 3 is the canvas request: opened from its button, it carries no item.
    EXPECT_FALSE(actions.at(3).trov());
    // A request changes no state by itself.
    EXPECT_EQ(bar->state().kind(), State::Case::list);

    bar->setActionCompletion({});
    bar->takeScreenshotButton()->click();
    bar->menuDidClick(bar->moreButton()); // no menu: nothing
    bar->menuDidClick(bar.get());          // not a button: nothing
    // Still the 7 requests from above, so the click without a handler and the two menu calls added
    // none.
    EXPECT_EQ(actions.size(), 7);
}

TEST_F(NavigationBarTest, TheNewItemsDotFollowsTheUnpresentedCountAndGoesOutOnTheList)
{
    bar->view()->show();
    bar->setNavigationState(State::editor());
    UserDefaults &defaults = UserDefaults::standard();
    // Before the first sync: hidden whatever the count.
    ApplicationController::setNewUnpresentedTrovsCount(3);
    EXPECT_TRUE(bar->newTrovsNotificationView()->isHidden());
    // The first sync is now marked as done, and the same count is set again, so the flag is the
    // only thing that differs from the check above.
    defaults.setBool(QString(DefaultsKey::firstTrovsSycningDoneKey), true);
    ApplicationController::setNewUnpresentedTrovsCount(3);
    EXPECT_FALSE(bar->newTrovsNotificationView()->isHidden());
    // New items while the editor is shown keep it lit.
    NotificationCenter::defaultCenter().post(TrovRemoteDataSource::didGetNewTrovsNotificationName);
    EXPECT_FALSE(bar->newTrovsNotificationView()->isHidden());
    // Showing the list resets the count.
    bar->setNavigationState(State::list());
    // Going to the list changes the stored count and not just the dot, so the 3 items count as
    // presented from now on.
    EXPECT_EQ(defaults.integer(QString(DefaultsKey::newUnpresentedTrovsKey)), 0);
    EXPECT_TRUE(bar->newTrovsNotificationView()->isHidden());
    // New items while the list is on screen are reset at once.
    defaults.setInteger(QString(DefaultsKey::newUnpresentedTrovsKey), 2);
    NotificationCenter::defaultCenter().post(TrovRemoteDataSource::didGetNewTrovsNotificationName);
    // Read straight after the post, with no events processed in between, so the bar must have put
    // the 2 back to 0 while the notification was being delivered.
    EXPECT_EQ(defaults.integer(QString(DefaultsKey::newUnpresentedTrovsKey)), 0);
}

TEST_F(NavigationBarTest, HoverSwapsImagesAndLeavingRestoresTheStatesImage)
{
    // Hovering is reported to the bar as a dictionary naming the button, so the tests can call the
    // handlers directly without moving a pointer.
    const auto info = [](const char *name) { return buttonTrackingUserInfo(QString::fromLatin1(name)); };
    bar->mouseEntered(info("listButtonName"));
    EXPECT_EQ(image(bar->listButton()), "list_hover_icon");
    bar->mouseExited(info("listButtonName"));
    EXPECT_EQ(image(bar->listButton()), "list_active_icon");
    bar->setNavigationState(State::editor());
    // Leaving without having entered is harmless: the image is chosen from the state at that
    // moment, here the editor, and not from one remembered on entering.
    bar->mouseExited(info("listButtonName"));
    EXPECT_EQ(image(bar->listButton()), "list_icon");
    bar->setNavigationState(State::editorLatex(std::nullopt));
    bar->mouseEntered(info("editorButtonName"));
    bar->mouseExited(info("editorButtonName"));
    // The LaTeX state counts as an editor state, so leaving brings back the active image and not
    // the plain one.
    EXPECT_EQ(image(bar->editorButton()), "type_trov_icon_active");
    bar->setNavigationState(State::rateLimitWarning(apiError(VantrelApiError::ErrorType::tooManyRequestsDay, {})));
    bar->mouseExited(info("takeScreenshotButtonName"));
    EXPECT_EQ(image(bar->takeScreenshotButton()), "take_scrennshot_active_icon");

    // The disabled delete-all button keeps its image on entering.
    bar->setNavigationState(State::searchList("q"));
    const QString before = image(bar->deleteAllButton());
    bar->mouseEntered(info("deleteAllButtonName"));
    EXPECT_EQ(image(bar->deleteAllButton()), before);
    // Unlike entering, leaving sets the image even while the button is disabled.
    bar->mouseExited(info("deleteAllButtonName"));
    EXPECT_EQ(image(bar->deleteAllButton()), "trash_icon");
    // Names of buttons the bar has not got change nothing.
    for (const char *name : {"syncButtonName", "openTrovWebCellButtonName", "removeTrovButtonName", "nonsense"})
        bar->mouseEntered(info(name));
    // An empty dictionary names no button at all and must be passed over as well.
    bar->mouseEntered({});
    EXPECT_EQ(image(bar->listButton()), "list_active_icon");
}

TEST_F(NavigationBarTest, DeletingOneItemGoesThroughOneOverlayAtATime)
{
    // The first request comes from the list and the second from the search screen, so the rule of
    // one overlay holds across screens and not just within one.
    list->delegate->showRemoveTrovConfirmation(barItem("a"));
    QPointer<QWidget> first = bar->confirmDeleteTrovView();
    search->delegate->showRemoveTrovConfirmation(barItem("b"));
    // Delivers the posted deletion of the first overlay, which would otherwise wait for an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    auto *overlay = dynamic_cast<RemoveTrovConfirmationView *>(bar->confirmDeleteTrovView());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), bar->view());
    // The overlay covers the whole view, buttons included, and not just the container that holds
    // the screens.
    EXPECT_EQ(overlay->geometry(), bar->view()->rect());
    EXPECT_EQ(overlay->trov->id, "b");

    // Confirming without a handler still closes this overlay; the one for deleting all items
    // behaves differently and stays open with an error.
    bar->setActionCompletion({});
    overlay->confirmButton()->click(); // closes even with no one to handle it
    EXPECT_EQ(bar->confirmDeleteTrovView(), nullptr);
    EXPECT_TRUE(actions.isEmpty());

    bar->setActionCompletion([this](const NavigationAction &action) { actions.append(action); });
    list->delegate->showRemoveTrovConfirmation(barItem("c"));
    static_cast<RemoveTrovConfirmationView *>(bar->confirmDeleteTrovView())->confirmButton()->click();
    ASSERT_EQ(kinds(), QList<BarCase>{BarCase::deleteTrov});
    EXPECT_EQ(actions.first().trov()->id, "c");
    EXPECT_EQ(bar->confirmDeleteTrovView(), nullptr);

    list->delegate->showRemoveTrovConfirmation(barItem("d"));
    static_cast<RemoveTrovConfirmationView *>(bar->confirmDeleteTrovView())->closeButton()->click();
    EXPECT_EQ(bar->confirmDeleteTrovView(), nullptr);
    // The one request is that for "c"; closing the overlay for "d" added none.
    EXPECT_EQ(actions.size(), 1);
}

TEST_F(NavigationBarTest, AFailedDeleteAllKeepsTheOverlayWithItsErrorUntilItSucceeds)
{
    bar->deleteAllButton()->click();
    auto *overlay = dynamic_cast<RemoveAllTrovsConfirmationView *>(bar->confirmDeleteAllTrovsView());
    ASSERT_NE(overlay, nullptr);
    overlay->confirmButton()->click();
    ASSERT_EQ(kinds(), QList<BarCase>{BarCase::deleteAll});
    // Both buttons are locked until the completion carried by the request is called, so a second
    // request cannot be started and the overlay cannot be closed in the meantime.
    EXPECT_FALSE(overlay->confirmButton()->isEnabled());
    EXPECT_FALSE(overlay->closeButton()->isEnabled());
    // The test plays the part of whoever carries out the request: an error here means failure,
    // `nullopt` further down means success.
    actions.first().deleteAllCompletion()(Error{QStringLiteral("test"), 1, QStringLiteral("refused"), {}});
    EXPECT_EQ(bar->confirmDeleteAllTrovsView(), overlay);
    EXPECT_EQ(overlay->errorLabel()->text(), RemoveAllTrovsConfirmationView::failureText);
    EXPECT_TRUE(overlay->confirmButton()->isEnabled());

    overlay->confirmButton()->click();
    // Trying again clears the old message before the new answer is known.
    EXPECT_TRUE(overlay->errorLabel()->text().isEmpty());
    // Answers the second request, which is why it takes the last action. Success removes the
    // overlay, so `overlay` must not be used until it is fetched again.
    actions.last().deleteAllCompletion()(std::nullopt);
    EXPECT_EQ(bar->confirmDeleteAllTrovsView(), nullptr);

    // With nobody to carry the request out, the overlay says so at once.
    bar->setActionCompletion({});
    bar->deleteAllButton()->click();
    overlay = dynamic_cast<RemoveAllTrovsConfirmationView *>(bar->confirmDeleteAllTrovsView());
    ASSERT_NE(overlay, nullptr);
    // With no handler nobody would ever call the completion and the buttons would stay locked, so
    // the overlay has to treat this as a failure itself.
    overlay->confirmButton()->click();
    EXPECT_EQ(overlay->errorLabel()->text(), RemoveAllTrovsConfirmationView::failureText);
    EXPECT_TRUE(overlay->confirmButton()->isEnabled());
}

TEST_F(NavigationBarTest, TheListsRequestsAreHandedOnUnchanged)
{
    // Calling an empty `std::function` throws, so the test stops here if the bar hands out none.
    ASSERT_TRUE(list->delegate->actionCompletion());
    list->delegate->actionCompletion()(NavigationAction::openTrov(barItem("o")));
    search->delegate->actionCompletion()(NavigationAction::openSearchedTrov(barItem("s")));
    // No PDF list screen exists in this fixture, so its request is given to the bar directly. The
    // path is merely a value to pass on; the handler only records it.
    bar->pdfListDidRequest(NavigationAction::openFolder(QUrl::fromLocalFile("/tmp")));
    EXPECT_EQ(kinds(), (QList<BarCase>{BarCase::openTrov, BarCase::openSearchedTrov, BarCase::openFolder}));
}
