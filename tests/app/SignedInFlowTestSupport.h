#pragma once

// Stand-ins around the signed-in flow: the host (status item and flow
// switches), a presenter that records what it was asked to show, an item
// store that answers at once, and a capture that hands a fixed image to the
// recognition facade.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <cctype>
#include <string>
#include <functional>
#include <memory>

#include "contracts/AppFlow.h"
#include "app/GlobalEventMonitor.h"
#include "app/SignedInPresenting.h"
#include "app/SignedInServices.h"
#include "account/UserApiService.h"
#include "capture/ScreenshotUtility.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/UserSession.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/StatusItem.h"
#include "renderer/FakeRendererPages.h"

namespace vtt::test {

// The texts and the failure picture of the build's resources, beside the
// test's settings lists.
inline void useBuiltTexts()
{
    const QString built = qEnvironmentVariable("VTT_RESOURCES_DIR");
    const QString bundle = Bundle::main().resourcePath();
    QFile::copy(built + QStringLiteral("/Localizable.json"), bundle + QStringLiteral("/Localizable.json"));
    QDir(bundle).mkpath(QStringLiteral("images"));
    QFile::copy(built + QStringLiteral("/images/failure_icon.svg"), bundle + QStringLiteral("/images/failure_icon.svg"));
    Bundle::setMainBundlePath(bundle);
}

// A case's description as the name of a parameterised test (letters and
// digits kept, everything else "_").
inline std::string caseNameFrom(const char *why)
{
    std::string name = why;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// The recognition facade on `http`, rendering on `pages`, with a session.
inline std::shared_ptr<TrovDataProvider> makeTestDataProvider(HttpSession &http, FakeRendererPages &pages)
{
    auto provider = TrovDataProvider::make(std::make_unique<TrovRecognitionApiService>(&http),
                                           std::make_unique<TrovSolveApiService>(&http),
                                           std::make_unique<TrovSearchApiService>(&http),
                                           [&pages] { return pages.makeRenderer(); });
    provider->setSessionCheck([] { return true; });
    return provider;
}

// The current session of `email` with `token`, stored as a sign-in does.
inline void signInSession(const QString &email, HttpSession &http, const QString &token = QStringLiteral("tok-9"))
{
    auto storage = std::make_shared<ApplicationControllerStorage>();
    auto session = UserSession::create({email, token}, {}, {true, true}, std::nullopt, std::nullopt, std::nullopt,
                                       storage, std::make_shared<UserApiService>(&http));
    storage->save(*session);
    UserSession::setCurrent(session);
}

struct FakeHost final : AppFlowHost, AppUpdater {
    StatusItem item;
    int signedOutSwitches = 0;
    int signedInSwitches = 0;
    int updateChecks = 0;
    std::shared_ptr<AppFlow> flow;

    StatusItem &statusItem() override { return item; }
    void switchToSignedInFlow(bool) override { ++signedInSwitches; }
    void switchToSignedOutFlow() override { ++signedOutSwitches; }
    std::optional<SignOutNotice> signOutNotice; // of the last switch that told one
    void switchToSignedOutFlowWithNotice(const SignOutNotice &notice) override
    {
        signOutNotice = notice;
        switchToSignedOutFlow();
    }
    std::shared_ptr<AppFlow> activeFlow() const override { return flow; }
    void setActiveFlow(std::shared_ptr<AppFlow> f) override { flow = std::move(f); }
    void checkForUpdates() override { ++updateChecks; }
};

struct FakePresenter final : SignedInPresenterInput {
    PresenterState current;
    bool shown = false;
    bool detached = false;
    QStringList calls;
    struct Failure {
        QString title, message;
        std::optional<QString> informative;
        bool copiedImage;
    };
    QList<Failure> failures;
    QList<Trov> results;
    QList<HistoryPosition> positions; // of each result, in order
    std::weak_ptr<ContainerViewNavigationActionDelegate> container;
    std::weak_ptr<TrovResultViewActionDelegate> resultDelegate;
    std::weak_ptr<SignedInPresenterDelegate> presenterDelegate;

    void setContainerViewDelegate(std::weak_ptr<ContainerViewNavigationActionDelegate> d) override { container = d; }
    void setResultViewDelegate(std::weak_ptr<TrovResultViewActionDelegate> d) override { resultDelegate = d; }
    void setPresenterDelegate(std::weak_ptr<SignedInPresenterDelegate> d) override { presenterDelegate = d; }
    const PresenterState &state() const override { return current; }
    bool isPopoverShown() const override { return shown; }
    bool isDetachedState() const override { return detached; }
    bool hasDetachedCanvasWindow() const override { return false; }
    void showNavigation(const TrovNavigationState &s) override
    {
        calls << QStringLiteral("showNavigation");
        current = PresenterState::navigationState(s);
    }
    void showResult(const std::optional<Trov> &trov, const std::optional<HistoryPosition> &position,
                    const TrovTimeline &, bool) override
    {
        calls << QStringLiteral("showResult");
        current = PresenterState::result();
        if (trov && position) {
            results << *trov;
            positions << *position;
        }
    }
    void showCanvasInPopover() override { current = PresenterState::canvas(); }
    void closePopover() override { shown = false; calls << QStringLiteral("closePopover"); }
    void showPopoverForCurrentState() override
    {
        shown = true;
        calls << QStringLiteral("showPopoverForCurrentState");
    }
    void hidePopoverAndAnchor() override
    {
        shown = false;
        calls << QStringLiteral("hidePopoverAndAnchor");
    }
    QList<bool> forces; // of each showPopover, in order
    void showPopover(const TrovNavigationState &s, bool force) override
    {
        forces << force;
        showNavigation(s);
        shown = true;
        calls << QStringLiteral("showPopover");
    }
    void closeResultWindow() override
    {
        shown = false;
        calls << QStringLiteral("closeResultWindow");
    }
    QList<int> preferencesTabs; // the tab of each showPreferences
    void showPreferences(int tab) override
    {
        calls << QStringLiteral("showPreferences");
        preferencesTabs << tab;
    }
    void showAbout() override { calls << QStringLiteral("showAbout"); }
    void showFeedback() override { calls << QStringLiteral("showFeedback"); }
    void showFailure(const QString &title, const QString &message, const std::optional<QString> &informative,
                     bool copiedImage) override
    {
        failures << Failure{title, message, informative, copiedImage};
        shown = true;
    }
    void closeAuxiliaryWindows() override { calls << QStringLiteral("closeAuxiliaryWindows"); }
    void restartEventMonitorForState(SignedInPresenterDelegate &delegate) override
    {
        if (current.kind != PresenterState::Case::canvas && delegate.eventMonitor())
            delegate.eventMonitor()->start();
    }
    void showCanvas() override { calls << QStringLiteral("showCanvas"); }
    void popOutCanvas() override { calls << QStringLiteral("popOutCanvas"); }
    // The placement calls of a detached popover, apart from `calls`.
    QStringList placement;
    void rememberPopoverFrame() override { placement << QStringLiteral("rememberPopoverFrame"); }
    void presentPopover() override
    {
        shown = true;
        calls << QStringLiteral("presentPopover");
    }
    void moveToOriginTopLeft() override { placement << QStringLiteral("moveToOriginTopLeft"); }
    void setTopMostWindowLevel() override {}
    void setStateDependentWindowLevel() override { placement << QStringLiteral("setStateDependentWindowLevel"); }
    bool isFullscreenSpaceActive() const override { return false; }
    bool isFullscreenBackdropOnScreen() const override { return false; }
    void closeDetachedCanvasWindow() override { calls << QStringLiteral("closeDetachedCanvasWindow"); }
    bool showCanvasError(const QString &) override { return false; }
};

// Answers on the next turn of the main queue, as the store does.
struct FakeStore final : SignedInTrovStore {
    QList<Trov> created;
    bool knowsEveryItem = true;
    qint64 unsent = 0;
    int syncRequests = 0;
    int pauses = 0;
    int resumes = 0;
    int removals = 0;
    std::weak_ptr<ErrorHandling> handler;

    void setErrorHandler(std::weak_ptr<ErrorHandling> h) override { handler = std::move(h); }
    std::weak_ptr<TrovUISyncingDelegate> syncing;
    void setSyncingUIDelegate(std::weak_ptr<TrovUISyncingDelegate> d) override { syncing = std::move(d); }
    // False: the store cannot write (the created items are not kept).
    bool writes = true;
    int pendingSaves = 0;
    void createTrov(const Trov &trov, const std::optional<DrawnStackV3> &,
                    std::function<void(bool stored)> completion) override
    {
        if (writes)
            created << trov;
        MainQueue::async([completion = std::move(completion), stored = writes] { completion(stored); });
    }
    QList<Trov> updated;
    QList<Trov> feedbacks;
    QList<Trov> originRequests;
    QImage originImage; // what loadOriginImage hands back (none when null)
    void updateTrov(const Trov &trov) override { updated << trov; }
    void addOCRFeedback(const Trov &trov) override { feedbacks << trov; }
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override
    {
        originRequests << trov;
        Trov loaded = trov;
        if (loaded.originImage.isNull())
            loaded.originImage = originImage;
        MainQueue::async([completion = std::move(completion), loaded] { completion(loaded); });
    }
    void historyPosition(const Trov &,
                         std::function<void(const std::optional<HistoryPosition> &)> completion) override
    {
        const bool known = knowsEveryItem;
        const qsizetype count = created.size();
        MainQueue::async([completion = std::move(completion), known, count] {
            if (known)
                completion(HistoryPosition{{Direction::forward, 0}, {Direction::backward, count - 1}});
            else
                completion(std::nullopt);
        });
    }
    // Where an item not kept would stand: after the items created so far.
    void placeAmongStored(const Trov &, std::function<void(const HistoryPosition &)> completion) override
    {
        const qsizetype count = created.size();
        MainQueue::async([completion = std::move(completion), count] {
            completion(HistoryPosition{{Direction::forward, 0}, {Direction::backward, count}});
        });
    }
    // What the disk refuses at each save of the pending changes (a reason),
    // in turn; none once they run out.
    QStringList refusals;
    std::optional<QString> savePendingChanges() override
    {
        ++pendingSaves;
        if (refusals.isEmpty())
            return std::nullopt;
        return refusals.takeFirst();
    }
    // Neighbours by the id of the item asked about and the move.
    struct Move {
        QString from;
        Direction direction;
        bool toEnd;
    };
    QList<Move> moves;
    std::function<std::optional<std::pair<Trov, HistoryPosition>>(const Move &)> neighbour;
    void adjacentTrov(const Trov &trov, Direction direction, bool toEnd,
                      std::function<void(const Trov &, const HistoryPosition &)> completion) override
    {
        const Move move{trov.id, direction, toEnd};
        moves << move;
        const auto found = neighbour ? neighbour(move) : std::nullopt;
        MainQueue::async([completion = std::move(completion), found] {
            if (found)
                completion(found->first, found->second);
        });
    }
    QList<Trov> removed;
    QList<std::function<void()>> pageRequests;
    QList<std::function<void(const std::optional<Error> &)>> deleteAllRequests;
    void removeTrov(const Trov &trov) override { removed << trov; }
    void loadNextPage(std::function<void()> completion) override { pageRequests << std::move(completion); }
    void deleteAllTrovs(std::function<void(const std::optional<Error> &)> completion) override
    {
        deleteAllRequests << std::move(completion);
    }
    void requestSyncSoon() override { ++syncRequests; }
    void pauseSync() override { ++pauses; }
    void resumeSync() override { ++resumes; }
    void countUnsentTrovs(std::function<void(qint64)> completion) override
    {
        MainQueue::async([completion = std::move(completion), n = unsent] { completion(n); });
    }
    // Set: a clearing never ends (the process is killed before the store
    // is emptied).
    bool clearingNeverEnds = false;
    void removeAllLocalData(std::function<void()> completion) override
    {
        ++removals;
        if (clearingNeverEnds)
            return;
        created.clear();
        MainQueue::async(std::move(completion));
    }
    // A forced sign-out's clearing: for whom it kept, and what it answers.
    QStringList keptFor;
    KeptChangesOutcome keeping;
    void removeAllLocalDataKeeping(const QString &email,
                                   std::function<void(const KeptChangesOutcome &)> completion) override
    {
        keptFor << email;
        removeAllLocalData([completion = std::move(completion), outcome = keeping] { completion(outcome); });
    }
    // What an earlier account's cut-short sign-out left, cleared at a
    // sign-in: for whom, answered only when a test says so.
    QStringList unfinishedFor;
    QList<bool> unfinishedKept; // whether each clearing kept the changes
    QList<std::function<void(const KeptChangesOutcome &)>> heldUnfinished;
    void clearUnfinishedSignOut(const QString &email, bool keepsChanges,
                                std::function<void(const KeptChangesOutcome &)> completion) override
    {
        unfinishedFor << email;
        unfinishedKept << keepsChanges;
        heldUnfinished << std::move(completion);
    }
    // The kept copies dropped after a confirmed question: for whom, what the
    // question lost, and why each could not be removed (none: it was).
    struct Discard {
        QString email;
        ConfirmedLoss loss;
        bool operator==(const Discard &) const = default;
    };
    QList<Discard> discards;
    std::optional<QString> discardFailure;
    std::optional<QString> discardKeptChanges(const QString &email, ConfirmedLoss loss) override
    {
        discards << Discard{email, loss};
        return discardFailure;
    }
    // The restores asked for at sign-in, answered only when a test says so
    // (held) or at once.
    QStringList restoredFor;
    bool holdRestores = false;
    QList<std::function<void()>> heldRestores;
    void restoreKeptChanges(const QString &email, std::function<void()> completion) override
    {
        restoredFor << email;
        if (holdRestores)
            heldRestores << std::move(completion);
        else
            completion();
    }
};

// A capture that hands its image to the recognition facade at once.
struct InstantCapture final : ScreenshotUtilityProtocol {
    std::weak_ptr<ScreenshotUtilityDelegate> target;
    QImage image;
    int takes = 0;
    // Ends without an image instead: the person cancels, or (with an
    // error) the capture fails, as the capture utility reports either.
    bool endsWithoutImage = false;
    std::optional<Error> failure;
    std::shared_ptr<ScreenshotUtilityDelegate> delegate() const override { return target.lock(); }
    void setDelegate(std::weak_ptr<ScreenshotUtilityDelegate> d) override { target = std::move(d); }
    void takeScreenshot() override
    {
        ++takes;
        const auto d = target.lock();
        if (!d)
            return;
        if (!endsWithoutImage) {
            d->recognize(image, TrovTimeline());
            return;
        }
        if (failure && d->errorHandler())
            d->errorHandler()->handleError(*failure, false, RecognitionOperationTag::regular);
        d->setIsActiveAction(false);
    }
};

} // namespace vtt::test
