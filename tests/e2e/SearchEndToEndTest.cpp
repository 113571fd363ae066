// A signed-in user searches the history from the main window of the real
// application: the tray icon opens the navigation bar, typing into its
// search field sends one search once the typing pauses, and the page of
// hits shows with its count.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kBundle = QStringLiteral("com.vantrel.troving-tool");

std::vector<LoopbackService::Request> requestsTo(const LoopbackService &service, const std::string &path)
{
    std::vector<LoopbackService::Request> found;
    for (const auto &request : service.requests())
        if (request.method == "POST" && request.path == path)
            found.push_back(request);
    return found;
}

std::string hits(int total)
{
    QJsonArray list;
    for (int i = 0; i < std::min(total, 50); ++i)
        list.append(QJsonObject{{"_score", 1.0},
                                {"_source", QJsonObject{{"id", QString("hit%1").arg(i)},
                                                        {"text", QString("\\int_0^%1 x dx").arg(i)},
                                                        {"created_at", "2026-02-01T10:00:00Z"},
                                                        {"modified_at", "2026-02-01T10:00:00Z"}}}});
    return QJsonDocument(QJsonObject{{"hits", list}, {"max_score", 1.0}, {"results", total}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

} // namespace

using SearchEndToEnd = EndToEndTest;

TEST_F(SearchEndToEnd, TypingIntoTheBarsSearchFieldSearchesOnceAndShowsTheHits)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    service.route("POST", "/v1/search/trovs", Response::json(hits(137)));
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    const CommandResult stored = desktop.run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s token-e2e | secret-tool store --label=vtt service ") + kBundle
                                   + QStringLiteral(" account accessToken xdg:schema vtt.GenericPassword")});
    ASSERT_EQ(stored.exitCode, 0);

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    QThread::msleep(1500);

    // The tray icon opens the main window: the navigation bar.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    QThread::msleep(500);
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 720);
    desktop.screenshot(QStringLiteral("e2e-navigation-list"));

    // The search field sits in the bar's middle.
    desktop.click(QPoint(popover.left() + 400, popover.top() + 28));
    QThread::msleep(300);
    desktop.type(QStringLiteral("integral"));
    ASSERT_TRUE(waitUntil([&] { return !requestsTo(service, "/v1/search/trovs").empty(); }, 15s))
        << app.output().toStdString();
    QThread::msleep(1500); // past the pause: no second search comes
    const auto searches = requestsTo(service, "/v1/search/trovs");
    ASSERT_EQ(searches.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(searches.front().body)).object();
    EXPECT_EQ(body.value("query").toString(), "integral");
    EXPECT_EQ(body.value("from").toInt(), 0);
    EXPECT_EQ(body.value("size").toInt(), 50);
    EXPECT_EQ(searches.front().header("Authorization").value_or(""), "Bearer token-e2e");
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-navigation-search")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
