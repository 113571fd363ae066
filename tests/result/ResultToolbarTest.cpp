// The result window's toolbar and item controls: the history position and
// moves, delete with its confirmation, back to the list, the thumbs and
// their looks, hover, the banner and the remaining items, the controls per
// mode, editor mode through a stand-in editor, and changed stored items.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "ResultWindowTestSupport.h"
#include "contracts/NavigationScreens.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "session/SessionFakes.h"
#include "store/TrovsObserver.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ContainerTabItemType;
using Case = TrovResultAction::Case;

namespace {

// The item editor as the container sees it, recording what it is asked.
class StandInEditor final : public ViewController, public TrovEditorScreen {
public:
    // One list for all calls, so a test can check their order as well as their number.
    QStringList calls;
    // Tests call this to play the editor's side, for example to report a saved item with
    // didUpdate.
    TrovEditorViewControllerDelegate *delegate = nullptr;
    void setDelegate(TrovEditorViewControllerDelegate *d) override { delegate = d; }
    void loadTrov(const Trov &trov, bool markdown, double) override
    {
        // Gives lines such as "load e1 latex". The last argument is left out of the record.
        calls << QStringLiteral("load %1 %2").arg(trov.id, markdown ? QStringLiteral("markdown") : QStringLiteral("latex"));
    }
    void clearEditor() override { calls << QStringLiteral("clear"); }
    void save() override { calls << QStringLiteral("save"); }
    bool hasUnsavedTyping() const override { return false; }
    void keepTypingForChangedTrov(const Trov &) override {}
    void keepTypingForDeletedTrov() override {}
};

// The delete confirmation, answered by the test.
class StandInConfirmation final : public QWidget, public RemoveTrovConfirmationInput {
public:
    // Stays empty until the container hands over the item, which lets a test check whose deletion
    // is being asked about.
    std::optional<Trov> trov;
    RemoveTrovConfirmationViewDelegate *delegate = nullptr;
    void setTrov(const Trov &t) override { trov = t; }
    void setDelegate(RemoveTrovConfirmationViewDelegate *d) override { delegate = d; }
};

// Runs a real container between fakes. What the container raises ends up in actions, its requests
// for a history position in positionRequests and its messages about absent parts in notices. Tests
// drive it through show, postChange, the toolbar widgets and the key handlers, then compare those
// records. Overlays and editors are made by the factories below, which also leave a pointer to the
// newest one for the test.
class ResultToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored settings outlive a test, so the new-items count and the first-sync flag must be
        // reset before the container is built and can read them.
        UserDefaults::resetStandardForTesting();
        resetCarrier();
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        parts.data = [] { return std::make_unique<RecordingTab>(); };
        parts.origin = [] { return std::make_unique<RecordingTab>(); };
        parts.empty = [] { return std::make_unique<RecordingTab>(false); };
        // The factory reads editorAvailable when it is called, so a test may still switch the
        // editor off after SetUp. Ownership goes to the container; the fixture keeps a plain
        // pointer to the latest editor and a count that shows whether one was reused or made anew.
        parts.editor = [this]() -> std::unique_ptr<ViewController> {
            if (!editorAvailable)
                return nullptr;
            auto editor = std::make_unique<StandInEditor>();
            this->editor = editor.get();
            ++editorsMade;
            return editor;
        };
        parts.removeTrovConfirmation = [this] {
            // The pointer is taken before ownership passes to the caller. A later request
            // overwrites it, so a test that needs the earlier overlay has to copy it first.
            auto overlay = std::make_unique<StandInConfirmation>();
            confirmation = overlay.get();
            return overlay;
        };
        parts.historyPosition = [this](const Trov &trov, ResultContainerParts::PositionCompletion completion) {
            // The completion is kept, not run, so a test can answer late, after another item is
            // shown, or not at all.
            positionRequests.append({trov, std::move(completion)});
        };
        parts.feedback = coordinator;
        parts.notAvailable = [this](const QString &what) { notices << what; };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        // Keeps a copy of each action in the order raised. A test may replace this callback, after
        // which the list stops growing.
        container->setActionCompletion([this](const TrovResultAction &action) { actions.append(action); });
        // The view gets a size but is not shown. Tests that depend on a visible window call show
        // on it themselves.
        container->view()->resize(800, 700);
    }
    void TearDown() override
    {
        // The container goes first, while the session, the coordinator and the lists its callbacks
        // write to still exist. Clearing the current session afterwards keeps one test's session
        // from reaching the next.
        container.reset();
        UserSession::setCurrent(nullptr);
        resetCarrier();
    }

    const ResultToolbarViews &bar() { return container->toolbar(); }
    QList<Case> kinds() const
    {
        QList<Case> out;
        for (const TrovResultAction &action : actions)
            out << action.kind();
        return out;
    }
    void show(const Trov &trov, qsizetype newer = 1, qsizetype older = 1)
    {
        // The position is given as counts: newer items lie forward, older ones backward.
        // Presenting may raise actions of its own, so the record is cleared afterwards and a test
        // sees just what it causes itself.
        container->presentTrov(trov, HistoryPosition{{Direction::forward, newer}, {Direction::backward, older}}, {});
        actions.clear();
    }
    void postChange(const QList<Trov> &trovs, const QList<Trov> &deleted = {})
    {
        // A deleted item is listed under both keys, so the container has to look at the deleted
        // list to tell a removal from an edit. Events are processed before returning, which lets
        // queued reactions finish.
        QList<Trov> all = trovs + deleted;
        NotificationCenter::defaultCenter().post(
            didChangeTrovsNotificationName, {},
            QVariantMap{{QStringLiteral("trovs"), QVariant::fromValue(all)},
                        {QStringLiteral("deleted"), QVariant::fromValue(deleted)}});
        QCoreApplication::processEvents();
    }

    // Declared first, so the manual clock is in place before the session, coordinator and
    // container are built and is removed after they are gone.
    ScopedManualClock time;
    bool editorAvailable = true;
    StandInEditor *editor = nullptr;
    int editorsMade = 0;
    // Turns null by itself when the overlay is destroyed, so tests can use it to check that the
    // overlay is really gone.
    QPointer<StandInConfirmation> confirmation;
    struct PositionRequest {
        Trov trov;
        ResultContainerParts::PositionCompletion completion;
    };
    QList<PositionRequest> positionRequests;
    QStringList notices;
    // The verdict waits on this session's settings answer, which comes only
    // when a test gives it.
    std::shared_ptr<FakeUserApi> feedbackApi = std::make_shared<FakeUserApi>();
    // Members are initialised in the order they are declared, so feedbackApi must stay above this
    // one: the lambda passes it to the session while the fixture is being constructed. The
    // session's timers are stopped at once, leaving the test in charge of what happens when.
    std::shared_ptr<UserSession> feedbackSession = [this] {
        auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {},
                                           SessionRecords::LocalSettings{false, true}, std::nullopt, std::nullopt,
                                           std::nullopt, std::make_shared<CountingStorage>(), feedbackApi);
        session->invalidateTimers();
        return session;
    }();
    // The coordinator asks for the session through a callback. This session is separate from
    // UserSession's current one, which a test sets on its own when the container needs it.
    std::shared_ptr<OCRFeedbackCoordinator> coordinator =
        OCRFeedbackCoordinator::create({}, [this] { return feedbackSession; });
    std::unique_ptr<TrovContainerResultViewController> container;
    QList<TrovResultAction> actions;
};

// The label counts from the oldest item: the position is older + 1 and the total is newer + older
// + 1. With 3 newer and 6 older items that is 7 of 10. Going back needs at least one older item,
// going forward at least one newer.
struct HistoryCase {
    const char *name;
    qsizetype newer, older;
    const char *label;
    bool back, forward;
};

class HistoryControls : public ResultToolbarTest, public ::testing::WithParamInterface<HistoryCase> {};

} // namespace

// --- history -------------------------------------------------------------------------------------

TEST_P(HistoryControls, PositionGivesTheLabelAndTheMoves)
{
    const HistoryCase &c = GetParam();
    // The position comes in with the item, so the label and buttons can be checked at once,
    // without answering a position request.
    show(makeItem(ItemKind::formula, QStringLiteral("h1")), c.newer, c.older);
    EXPECT_EQ(bar().historyLabel->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(bar().historyBackButton->isEnabled(), c.back);
    EXPECT_EQ(bar().historyRewindBackButton->isEnabled(), c.back);
    EXPECT_EQ(bar().historyForwardButton->isEnabled(), c.forward);
    EXPECT_EQ(bar().historyRewindForwardButton->isEnabled(), c.forward);

    // The buttons and the keys raise the moves they allow, with the item.
    for (LayerButton *button : {bar().historyBackButton.data(), bar().historyRewindBackButton.data(),
                                bar().historyForwardButton.data(), bar().historyRewindForwardButton.data()})
        button->click();
    // The handlers are called directly with these events, so neither keyboard focus nor a visible
    // window is needed.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(container->leftArrowDidPressWithEvent(&left), nullptr); // consumed even when disabled
    EXPECT_EQ(container->rightArrowDidPressWithEvent(&right), nullptr);
    // Built in the order of the input above: four clicks first, then the two keys. For the newest
    // of twelve that leaves back, rewind back and back again; with both directions open there are
    // six actions.
    QList<Case> expected;
    if (c.back)
        expected << Case::historyBackward << Case::historyRewindBackward;
    if (c.forward)
        expected << Case::historyForward << Case::historyRewindForward;
    if (c.back)
        expected << Case::historyBackward;
    if (c.forward)
        expected << Case::historyForward;
    EXPECT_EQ(kinds(), expected);
    for (const TrovResultAction &action : actions)
        EXPECT_EQ(action.trov()->id, QStringLiteral("h1"));
}

// The last argument turns each row's name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ from one another.
INSTANTIATE_TEST_SUITE_P(Positions, HistoryControls,
                         ::testing::Values(HistoryCase{"newestOfTwelve", 0, 11, "12/12", true, false},
                                           HistoryCase{"oldestOfTwelve", 11, 0, "1/12", false, true},
                                           HistoryCase{"single", 0, 0, "1/1", false, false},
                                           HistoryCase{"searchHitThreeOfTen", 3, 6, "7/10", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ResultToolbarTest, ForwardMovesResetTheNewItemsCountAndNothingMovesWithoutAnItem)
{
    // Called before any item is presented, so there is nothing a move could start from and no
    // action may be raised.
    container->historyForward();
    container->historyBack();
    EXPECT_TRUE(actions.isEmpty());
    ApplicationController::setNewUnpresentedTrovsCount(4);
    container->historyForward(); // no item: the count stays
    EXPECT_EQ(UserDefaults::standard().integer(QString(DefaultsKey::newUnpresentedTrovsKey)), 4);

    show(makeItem(ItemKind::formula), 2, 2);
    // With no one listening, the count can still fall from 4 to 0, so the reset is the container's
    // own work and does not depend on the action being handled.
    container->setActionCompletion({});
    container->historyRewindForward();
    EXPECT_EQ(UserDefaults::standard().integer(QString(DefaultsKey::newUnpresentedTrovsKey)), 0);
}

TEST_F(ResultToolbarTest, ALateHistoryAnswerIsDroppedAndAChangeAsksAgain)
{
    const Trov first = makeItem(ItemKind::formula, QStringLiteral("a"));
    show(first, 0, 0);
    // The change concerns an item that is not shown, yet it can shift the shown one's place in the
    // history, so a new position is requested.
    postChange({makeItem(ItemKind::text, QStringLiteral("other"))});
    ASSERT_EQ(positionRequests.size(), 1);
    show(makeItem(ItemKind::formula, QStringLiteral("b")), 0, 0);
    // The answer belongs to item a while b is on screen. Had it been accepted, the label would
    // read 5/8 instead of 1/1.
    positionRequests.first().completion(first, HistoryPosition{{Direction::forward, 3}, {Direction::backward, 4}});
    EXPECT_EQ(bar().historyLabel->text(), QStringLiteral("1/1"));
    // A change without any items is enough to make the container ask again, this time for b.
    postChange({});
    ASSERT_EQ(positionRequests.size(), 2);
    // This answer carries the item that is still shown, so it is used: 4 older items make it the
    // fifth, and 3 + 4 + 1 gives a total of 8.
    positionRequests.last().completion(positionRequests.last().trov,
                                       HistoryPosition{{Direction::forward, 3}, {Direction::backward, 4}});
    EXPECT_EQ(bar().historyLabel->text(), QStringLiteral("5/8"));
}

// --- delete, back, other commands ----------------------------------------------------------------

TEST_F(ResultToolbarTest, DeleteAsksFirstAndTheAnswerDecides)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("d1"));
    show(trov);
    // The Delete key does what the button does.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // A null return means the key was used up; a handler that passes a key on returns the event
    // itself.
    EXPECT_EQ(container->removeDidPressWithEvent(&del), nullptr);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->trov->id, QStringLiteral("d1"));
    EXPECT_EQ(confirmation->geometry(), container->view()->rect()); // covers the whole window
    EXPECT_TRUE(actions.isEmpty());
    // Closing the question takes the overlay out of the container straight away and keeps the item
    // on screen, so the next click can ask again.
    confirmation->delegate->closeRemoveTrovConfirmation();
    EXPECT_EQ(container->confirmView(), nullptr);
    EXPECT_TRUE(container->trov().has_value());

    bar().deleteButton->click();
    // The factory overwrites the fixture's pointer on the second click, so the first overlay needs
    // a pointer of its own.
    QPointer<StandInConfirmation> first = confirmation;
    bar().deleteButton->click(); // a second request replaces the overlay
    // Objects released with deleteLater are destroyed when their deferred delete event is
    // delivered. Sending those events here settles the matter before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // The answer carries the item the overlay was given, and the delete action must name that one.
    confirmation->delegate->confirmRemoveTrov(*confirmation->trov);
    EXPECT_EQ(kinds(), QList<Case>{Case::delete_});
    EXPECT_EQ(actions.first().trov()->id, QStringLiteral("d1"));
    EXPECT_FALSE(container->trov().has_value());
    EXPECT_EQ(container->confirmView(), nullptr);
    // Nothing shown: nothing to delete.
    bar().deleteButton->click();
    // The confirmed overlay may still be waiting for its deferred deletion. Once that has run, a
    // null pointer shows both that it is gone and that the last click made no new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(confirmation);
}

TEST_F(ResultToolbarTest, WhileTheDeleteQuestionIsUpEveryKeyGoesOnToIt)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("q1"));
    show(trov, 2, 2); // every history move allowed
    container->tabsControl()->selectItemAtIndex(0, false); // the OCR tab: Return would open the editor
    // Remembered because the Shift handlers for the up and down arrows are among those called
    // below, and the selected tab must not move.
    const auto tab = container->tabsControl()->selectedButtonIndex();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    ASSERT_EQ(container->removeDidPressWithEvent(&del), nullptr);
    // A copy, since a second question would replace the fixture's pointer. Comparing the two later
    // shows that the same overlay is still up.
    QPointer<StandInConfirmation> asked = confirmation;
    ASSERT_TRUE(asked);

    // Each handler passes the key to the question and does nothing itself:
    // no move, no editor, no second question, no tab change.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    using Handler = QKeyEvent *(TrovContainerResultViewController::*)(QKeyEvent *);
    // Getting the same event back means the handler did not use it up, so it can travel on to the
    // overlay. The list takes in plain, Shift and Control variants because each is a separate
    // entry point that needs its own check.
    for (const Handler handler :
         {&TrovContainerResultViewController::returnDidPressWithEvent,
          &TrovContainerResultViewController::controlReturnDidPressWithEvent,
          &TrovContainerResultViewController::shiftReturnDidPressWithEvent,
          &TrovContainerResultViewController::leftArrowDidPressWithEvent,
          &TrovContainerResultViewController::leftArrowShiftDidPressWithEvent,
          &TrovContainerResultViewController::rightArrowDidPressWithEvent,
          &TrovContainerResultViewController::rightArrowShiftDidPressWithEvent,
          &TrovContainerResultViewController::removeDidPressWithEvent,
          &TrovContainerResultViewController::upArrowShiftDidPressWithEvent,
          &TrovContainerResultViewController::downArrowShiftDidPressWithEvent})
        EXPECT_EQ((container.get()->*handler)(&key), &key);
    // If a handler had replaced or closed the question, the old overlay would be destroyed here
    // and the pointer comparisons below would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
    EXPECT_EQ(editorsMade, 0);
    EXPECT_EQ(confirmation, asked);
    EXPECT_EQ(container->confirmView(), asked.data());
    EXPECT_EQ(container->tabsControl()->selectedButtonIndex(), tab);

    // Closed, the keys are the window's again.
    confirmation->delegate->closeRemoveTrovConfirmation();
    // The event still holds Return. The handler that is called decides the move, not the key code
    // inside the event.
    EXPECT_EQ(container->leftArrowDidPressWithEvent(&key), nullptr);
    EXPECT_EQ(kinds(), QList<Case>{Case::historyBackward});
}

TEST_F(ResultToolbarTest, BackToTheListFromAListOrASearch)
{
    Trov searched = makeItem(ItemKind::formula, QStringLiteral("s"));
    searched.isSearched = true;
    // The order of the rows matters. The last one shows nothing and relies on the row before it
    // having left the container empty by going back to the list.
    struct Row {
        std::optional<Trov> shown;
        TrovResultAction::BackType expected;
    } rows[] = {
        {makeItem(ItemKind::text), TrovResultAction::BackType::list()},
        {searched, TrovResultAction::BackType::searchList(QString())},
        {std::nullopt, TrovResultAction::BackType::list()},
    };
    for (const Row &row : rows) {
        if (row.shown)
            show(*row.shown);
        // The row without an item does not go through show, which would have cleared the record,
        // so the previous row's back action has to be removed here.
        actions.clear();
        bar().listButton->click();
        ASSERT_EQ(kinds(), QList<Case>{Case::back});
        EXPECT_EQ(*actions.first().backType(), row.expected);
        // Going back also lets go of the item, even though the list itself is opened by whoever
        // handles the action.
        EXPECT_FALSE(container->trov().has_value());
    }
}

TEST_F(ResultToolbarTest, ButtonsRaiseTheirActions)
{
    show(makeItem(ItemKind::formula, QStringLiteral("c1")));
    const ResultToolbarViews &t = bar();
    // The casts give the braced list one element type, as the toolbar's buttons are not all of the
    // same class.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(t.takeScreenshotButton),
                                    static_cast<QAbstractButton *>(t.uploadImageButton),
                                    static_cast<QAbstractButton *>(t.editorButton),
                                    static_cast<QAbstractButton *>(t.canvasButton),
                                    static_cast<QAbstractButton *>(t.pdfConversionButton),
                                    static_cast<QAbstractButton *>(t.attachWindowButton),
                                    static_cast<QAbstractButton *>(t.openOriginalImageButton)})
        button->click();
    // The order here is the order of the clicks, which is why the canvas action is found at index
    // 3 below.
    EXPECT_EQ(kinds(), (QList<Case>{Case::takeScreenshot, Case::uploadImage, Case::openEditor, Case::openCanvas,
                                    Case::pdfList, Case::attachWindow, Case::openOrigin}));
    EXPECT_FALSE(actions.at(3).trov().has_value()); // a new drawing
}

// --- thumbs ----------------------------------------------------------------------------------------

TEST_F(ResultToolbarTest, ASingleClickRatesTheItemAndTheThumbsShowTheVerdict)
{
    show(makeItem(ItemKind::formula, QStringLiteral("t1")));
    // The neutral state for an item without a verdict: the thumbs can be clicked, and there is
    // nothing yet to explain.
    EXPECT_TRUE(bar().ocrFeedbackNonInteractiveCover->isHidden());
    EXPECT_TRUE(bar().ocrFeedbackTellUsWhyButton->isHidden());
    // The argument is the number of the press within a click sequence. Ignoring the second press
    // keeps a double click from rating twice.
    container->onOCRThumbsDown(2); // the second press of a double click
    EXPECT_FALSE(coordinator->trov().has_value());

    container->onOCRThumbsDown(1);
    // The service has not answered the settings request yet, so the coordinator is still holding
    // the verdict and it can be examined here.
    ASSERT_TRUE(coordinator->trov().has_value());
    ASSERT_TRUE(coordinator->trov()->ocrFeedback.has_value());
    EXPECT_EQ(coordinator->trov()->ocrFeedback->ocrFeedback, OCRFeedback::Accuracy::inaccurate);
    EXPECT_TRUE(coordinator->trov()->ocrFeedback->isFilled);
    // The item's own verdict, filled: covered, nothing more to tell.
    EXPECT_FALSE(bar().ocrFeedbackNonInteractiveCover->isHidden());
    EXPECT_TRUE(bar().ocrFeedbackTellUsWhyButton->isHidden());

    // The committed verdict of another item is stored without touching the thumbs.
    const Trov other = makeItem(ItemKind::text, QStringLiteral("other"));
    OCRFeedback accurate;
    accurate.trovID = other.id;
    accurate.ocrFeedback = OCRFeedback::Accuracy::accurate;
    // Called directly, in the coordinator's place. The verdict belongs to an item that is no
    // longer shown, so the action must carry that item and not the one on screen.
    container->ocrFeedbackDidSubmit(accurate, other);
    ASSERT_EQ(kinds(), QList<Case>{Case::addOCRFeedback});
    EXPECT_EQ(actions.first().trov()->id, QStringLiteral("other"));
    // The shown item's own verdict must survive, otherwise a late commit would change the rating
    // of whatever happens to be on screen.
    EXPECT_EQ(container->trov()->ocrFeedback->ocrFeedback, OCRFeedback::Accuracy::inaccurate);

    // An abandoned verdict gives the item its earlier one back (none).
    container->ocrFeedbackDidChange(*container->trov(), std::nullopt);
    EXPECT_TRUE(bar().ocrFeedbackNonInteractiveCover->isHidden());
}

// A verdict the service refused: the item loses it and the thumbs go back to
// neutral; the alert only shows in a window a person sees, with the network
// hint for a transport failure and the error's own text otherwise.
TEST_F(ResultToolbarTest, AFailedVerdictIsClearedAndTheAlertOnlyShowsInAVisibleWindow)
{
    QStringList alerts;
    // Title and text are joined with a bar so that one string checks both. The responder is scoped
    // and stays in force until the test ends.
    ScopedAlertResponder responder([&alerts](const Alert &alert) {
        alerts << alert.messageText + QLatin1Char('|') + alert.informativeText;
        return 0;
    });
    // The colour the thumb is drawn in (its first opaque pixel).
    const auto thumbColour = [&] {
        // Partly transparent pixels at the edges are skipped because their colour depends on
        // smoothing. An icon without an opaque pixel gives an empty string, which matches neither
        // expected colour.
        const QPushButton *thumb = bar().ocrFeedbackThumbsUpButton;
        const QImage image = thumb->icon().pixmap(thumb->iconSize()).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    return image.pixelColor(x, y).name();
        return QString();
    };
    // A thumbs-up whose consent check the service answers with `error`.
    const auto failedVerdict = [&](const ApiError &error) {
        // Each round starts from a neutral item, so the filled look is checked before the failure
        // and the neutral look after it. An ASSERT inside this lambda leaves the lambda only; the
        // test itself goes on.
        container->onOCRThumbsUp(1);
        ASSERT_TRUE(container->trov()->ocrFeedback.has_value());
        ASSERT_FALSE(bar().ocrFeedbackNonInteractiveCover->isHidden());
        ASSERT_EQ(thumbColour(), QStringLiteral("#0093ff"));
        // Exactly one request may be waiting. The previous round's request has been taken by then,
        // so a leftover or doubled one would show up here.
        ASSERT_EQ(feedbackApi->count(QStringLiteral("fetchSettings")), 1);
        feedbackApi->take(QStringLiteral("fetchSettings")).jsonCompletion(std::nullopt, error);
        QCoreApplication::processEvents();
    };
    show(makeItem(ItemKind::formula, QStringLiteral("f1")));
    // The neutral colour is checked before any verdict, which gives the later comparisons a known
    // starting point.
    ASSERT_EQ(thumbColour(), QStringLiteral("#7d819c"));
    const ApiError offline = NetworkError::notConnectedToInternet();
    const ApiError refused = VantrelApiError(QStringLiteral("server_error"), QStringLiteral("Try again later"),
                                             VantrelApiError::ErrorType::unexpectedServerError);

    // The window is closed: cleared and redrawn, no alert.
    failedVerdict(offline);
    EXPECT_FALSE(container->trov()->ocrFeedback.has_value());
    EXPECT_TRUE(bar().ocrFeedbackNonInteractiveCover->isHidden());
    EXPECT_EQ(thumbColour(), QStringLiteral("#7d819c"));
    EXPECT_TRUE(alerts.isEmpty());

    container->view()->show();
    QCoreApplication::processEvents();
    // Both failures must clear the verdict in the same way and differ just in the alert's text.
    const struct {
        const char *name;
        ApiError error;
        QString informative;
    } cases[] = {
        {"offline", offline, QStringLiteral("Check internet connection")},
        {"refused", refused, localizedDescription(refused)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        failedVerdict(c.error);
        EXPECT_FALSE(container->trov()->ocrFeedback.has_value());
        EXPECT_TRUE(bar().ocrFeedbackNonInteractiveCover->isHidden());
        EXPECT_EQ(thumbColour(), QStringLiteral("#7d819c"));
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Error with OCR Feedback|") + c.informative});
    }
    // If the service error's own text were the same as the network hint, the second row could not
    // tell the two branches apart.
    EXPECT_NE(localizedDescription(refused), QStringLiteral("Check internet connection"));

    // Another item's failure leaves the shown one's verdict alone.
    alerts.clear();
    // This verdict is left waiting for its settings answer, so the failure reported next can only
    // be the other item's.
    container->onOCRThumbsUp(1);
    container->ocrFeedbackDidFail(makeItem(ItemKind::text, QStringLiteral("other")), NetworkError::connectionLost());
    EXPECT_TRUE(container->trov()->ocrFeedback.has_value());
    EXPECT_FALSE(bar().ocrFeedbackNonInteractiveCover->isHidden());
    // The window is visible by now, so the missing alert is due to the item not being the shown
    // one.
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ResultToolbarTest, ADialogSwitchesControlsAndKeysOffAndOnOnce)
{
    show(makeItem(ItemKind::formula));
    // The view is shown first because the test needs a running key monitor to begin with.
    container->view()->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(container->isKeyMonitorRunning());
    container->ocrFeedbackReportWillOpen();
    EXPECT_FALSE(container->isKeyMonitorRunning());
    // Closing the dialog starts the monitor that opening it stopped; the two calls work as a pair.
    container->ocrFeedbackReportDidClose();
    EXPECT_TRUE(container->isKeyMonitorRunning());
    container->helpImprovePromptDidClose(); // already running: no second monitor
    EXPECT_TRUE(container->isKeyMonitorRunning());
    // The second close raises enableControls again although the monitor was already running.
    // Whoever handles these actions must therefore accept a repeated enable.
    EXPECT_EQ(kinds(), (QList<Case>{Case::disableControls, Case::enableControls, Case::enableControls}));
}

TEST_F(ResultToolbarTest, TellUsWhyTurnsTheReportOnBeforeTheVerdict)
{
    // A session with its own storage, so that saves caused by this test can be counted. It is made
    // the current one, while the coordinator goes on using the fixture's session.
    auto storage = std::make_shared<CountingStorage>();
    auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {},
                                       SessionRecords::LocalSettings{false, true}, std::nullopt, std::nullopt,
                                       std::nullopt, storage, std::make_shared<FakeUserApi>());
    session->invalidateTimers();
    UserSession::setCurrent(session);
    show(makeItem(ItemKind::formula));
    container->onTellUsWhy(1);
    // The session starts with one of its two local settings false and the other true; both have to
    // be true afterwards. The settings must also be saved, and more than one save is allowed.
    EXPECT_TRUE(session->localSettings().isShowOCRFeedbackReport);
    EXPECT_TRUE(session->localSettings().isShowHelpImproveDialog);
    EXPECT_GE(storage->saves, 1);
    ASSERT_TRUE(coordinator->trov().has_value());
    // Telling why counts as a thumbs-down, so the item gets its inaccurate verdict without a
    // separate click.
    EXPECT_EQ(coordinator->trov()->ocrFeedback->ocrFeedback, OCRFeedback::Accuracy::inaccurate);
}

// --- hover -------------------------------------------------------------------------------------------

TEST_F(ResultToolbarTest, HoverFollowsTheButtonsState)
{
    show(makeItem(ItemKind::formula), 0, 2); // back enabled, forward disabled
    const ResultToolbarViews &t = bar();
    // Taken from the disabled button before any hover. The back button must return to this same
    // colour, so the two share one resting look.
    const QColor rest = t.historyForwardButton->backgroundColor();
    container->applyHover(QStringLiteral("historyBackButtonName"), true);
    container->applyHover(QStringLiteral("historyForwardButtonName"), true);
    // An enabled button changes colour under the pointer; the disabled one beside it must stay at
    // rest, since a highlight would promise a move that cannot happen.
    EXPECT_NE(t.historyBackButton->backgroundColor(), rest);
    EXPECT_EQ(t.historyForwardButton->backgroundColor(), rest);
    container->applyHover(QStringLiteral("historyBackButtonName"), false);
    EXPECT_EQ(t.historyBackButton->backgroundColor(), rest);

    // A covered thumb keeps its look; names of the tabs' buttons change nothing.
    container->onOCRThumbsUp(1);
    // QIcon's cache key changes when the icon's contents change, so an equal key shows that the
    // hover did not redraw the thumb.
    const QIcon covered = t.ocrFeedbackThumbsUpButton->icon();
    container->applyHover(QStringLiteral("thumbsUpButtonName"), true);
    EXPECT_EQ(t.ocrFeedbackThumbsUpButton->icon().cacheKey(), covered.cacheKey());
    // Nothing is compared afterwards: an unknown name just has to pass through without trouble.
    container->applyHover(QStringLiteral("copyTSVButtonName"), true);

    // The open-original button: no hover while disabled, the rest look on leaving.
    t.openOriginalImageButton->setEnabled(false);
    container->applyHover(QStringLiteral("openOriginButtonName"), true);
    EXPECT_EQ(t.openOriginalImageButton->attributedTitle().color, std::optional<QColor>(QColor(70, 70, 71)));
    // The same hover call now takes effect, so it is the enabled state that held it back before.
    t.openOriginalImageButton->setEnabled(true);
    container->applyHover(QStringLiteral("openOriginButtonName"), true);
    EXPECT_EQ(t.openOriginalImageButton->attributedTitle().color, std::optional<QColor>(QColor(58, 181, 255)));
    // The button is switched off while it still has its hover look. Leaving must restore the rest
    // colour even then, or the highlight would stay on a disabled button; entering checks the
    // state, leaving does not.
    t.openOriginalImageButton->setEnabled(false);
    container->applyHover(QStringLiteral("openOriginButtonName"), false);
    EXPECT_EQ(t.openOriginalImageButton->attributedTitle().color, std::optional<QColor>(QColor(70, 70, 71)));
}

// --- banner and remaining items ----------------------------------------------------------------------

TEST_F(ResultToolbarTest, TheBannerWaitsForTheFirstSyncAndTheRemainingItemsForACount)
{
    show(makeItem(ItemKind::formula));
    // A count of 3 alone is not enough; the stored first-sync flag has to be set as well.
    ApplicationController::setNewUnpresentedTrovsCount(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar().newTrovsNotificationView->isHidden()); // first sync not done
    UserDefaults::standard().setBool(QString(DefaultsKey::firstTrovsSycningDoneKey), true);
    // Set to the same value again so that the container looks at the flag once more. This relies
    // on an unchanged count still being announced.
    ApplicationController::setNewUnpresentedTrovsCount(3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar().newTrovsNotificationView->isHidden());

    // A widget without an opacity effect is drawn in full, so a missing effect counts as 1.
    const auto opacity = [&] {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bar().upgradeProView->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    // The view is made transparent, not hidden, so its button has to be disabled as well;
    // otherwise it could be clicked without being seen.
    EXPECT_EQ(opacity(), 0.0);
    EXPECT_FALSE(bar().upgradeProButton->isEnabled());
    SessionRecords::Info info{};
    info.remainingTrovs = 17;
    auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {}, info,
                                       std::nullopt, std::nullopt, std::make_shared<CountingStorage>(),
                                       std::make_shared<FakeUserApi>());
    session->invalidateTimers();
    // The count comes from the current session, so the session must be installed before the update
    // is asked for.
    UserSession::setCurrent(session);
    container->updateRemainingTrovs();
    EXPECT_EQ(bar().remainingTrovsLabel->text(), QStringLiteral("Trovs remaining: 17"));
    EXPECT_EQ(opacity(), 1.0);
    EXPECT_TRUE(bar().upgradeProButton->isEnabled());
    bar().upgradeProButton->click();
    EXPECT_EQ(kinds(), QList<Case>{Case::upgradeAccount});
}

// --- editor mode ----------------------------------------------------------------------------------------

TEST_F(ResultToolbarTest, EditorModeTakesTheTabsPlaceAndComesBack)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("e1"));
    show(trov);
    // Return opens the editor from this tab, so the test selects it explicitly and does not rely
    // on the one chosen at presentation.
    container->tabsControl()->selectItemAtIndex(0, false); // the OCR tab
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(container->returnDidPressWithEvent(&enter), nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(container->mode(), ResultContainerMode::editor);
    // A formula opened with Return is loaded as latex; further down, opening with the text format
    // gives markdown.
    EXPECT_EQ(editor->calls, QStringList{QStringLiteral("load e1 latex")});
    // The tab is taken out while the editor is up, so no key or update can reach it by mistake.
    EXPECT_EQ(container->embeddedTab(), nullptr);
    EXPECT_TRUE(bar().historyLabel->isHidden());
    EXPECT_TRUE(bar().deleteButton->isHidden());
    EXPECT_FALSE(bar().backButton->isHidden());
    EXPECT_FALSE(bar().openOriginalImageButton->isHidden());
    EXPECT_TRUE(container->tabsControl()->isHidden());

    // In editor mode the keys edit and save, Delete clears.
    EXPECT_EQ(container->returnDidPressWithEvent(&enter), &enter);
    EXPECT_EQ(container->leftArrowDidPressWithEvent(&enter), &enter);
    EXPECT_EQ(container->removeDidPressWithEvent(&enter), &enter);
    EXPECT_EQ(container->controlReturnDidPressWithEvent(&enter), nullptr);
    // The delete button follows the mode: here it clears the editor and does not put up the delete
    // question, which is why no action is raised.
    bar().deleteButton->click();
    // The first entry is the load checked earlier, so the comparison starts at the second.
    EXPECT_EQ(editor->calls.mid(1), (QStringList{QStringLiteral("save"), QStringLiteral("clear")}));
    EXPECT_TRUE(actions.isEmpty());

    // A save that marks the item deleted only stores it.
    Trov deleted = trov;
    deleted.parsed->insert(QStringLiteral("status"), QStringLiteral("completed"));
    deleted.parsed->insert(QStringLiteral("deleted"), true);
    // Reported through the delegate as the editor would do it. The item is passed on for storing,
    // but the mode stays as it is, because a deleted item is not one to show as a result.
    editor->delegate->didUpdate(deleted);
    EXPECT_EQ(kinds(), QList<Case>{Case::update});
    EXPECT_EQ(container->mode(), ResultContainerMode::editor);

    // A saved change is shown and stored.
    actions.clear();
    Trov edited = trov;
    edited.parsed->insert(QStringLiteral("latex"), QStringLiteral("y"));
    editor->delegate->didUpdate(edited);
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
    // Showing the edited item may raise further actions, so just the last one is compared.
    EXPECT_EQ(kinds().last(), Case::update);
    EXPECT_EQ(*container->trov()->latex(), QStringLiteral("y"));
    EXPECT_NE(container->embeddedTab(), nullptr);
    EXPECT_FALSE(bar().historyLabel->isHidden());

    // Back from the editor, then the list: the next editor is a new one.
    container->openEditorMode(formatOf(TrovOutputFormatV2::FormatType::text), trov, false);
    // The factory's pointer still leads to the first editor here, which has now been loaded a
    // second time.
    EXPECT_EQ(editor->calls.last(), QStringLiteral("load e1 markdown"));
    bar().backButton->click();
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
    EXPECT_EQ(editor->calls.last(), QStringLiteral("clear"));
    // Returning from the editor keeps it for the next use; going back to the list lets it go.
    // Three openings therefore make two editors: the first served twice, the second was made after
    // the list.
    bar().listButton->click();
    show(trov);
    container->openEditorMode(formatOf(TrovOutputFormatV2::FormatType::latex), trov, true);
    EXPECT_EQ(editorsMade, 2);
}

// The item's formats come with its rendering, on a loaded machine after the
// user opened the editor: the editor stays in place (what is typed next
// goes into it), and the tabs offer them once the result is back.
TEST_F(ResultToolbarTest, FormatsArrivingWhileTheEditorIsOpenLeaveItInPlace)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("e1"));
    show(trov);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(container->returnDidPressWithEvent(&enter), nullptr);
    ASSERT_NE(editor, nullptr);
    // The count before the formats arrive is the baseline for the one extra tab expected at the
    // end.
    const qsizetype tabsBefore = container->tabsControlNumberOfTabs(container->tabsControl());

    Trov withFormats = trov;
    withFormats.dataFormats.formats = {formatOf(TrovOutputFormatV2::FormatType::asciiMath, QStringLiteral("x^2"))};
    // Called directly, at the moment a slow rendering would deliver the formats. Updating the tabs
    // here must not put one back in the editor's place.
    container->updateDataFormats(withFormats);
    QCoreApplication::processEvents();
    EXPECT_EQ(container->mode(), ResultContainerMode::editor);
    EXPECT_EQ(container->embeddedTab(), nullptr);
    // isVisibleTo answers whether the view would be visible if the window were shown, so the check
    // works although this test does not show the window.
    EXPECT_TRUE(editor->view()->isVisibleTo(container->view()));
    EXPECT_TRUE(container->tabsControl()->isHidden());

    bar().backButton->click();
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
    EXPECT_NE(container->embeddedTab(), nullptr);
    // The editor still exists after going back, ready for reuse, but it must no longer be
    // displayed.
    EXPECT_FALSE(editor->view()->isVisibleTo(container->view()));
    EXPECT_EQ(container->tabsControlNumberOfTabs(container->tabsControl()), tabsBefore + 1); // the Data tab
}

// The thumbs rate a recognition; in editor mode there is none to rate, also
// once the item's formats arrive and a tab is chosen behind the editor.
TEST_F(ResultToolbarTest, TheThumbsStayHiddenInEditorModeWhenTheFormatsArrive)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("e1"));
    show(trov);
    container->tabsControl()->selectItemAtIndex(0, false); // the OCR tab
    // Hidden parents between the controls and the window's view count as well, which isHidden on
    // the controls alone would not report.
    const auto thumbsShown = [&] { return bar().ocrFeedbackControlsView->isVisibleTo(container->view()); };
    // The thumbs must be visible to begin with, or finding them hidden later would prove nothing.
    ASSERT_TRUE(thumbsShown());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(container->returnDidPressWithEvent(&enter), nullptr);
    ASSERT_EQ(container->mode(), ResultContainerMode::editor);
    EXPECT_FALSE(thumbsShown());

    Trov withFormats = trov;
    withFormats.dataFormats.formats = {formatOf(TrovOutputFormatV2::FormatType::asciiMath, QStringLiteral("x^2"))};
    container->updateDataFormats(withFormats);
    QCoreApplication::processEvents();
    // New formats refresh the tabs, and a refresh that looked just at the selected tab would bring
    // the thumbs back over the editor.
    EXPECT_FALSE(thumbsShown());

    // Back in result mode the chosen tab brings them back.
    bar().backButton->click();
    ASSERT_EQ(container->mode(), ResultContainerMode::result);
    container->tabsControl()->selectItemAtIndex(0, false);
    EXPECT_TRUE(thumbsShown());
}

TEST_F(ResultToolbarTest, WithoutAnEditorTheWindowStaysInResultModeAndSaysSo)
{
    // The factory will return null from now on, so the container has to find that out before it
    // takes the tabs away.
    editorAvailable = false;
    show(makeItem(ItemKind::formula));
    container->tabsControl()->selectItemAtIndex(0, false);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    container->returnDidPressWithEvent(&enter);
    // A single message is expected for a single attempt, and the tabs must be back in full, not
    // left half switched.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
    EXPECT_NE(container->embeddedTab(), nullptr);
    EXPECT_FALSE(container->tabsControl()->isHidden());
}

// --- changed stored items -----------------------------------------------------------------------------

TEST_F(ResultToolbarTest, AChangedStoredItemIsFollowed)
{
    // The search flag and query are set on the shown item only. The stored versions below lack
    // them, so they can survive just by being carried over.
    Trov shown = makeItem(ItemKind::formula, QStringLiteral("c1"));
    shown.isSearched = true;
    shown.searchQuery = QStringLiteral("sum");
    show(shown);

    // The same text: replaced silently, keeping where it came from.
    Trov same = makeItem(ItemKind::formula, QStringLiteral("c1"));
    same.parsed->insert(QStringLiteral("confidence"), 0.5);
    // The matching item comes second on purpose: the container has to find it by id and not take
    // the first one in the list.
    postChange({makeItem(ItemKind::text, QStringLiteral("x")), same});
    EXPECT_TRUE(actions.isEmpty());
    // The new confidence proves that the item was really replaced, while the empty action list
    // shows that unchanged latex causes no refresh.
    EXPECT_DOUBLE_EQ(container->trov()->confidence(), 0.5);
    EXPECT_TRUE(container->trov()->isSearched);

    // Another text: shown again and refreshed, the tabs left as they are.
    Trov changed = same;
    changed.parsed->insert(QStringLiteral("latex"), QStringLiteral("z"));
    postChange({changed});
    // The changed latex raises one refresh and nothing else; in particular there is no move back
    // to the list.
    EXPECT_EQ(kinds(), QList<Case>{Case::refreshData});
    EXPECT_EQ(*container->trov()->latex(), QStringLiteral("z"));

    // Removed from the store: back to the search it came from.
    actions.clear();
    // The item is named among the changed ones too, but the deletion has to win, or the container
    // would show it again.
    postChange({}, {changed});
    ASSERT_EQ(kinds(), QList<Case>{Case::back});
    // The query "sum" was set on the first item alone, so finding it here shows that it was kept
    // through both replacements.
    EXPECT_EQ(*actions.first().backType(), TrovResultAction::BackType::searchList(QStringLiteral("sum")));
    EXPECT_FALSE(container->trov().has_value());
}
