// What the person chose to lose stays lost: the signed-in flow over the real
// repository and the fake item service, with an edit that a forced sign-out
// kept aside for the account and that its next sign-in put back, or could
// not put back on a full disk (then it lives in memory only). Each way the
// session or the process can end, and whether the next sign-in or start
// sends the edit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SignedInFlowTestSupport.h"
#include "SyncHarness.h"
#include "account/UserApiService.h"
#include "app/SignedInFlowController.h"
#include "app/TrovRepositoryStore.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/UserSession.h"
#include "pdf/PDFExportCancelling.h"
#include "platform/Alerts.h"
#include "platform/FileLocations.h"
#include "platform/HotKeyCenter.h"
#include "platform/SecureStore.h"
#include "platform/UserNotifications.h"
#include "renderer/FakeRendererPages.h"
#include "store/KeptChanges.h"

namespace {

using vtt::test::SyncHarness;

const QString kLossAnn = QStringLiteral("ann@example.com");
const QString kLossEdit = QStringLiteral("A changed");

// How the session or the process ends after the sign-in.
enum class Road {
    logOut,           // Log Out, its question ("1 item ... lost") confirmed
    logOutCutShort,   // the same, the process ended before the request
    quitAndLose,      // Quit, "Quit and Lose Changes" while the disk refuses
    sessionEnd,       // the desktop session's end: nothing asked
    logOutNothingUnsent, // everything sent first: Log Out asks nothing
};

struct ConfirmedLossRow {
    const char *why;
    Road road;
    bool refused; // a full disk refused the sign-in's restore
    int asked;    // questions asked on the road
    bool keptAfterRoad;
    int sent;     // changes of the edit the service received in all
    bool removable = true; // false: the folder of the kept copies refuses its removal
};

void PrintTo(const ConfirmedLossRow &row, std::ostream *os)
{
    *os << row.why;
}

struct TakenNotifications final : vtt::UserNotifying {
    void deliver(const vtt::UserNotification &) override {}
};

class ConfirmedLossStaysLost : public ::testing::TestWithParam<ConfirmedLossRow> {
protected:
    void SetUp() override
    {
        vtt::HotKeyCenter::setCurrent(&center);
        vtt::test::useBuiltTexts();
        // A notification server takes the notices of this case.
        vtt::UserNotifications::setShared(std::make_shared<TakenNotifications>());
        vtt::UserDefaults::resetStandardForTesting();
        vtt::ApplicationController::registerDefaults();
    }
    void TearDown() override
    {
        flow.reset();
        provider.reset();
        vtt::UserSession::setCurrent(nullptr);
        vtt::UserNotifications::setShared(nullptr);
        vtt::HotKeyCenter::setCurrent(nullptr);
        vtt::FileLocations::setWriteFailureForTesting(QString(), 0);
    }

    void signIn(const QString &token)
    {
        vtt::test::signInSession(kLossAnn, h.session, token);
    }

    // The flow of a sign-in or a start, over the harness's repository: it
    // puts back what is kept for the account before its first pass.
    void startFlow()
    {
        flow.reset();
        provider = vtt::test::makeTestDataProvider(h.session, pages);
        vtt::SignedInFlowController::Collaborators parts;
        parts.dataProvider = provider;
        parts.store = std::make_shared<vtt::TrovRepositoryStore>(h.repository);
        parts.presenter = presenter;
        parts.pdfExports = pdfExports;
        parts.quit = [this] { ++quits; };
        flow = vtt::SignedInFlowController::make(host, parts);
        flow->start();
        h.settle();
    }

    // Item A of the account, edited here while no pass could send it, and
    // the service's end of the session keeping the edit aside.
    void keepAnEditAside()
    {
        itemId = h.service.addItem("A");
        ASSERT_TRUE(h.runPass());
        h.offline([&] {
            vtt::Trov edit = *h.storedTrov(itemId);
            edit.applyEditedContent(std::nullopt, kLossEdit, std::nullopt);
            h.repository->updateTrov(edit);
        });
        std::optional<vtt::KeptChangesOutcome> kept;
        h.repository->removeAllLocalDataKeeping(kLossAnn, [&](const vtt::KeptChangesOutcome &o) { kept = o; });
        ASSERT_TRUE(h.runUntil([&] { return kept.has_value(); }));
        ASSERT_EQ(kept->items, 1);
        ASSERT_TRUE(QFileInfo::exists(vtt::KeptChanges::pathFor(kLossAnn)));
    }

    // The edits of item A the service received.
    int sentEdits() const
    {
        int sent = 0;
        for (const auto &request : h.loopback.requestsTo("PATCH", "/v1/trovs/" + itemId.toStdString()))
            sent += QString::fromStdString(request.body).contains(kLossEdit);
        return sent;
    }

    // The stored session's account signs in again, or the process starts
    // again with it, and passes run.
    void nextSignInOrStart(Road road)
    {
        if (road == Road::logOut || road == Road::logOutNothingUnsent) {
            ASSERT_TRUE(h.runUntil([&] { return host.signedOutSwitches == 1; }));
            signIn(QStringLiteral("token-2"));
        } else {
            // The process ends as the disk leaves it, and starts again.
            flow.reset();
            h.close();
            full.reset();
            h.open();
        }
        h.signedIn = true;
        startFlow();
        // Awake once what a cut-short sign-out left is cleared.
        ASSERT_TRUE(h.runUntil([&] { return flow->areHotKeysEnabled(); }));
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(h.runPass());
    }

    SyncHarness h;
    vtt::FakeHotKeyCenter center;
    vtt::ScopedMemorySecureStore secrets;
    vtt::test::FakeRendererPages pages;
    vtt::test::FakeHost host;
    std::shared_ptr<vtt::test::FakePresenter> presenter = std::make_shared<vtt::test::FakePresenter>();
    struct NoPdfExports : vtt::PDFExportCancelling {
        void cancelAll() override {}
    };
    std::shared_ptr<NoPdfExports> pdfExports = std::make_shared<NoPdfExports>();
    std::shared_ptr<vtt::TrovDataProvider> provider;
    std::shared_ptr<vtt::SignedInFlowController> flow;
    // While set, the disk is full.
    std::optional<vtt::test::ScopedWriteFailure> full;
    QString itemId;
    int quits = 0;
};

} // namespace

// A question that counted the kept edit and was confirmed removes the copy
// kept aside, whether or not the disk had taken it back: no later sign-in
// or start sends it. A road that asked nothing keeps the copy, and the edit
// is sent. Another account's kept copy and a damaged one set aside beside
// Ann's are never removed.
TEST_P(ConfirmedLossStaysLost, OnEveryRoadAndNothingElseIsRemoved)
{
    const ConfirmedLossRow &row = GetParam();
    keepAnEditAside();
    if (HasFatalFailure())
        return;
    vtt::KeptChanges bobs;
    bobs.email = QStringLiteral("bob@example.com");
    bobs.trovs = {QVariantMap{{QStringLiteral("id"), QStringLiteral("bob-1")}, {QStringLiteral("text"), QStringLiteral("b")}}};
    ASSERT_TRUE(vtt::KeptChanges::write(bobs).isSuccess());
    const QString damaged = vtt::KeptChanges::pathFor(kLossAnn).chopped(5) + QStringLiteral(".unreadable-20260301T080000000Z.cbor");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not what a kept copy holds");
    }

    h.signedIn = row.road == Road::logOutNothingUnsent;
    signIn(QStringLiteral("token-1"));
    if (row.refused)
        full.emplace(SQLITE_FULL);
    startFlow();
    ASSERT_EQ(QFileInfo::exists(vtt::KeptChanges::pathFor(kLossAnn)), row.refused);
    if (!row.removable)
        vtt::FileLocations::setWriteFailureForTesting(vtt::KeptChanges::folder(), EACCES);
    if (row.road == Road::logOutNothingUnsent) {
        full.reset();
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(h.runPass());
        ASSERT_EQ(sentEdits(), 1);
    }

    int asked = 0;
    h.loopback.route("POST", "/v1/user/logout", vtt::test::LoopbackService::Response::json("{}"));
    vtt::ScopedAlertResponder responder([&](const vtt::Alert &alert) {
        ++asked;
        // Log Out, or Quit and Lose Changes: each question's loss accepted.
        return alert.buttons.size() == 3 ? 1 : 0;
    });
    switch (row.road) {
    case Road::logOut:
    case Road::logOutCutShort:
    case Road::logOutNothingUnsent:
        flow->directToLogoutRoute();
        h.settle();
        if (row.road == Road::logOutCutShort)
            break;
        // The store takes writes again for its clearing.
        full.reset();
        ASSERT_TRUE(h.runUntil([&] { return host.signedOutSwitches == 1; }));
        break;
    case Road::quitAndLose:
        flow->quitApplication();
        EXPECT_EQ(quits, 1);
        break;
    case Road::sessionEnd:
        flow->applicationWillTerminate();
        break;
    }
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(QFileInfo::exists(vtt::KeptChanges::pathFor(kLossAnn)), row.keptAfterRoad);
    // A copy that stays is said, with what it means.
    ASSERT_EQ(host.signOutNotice.has_value(), !row.removable);
    if (!row.removable) {
        EXPECT_EQ(host.signOutNotice->title, QStringLiteral("Changes you chose to lose could not be removed"));
        EXPECT_EQ(host.signOutNotice->details,
                  QStringLiteral("A copy of them kept on this computer could not be removed (Permission denied). It "
                                 "will be put back and sent the next time this account is signed in here."));
    }
    vtt::FileLocations::setWriteFailureForTesting(QString(), 0);

    nextSignInOrStart(row.road);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(sentEdits(), row.sent);
    EXPECT_FALSE(QFileInfo::exists(vtt::KeptChanges::pathFor(kLossAnn)));
    EXPECT_TRUE(QFileInfo::exists(vtt::KeptChanges::pathFor(QStringLiteral("bob@example.com"))));
    EXPECT_TRUE(QFileInfo::exists(damaged));
}

INSTANTIATE_TEST_SUITE_P(
    SignedInFlow, ConfirmedLossStaysLost,
    ::testing::Values(
        ConfirmedLossRow{"log out, the edit put back", Road::logOut, false, 1, false, 0},
        ConfirmedLossRow{"log out, the edit in memory", Road::logOut, true, 1, false, 0},
        ConfirmedLossRow{"log out, the edit in memory, its copy not removable", Road::logOut, true, 1, true, 1, false},
        ConfirmedLossRow{"log out cut short, the edit put back", Road::logOutCutShort, false, 1, false, 0},
        ConfirmedLossRow{"log out cut short, the edit in memory", Road::logOutCutShort, true, 1, true, 0},
        ConfirmedLossRow{"quit, the edit put back", Road::quitAndLose, false, 0, false, 1},
        ConfirmedLossRow{"quit and lose, the edit in memory", Road::quitAndLose, true, 1, false, 0},
        ConfirmedLossRow{"the session's end, the edit put back", Road::sessionEnd, false, 0, false, 1},
        ConfirmedLossRow{"the session's end, the edit in memory", Road::sessionEnd, true, 0, true, 1},
        ConfirmedLossRow{"log out, everything sent", Road::logOutNothingUnsent, false, 0, false, 1},
        ConfirmedLossRow{"log out, everything sent once the disk took it", Road::logOutNothingUnsent, true, 0, false,
                         1}),
    [](const auto &info) { return vtt::test::caseNameFrom(info.param.why); });
