// Route commands over the session bus of the test run: a command finds the
// instance of its own desktop, hands the route and the activation token over
// and is answered at once; with no instance it learns so.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <future>

#include "app/AppDelegate.h"
#include "platform/RouteCommands.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

struct Delivered {
    AppRoute route;
    QByteArray token;
};

class RouteCommandsBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (scripts/test.sh starts one)";
        // A desktop of this test alone, so no instance of the run answers.
        m_display = qgetenv("DISPLAY");
        qputenv("DISPLAY", QByteArray(":vtt-route-test-") + QByteArray::number(qint64(QCoreApplication::applicationPid())));
        RouteCommands::setHandler([this](AppRoute route, const QByteArray &token) { delivered.push_back({route, token}); });
    }
    void TearDown() override
    {
        RouteCommands::stopServing();
        RouteCommands::setHandler({});
        qputenv("DISPLAY", m_display);
    }

    // The command's side runs off the main thread: the instance answers
    // from the main thread's event loop.
    static RouteCommands::HandOver handOver(AppRoute route, const QByteArray &token)
    {
        auto answer = std::async(std::launch::async, [=] { return RouteCommands::handOver(route, token, 5000); });
        test::waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(10));
        return answer.get();
    }

    std::vector<Delivered> delivered;

private:
    QByteArray m_display;
};

} // namespace

TEST_F(RouteCommandsBus, ACommandIsHandedToTheInstanceOfItsDesktop)
{
    EXPECT_EQ(handOver(AppRoute::capture, "token-1"), RouteCommands::HandOver::noInstance);
    EXPECT_FALSE(RouteCommands::instanceNameHolder());

    ASSERT_TRUE(RouteCommands::serve());
    // The bus names the instance's process (a start ends it, and only it).
    EXPECT_EQ(RouteCommands::instanceNameHolder(), std::optional<qint64>(QCoreApplication::applicationPid()));
    EXPECT_EQ(handOver(AppRoute::capture, "token-1"), RouteCommands::HandOver::handedOver);
    EXPECT_EQ(handOver(AppRoute::openApp, "bad token"), RouteCommands::HandOver::handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered[0].route, AppRoute::capture);
    EXPECT_EQ(delivered[0].token, QByteArray("token-1"));
    EXPECT_EQ(delivered[1].route, AppRoute::openApp);
    EXPECT_TRUE(delivered[1].token.isEmpty()); // not a token that is passed on

    // A route the instance does not know is refused and runs nothing.
    QDBusMessage call = QDBusMessage::createMethodCall(RouteCommands::busName(), QString::fromLatin1(RouteCommands::objectPath),
                                                       QString::fromLatin1(RouteCommands::interfaceName),
                                                       QStringLiteral("Run"));
    call << QStringLiteral("quit") << QString();
    const QDBusReply<bool> refused = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    ASSERT_TRUE(refused.isValid()) << refused.error().message().toStdString();
    EXPECT_FALSE(refused.value());

    // Once the instance lets the name go, the next command becomes the instance.
    RouteCommands::stopServing();
    EXPECT_EQ(handOver(AppRoute::latexEditor, {}), RouteCommands::HandOver::noInstance);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(RouteCommandsBus, TheDelegateServesTheRoutesToItsActiveFlow)
{
    struct RouteFlow final : AppFlow {
        QList<AppRoute> routes;
        void start() override {}
        void applicationDidBecomeActive() override {}
        void applicationWillResignActive() override {}
        void handleURL(const QUrl &) override {}
        void performRoute(AppRoute route) override { routes << route; }
    };
    auto flow = std::make_shared<RouteFlow>();
    AppDelegate::FlowMakers makers;
    makers.signedIn = [flow](AppDelegate &) { return flow; };
    makers.signedOut = [flow](AppDelegate &) { return flow; };
    struct NoUpdater final : AppUpdater {
        std::shared_ptr<AppFlow> flow;
        std::shared_ptr<AppFlow> activeFlow() const override { return flow; }
        void setActiveFlow(std::shared_ptr<AppFlow> f) override { flow = std::move(f); }
        void checkForUpdates() override {}
    };
    AppDelegate delegate(makers, std::make_unique<NoUpdater>());
    delegate.switchToSignedInFlow(false);
    delegate.serveRouteCommands();
    EXPECT_EQ(handOver(AppRoute::markdownEditor, {}), RouteCommands::HandOver::handedOver);
    EXPECT_TRUE(test::waitUntil([&] { return flow->routes == QList<AppRoute>{AppRoute::markdownEditor}; }));
}

TEST_F(RouteCommandsBus, OfTwoCommandsWithoutAnInstanceOnlyTheOneThatClaimedTheNameBecomesIt)
{
    ASSERT_EQ(RouteCommands::claimInstanceName(), RouteCommands::Claim::claimed);
    EXPECT_TRUE(RouteCommands::claimedInstanceName());
    // The other command's claim, on a connection of its own, is refused; it
    // learns that the instance is still starting and waits for it.
    auto other = std::async(std::launch::async, [] { return RouteCommands::claimInstanceName(); });
    ASSERT_TRUE(test::waitUntil([&] { return other.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(other.get(), RouteCommands::Claim::taken);
    EXPECT_EQ(handOver(AppRoute::capture, {}), RouteCommands::HandOver::starting);

    // Serving moves the name to the application's connection.
    ASSERT_TRUE(RouteCommands::serve());
    EXPECT_EQ(handOver(AppRoute::capture, "token-2"), RouteCommands::HandOver::handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 1; }));
    EXPECT_EQ(delivered[0].token, QByteArray("token-2"));
}
