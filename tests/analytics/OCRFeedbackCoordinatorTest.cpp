// The recognition-feedback coordinator: which dialog a thumbs verdict opens
// by the user's settings, when the verdict is committed (at once or after
// 30 s of the manual clock), and what abandons it.
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include "feedback/OCRFeedbackCoordinator.h"
#include "foundation/UserSession.h"
#include "platform/Scheduler.h"
#include "platform/WindowController.h"
#include "session/SessionFakes.h"

using namespace vtt;
using Accuracy = OCRFeedback::Accuracy;

namespace {

// Logs each delegate callback as a short string, with the item's id where one is passed, so a test
// can compare the exact order of calls as one list. The verdicts themselves are kept apart, in
// submitted and restored.
struct RecordingContainer final : OCRFeedbackCoordinatorDelegate {
    QStringList calls;
    QList<OCRFeedback> submitted;
    // The outer optional tells whether ocrFeedbackDidChange has run; the inner one is the verdict
    // it handed back, which may itself be empty when the item had none before.
    std::optional<std::optional<OCRFeedback>> restored;

    void updateOCRFeedbackControls() override { calls << QStringLiteral("redraw"); }
    void ocrFeedbackReportWillOpen() override { calls << QStringLiteral("reportWillOpen"); }
    void helpImprovePromptWillOpen() override { calls << QStringLiteral("helpWillOpen"); }
    void ocrFeedbackReportDidClose() override { calls << QStringLiteral("reportDidClose"); }
    void helpImprovePromptDidClose() override { calls << QStringLiteral("helpDidClose"); }
    void ocrFeedbackDidSchedule(const Trov &t) override { calls << QStringLiteral("scheduled ") + t.id; }
    void ocrFeedbackDidSubmit(const OCRFeedback &f, const Trov &t) override
    {
        calls << QStringLiteral("submitted ") + t.id;
        submitted << f;
    }
    void ocrFeedbackDidChange(const Trov &t, const std::optional<OCRFeedback> &f) override
    {
        calls << QStringLiteral("changed ") + t.id;
        restored = f;
    }
    void ocrFeedbackDidFail(const Trov &t, const SessionError &) override { calls << QStringLiteral("failed ") + t.id; }
};

// Records which dialog would open; a shown dialog counts as visible until
// it is closed.
struct RecordingPresenter final : OCRFeedbackPresenter {
    QStringList shown;
    bool reportOpen = false;
    bool helpOpen = false;
    // std::exchange reports the old flag and clears it in one step, so closing an open dialog
    // gives true and a second close gives false.
    bool closeReportWindow() override { return std::exchange(reportOpen, false); }
    bool closeHelpImproveWindow() override { return std::exchange(helpOpen, false); }
    // The delegate is ignored. Nothing answers by itself here: the tests play the user by calling
    // the coordinator's DidSend, DidCancel and DidDisagree methods directly.
    void showReportWindow(const OCRFeedback &, const Trov &t,
                          std::weak_ptr<OCRFeedbackReportViewControllerDelegate>) override
    {
        shown << QStringLiteral("report ") + t.id;
        reportOpen = true;
    }
    void showHelpImproveWindow(const OCRFeedback &, const Trov &t,
                               std::weak_ptr<HelpImproveVantrelViewControllerDelegate>) override
    {
        shown << QStringLiteral("help ") + t.id;
        helpOpen = true;
    }
};

Trov item(const QString &id)
{
    Trov trov;
    trov.id = id;
    return trov;
}

// The verdict starts out filled, with neither category nor comment. A test that later reads
// isFilled as false therefore sees a change made by the coordinator.
OCRFeedback verdict(const QString &id, Accuracy accuracy)
{
    return OCRFeedback{id, accuracy, std::nullopt, std::nullopt, true};
}

class FeedbackCoordinator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The coordinator gets a plain pointer, so the container has to outlive it. The member
        // order below ensures that, since members are destroyed in reverse and the coordinator is
        // declared last.
        coordinator->setDelegate(container.get());
    }
    // The current session is shared by the whole process. Left in place, it would leak into the
    // next test, and the one that starts signed out would find a session.
    void TearDown() override { UserSession::setCurrent(nullptr); }

    // Replaces the current session by a new one with the given local switches, while the
    // coordinator and the fake service stay the same. A test may call it repeatedly.
    void signIn(bool showReport, bool showHelp)
    {
        session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {},
                                      SessionRecords::LocalSettings{showReport, showHelp}, std::nullopt, std::nullopt,
                                      std::nullopt, std::make_shared<test::CountingStorage>(), api);
        session->invalidateTimers(); // the session's own refresh stays out of the way
        UserSession::setCurrent(session);
    }
    // Answers the pending settings request with the consent value.
    void answerSettings(bool improve)
    {
        // Exactly one request must be waiting, which also catches a press that fetched twice. A
        // failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(api->count(QStringLiteral("fetchSettings")), 1);
        // take removes the request from the fake, so a later count of fetchSettings sees just the
        // presses made after this answer.
        test::FakeUserApi::Call call = api->take(QStringLiteral("fetchSettings"));
        call.jsonCompletion(QJsonObject{{QStringLiteral("improve_vantrel"), improve}}, std::nullopt);
    }
    // Stands for a press on a thumb: the item already carries the new verdict when it reaches the
    // coordinator, and the one it replaces travels separately so that it can be restored.
    void rate(const QString &id, Accuracy accuracy, std::optional<OCRFeedback> previous = std::nullopt)
    {
        Trov trov = item(id);
        trov.ocrFeedback = verdict(id, accuracy);
        coordinator->setTrov(*trov.ocrFeedback, previous, trov);
    }

    // Declared first so that the manual clock is in place before the coordinator is built and is
    // removed after it is gone. Time then moves only when a test calls advance.
    ScopedManualClock manual;
    std::shared_ptr<test::FakeUserApi> api = std::make_shared<test::FakeUserApi>();
    std::shared_ptr<UserSession> session;
    std::shared_ptr<RecordingContainer> container = std::make_shared<RecordingContainer>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<OCRFeedbackCoordinator> coordinator = OCRFeedbackCoordinator::create(presenter);
};

} // namespace

// The rows share one coordinator, and each runs a whole cycle: press, settings answer, dialogs,
// then the full delay. A row must end with no current item and nothing scheduled, or the next
// press would be ignored as a second one.
TEST_F(FeedbackCoordinator, TheUsersSettingsChooseTheDialogAndWhenTheVerdictIsCommitted)
{
    // improve = the service's consent, help/report = the local switches;
    // `answer` is what the user does in the help prompt when it opens.
    struct Case {
        Accuracy accuracy;
        bool improve, help, report;
        QStringList dialogs;     // in the order they open
        bool committedAtOnce;    // without any dialog answer or waiting
        bool scheduled;          // committed only when 30 s have passed
    } cases[] = {
        {Accuracy::accurate, true, true, true, {}, true, false},
        {Accuracy::accurate, false, true, true, {"help t"}, true, false},
        {Accuracy::accurate, false, false, true, {}, true, false},
        {Accuracy::inaccurate, true, true, true, {"report t"}, false, false},
        {Accuracy::inaccurate, true, true, false, {}, false, true},
        {Accuracy::inaccurate, false, true, true, {"help t", "report t"}, false, false},
        {Accuracy::inaccurate, false, true, false, {"help t"}, false, true},
        {Accuracy::inaccurate, false, false, true, {"report t"}, false, false},
        {Accuracy::inaccurate, false, false, false, {}, false, true},
    };
    // Take the row inaccurate, improve false, help and report true. The help prompt opens and is
    // declined, then the report opens, so nothing is submitted or scheduled yet. Sending the
    // report commits one filled verdict, and the 30 s that follow add no second one.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "accurate " << (c.accuracy == Accuracy::accurate) << " improve "
                                        << c.improve << " help " << c.help << " report " << c.report);
        // Just the records are cleared. The presenter's open flags are left alone, so they fall
        // only when the coordinator closes the dialogs through the presenter.
        api->calls.clear();
        container->calls.clear();
        container->submitted.clear();
        presenter->shown.clear();
        // The order differs from the table: signIn takes the report switch first, while a row
        // lists help before report.
        signIn(c.report, c.help);

        rate(QStringLiteral("t"), c.accuracy);
        answerSettings(c.improve);
        if (presenter->helpOpen)
            coordinator->helpImprovePromptDidDisagree(verdict(QStringLiteral("t"), c.accuracy), item("t"));
        EXPECT_EQ(presenter->shown, c.dialogs);
        // Read after the help prompt was declined, so the second row counts as committed at once
        // although a prompt opened.
        EXPECT_EQ(!container->submitted.isEmpty(), c.committedAtOnce);
        EXPECT_EQ(coordinator->scheduledFeedback(item("t")).has_value(), c.scheduled);
        if (presenter->reportOpen) // a sent report commits with its details
            coordinator->ocrFeedbackReportDidSend(verdict(QStringLiteral("t"), c.accuracy), item("t"));

        // Every row waits the full delay. For scheduled rows this fires the commit; for the others
        // it proves that no timer was left to submit the verdict twice.
        manual.clock.advance(OCRFeedbackCoordinator::scheduleDelay);
        ASSERT_EQ(container->submitted.size(), 1);
        // A verdict that went through the schedule arrives unfilled; one committed at once or sent
        // with a report arrives filled.
        EXPECT_EQ(container->submitted.first().isFilled, !c.scheduled);
        EXPECT_FALSE(coordinator->trov().has_value());
        EXPECT_FALSE(coordinator->scheduledFeedback(item("t")).has_value());
    }
}

TEST_F(FeedbackCoordinator, AThumbsDownWaitsThirtySecondsAndOnlyTheNewestVerdictCommits)
{
    signIn(false, false);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    answerSettings(true);
    // With both switches off no dialog opens. The press itself gives the redraw, and the settings
    // answer gives the scheduling.
    EXPECT_EQ(container->calls, QStringList({"redraw", "scheduled a"}));
    EXPECT_EQ(coordinator->scheduledFeedback(item("a"))->ocrFeedback, Accuracy::inaccurate);

    manual.clock.advance(29.9);
    EXPECT_TRUE(container->submitted.isEmpty());

    // Rated again before the time is up: the waiting verdict is cancelled first.
    rate(QStringLiteral("a"), Accuracy::accurate);
    // The old verdict is gone as soon as the new press is made, before its settings are answered,
    // so it cannot fire during the fetch.
    EXPECT_FALSE(coordinator->scheduledFeedback(item("a")).has_value());
    answerSettings(true);
    ASSERT_EQ(container->submitted.size(), 1);
    EXPECT_EQ(container->submitted.first().ocrFeedback, Accuracy::accurate);
    // The cancelled timer would have been due 0.1 s after the second press. Going 60 s further
    // shows that it is really dead.
    manual.clock.advance(60);
    EXPECT_EQ(container->submitted.size(), 1);
}

TEST_F(FeedbackCoordinator, ASecondPressWhileOneIsInProgressChangesNothing)
{
    signIn(true, true);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    rate(QStringLiteral("b"), Accuracy::accurate); // still fetching
    // The press on b leaves no trace: no second redraw and, below, no second request. The
    // coordinator holds one item at a time, from the press until that rating is settled.
    EXPECT_EQ(container->calls, QStringList({"redraw"}));
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 1);
    answerSettings(true);
    EXPECT_EQ(presenter->shown, QStringList({"report a"}));
    rate(QStringLiteral("b"), Accuracy::accurate); // the dialog is open
    // The first request was taken when it was answered, so a fetch started by the ignored press
    // would show up here as 1.
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 0);
    EXPECT_EQ(container->calls, QStringList({"redraw", "reportWillOpen"}));
}

TEST_F(FeedbackCoordinator, ClosingTheWindowsGivesTheItemBackItsPreviousVerdictAndKeepsOthersScheduled)
{
    signIn(false, false);
    rate(QStringLiteral("other"), Accuracy::inaccurate);
    answerSettings(true); // scheduled for "other"

    // Changes the switches on the live session, so the verdict scheduled for "other" stays in
    // place while the next press opens a report.
    session->updateLocalSettings(SessionRecords::LocalSettings{true, true});
    const OCRFeedback before = verdict(QStringLiteral("a"), Accuracy::accurate);
    rate(QStringLiteral("a"), Accuracy::inaccurate, before);
    answerSettings(true);
    ASSERT_TRUE(presenter->reportOpen);
    // Drops the calls of the two presses, so the comparison below covers closing alone.
    container->calls.clear();

    coordinator->closeFeedbackWindows();
    // The container first hears that the report closed, then gets the old verdict for the item.
    EXPECT_EQ(container->calls, QStringList({"reportDidClose", "changed a"}));
    ASSERT_TRUE(container->restored.has_value());
    EXPECT_EQ(*container->restored, before);
    EXPECT_FALSE(coordinator->trov().has_value());

    // The clock has not moved since "other" was scheduled, so one full delay makes it due. A
    // single submission also proves that the abandoned verdict for a was not committed.
    manual.clock.advance(OCRFeedbackCoordinator::scheduleDelay);
    ASSERT_EQ(container->submitted.size(), 1);
    EXPECT_EQ(container->submitted.first().trovID, QStringLiteral("other"));
}

TEST_F(FeedbackCoordinator, ASettingsAnswerAfterTheRatingWasAbandonedIsIgnored)
{
    signIn(true, true);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    // No dialog is open yet, so closing abandons the fetch itself. The request stays in the fake
    // and can still be answered, which is the late answer this test needs.
    coordinator->closeFeedbackWindows();
    answerSettings(true);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(container->calls, QStringList({"redraw", "changed a"}));
}

TEST_F(FeedbackCoordinator, AFailedSettingsFetchAbandonsTheRating)
{
    signIn(true, true);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    // Taken by hand because answerSettings can deliver just a successful answer.
    test::FakeUserApi::Call call = api->take(QStringLiteral("fetchSettings"));
    call.jsonCompletion(std::nullopt, ApiError(NetworkError::notConnectedToInternet()));
    // A failure is reported through ocrFeedbackDidFail alone; ocrFeedbackDidChange is not called
    // as well.
    EXPECT_EQ(container->calls, QStringList({"redraw", "failed a"}));
    EXPECT_FALSE(coordinator->trov().has_value());
    // A new press starts afresh.
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    // The failed request was already taken, so 1 means that the new press was accepted. A
    // coordinator still holding the old item would leave 0.
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 1);
}

TEST_F(FeedbackCoordinator, ACancelledReportIsScheduledUnfilled)
{
    signIn(true, true);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    answerSettings(true);
    // The verdict goes in filled. Cancelling closes the window and keeps the thumbs down, but
    // clears isFilled before the verdict waits out its delay.
    coordinator->ocrFeedbackReportDidCancel(verdict(QStringLiteral("a"), Accuracy::inaccurate), item("a"));
    EXPECT_FALSE(presenter->reportOpen);
    EXPECT_FALSE(coordinator->scheduledFeedback(item("a"))->isFilled);
    manual.clock.advance(OCRFeedbackCoordinator::scheduleDelay);
    ASSERT_EQ(container->submitted.size(), 1);
    EXPECT_FALSE(container->submitted.first().isFilled);
}

TEST_F(FeedbackCoordinator, WithoutASessionNothingIsFetchedAndTheCoordinatorIsNotLeftBusy)
{
    const OCRFeedback before = verdict(QStringLiteral("a"), Accuracy::accurate);
    // Nobody is signed in, so the press ends within the call: the previous verdict is handed back
    // and the coordinator is free again.
    rate(QStringLiteral("a"), Accuracy::inaccurate, before);
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 0);
    EXPECT_EQ(container->calls, QStringList({"redraw", "changed a"}));
    EXPECT_EQ(container->restored, std::optional<OCRFeedback>(before));
    EXPECT_FALSE(coordinator->trov().has_value());

    // Signed out while the settings were asked for: the answer finds no session either.
    signIn(true, true);
    rate(QStringLiteral("b"), Accuracy::inaccurate);
    // The fixture still holds the session object; only its place as the current session is given
    // up. The pending request can therefore still be answered.
    UserSession::setCurrent(nullptr);
    answerSettings(true);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_FALSE(coordinator->trov().has_value());
    // The next press is taken.
    signIn(true, true);
    rate(QStringLiteral("c"), Accuracy::inaccurate);
    // The settings for c are unanswered, so the coordinator still holds the item, which shows that
    // the press was accepted.
    EXPECT_EQ(coordinator->trov()->id, QStringLiteral("c"));
}

TEST_F(FeedbackCoordinator, PendingVerdictsDieWithTheCoordinator)
{
    signIn(false, false);
    rate(QStringLiteral("a"), Accuracy::inaccurate);
    answerSettings(true);
    // Drops the fixture's reference while the verdict still waits. The container lives on and
    // would record a late commit when the clock passes the delay.
    coordinator.reset();
    manual.clock.advance(OCRFeedbackCoordinator::scheduleDelay);
    EXPECT_TRUE(container->submitted.isEmpty());
}

// Uses the real presenter in place of the recording one, so actual windows open. It checks that
// the verdict, item and delegate reach the form, and that closing lets go of the window
// controller.
TEST(FeedbackPresenter, OpensTheRealReportFormWithTheVerdictAndClosesIt)
{
    OCRFeedbackScenes::registerScenes();
    OCRFeedbackPresenter presenter;
    EXPECT_FALSE(presenter.closeReportWindow());
    Trov trov = item(QStringLiteral("a"));
    const OCRFeedback thumbsDown = verdict(QStringLiteral("a"), Accuracy::inaccurate);
    // The presenter takes the delegate as a weak pointer, so this local shared pointer is what
    // keeps the coordinator alive until lock() is checked below.
    auto delegate = std::shared_ptr<OCRFeedbackCoordinator>(OCRFeedbackCoordinator::create());
    presenter.showReportWindow(thumbsDown, trov, delegate);
    ASSERT_TRUE(presenter.reportWindowController);
    auto *form = qobject_cast<OCRFeedbackReportViewController *>(presenter.reportWindowController->contentViewController());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->feedback, thumbsDown);
    EXPECT_EQ(form->trov->id, QStringLiteral("a"));
    EXPECT_EQ(form->delegate.lock(), delegate);
    EXPECT_TRUE(presenter.reportWindowController->window()->isVisible());
    EXPECT_TRUE(presenter.closeReportWindow());
    EXPECT_FALSE(presenter.reportWindowController);
    // The controller was released by the first close, so a second one finds nothing and returns
    // false, as it did before the form was opened.
    EXPECT_FALSE(presenter.closeReportWindow());

    presenter.showHelpImproveWindow(thumbsDown, trov, delegate);
    ASSERT_TRUE(presenter.helpImproveVantrelWindowController);
    EXPECT_NE(qobject_cast<HelpImproveVantrelViewController *>(
                  presenter.helpImproveVantrelWindowController->contentViewController()),
              nullptr);
    EXPECT_TRUE(presenter.closeHelpImproveWindow());
}
