// The solver and search-result tabs of the real application: a recognised
// formula's Solver tab sends its LaTeX to the solve endpoint and shows the
// answer (markup in it shown as text, its script never run), "?" opens the
// help page, and the Search tab sends the item's text to the search
// endpoint; that answer takes 5 s, during which the user moves to other
// tabs and the window answers at once, and it is shown when it arrives.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/ResultScreens.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kLatex = QStringLiteral("x^{2}-4=0");
const QString kText = QStringLiteral("\\( x^{2}-4=0 \\)");

std::size_t posts(const LoopbackService &service, const std::string &path)
{
    std::size_t count = 0;
    for (const auto &request : service.requests())
        count += request.method == "POST" && request.path == path;
    return count;
}

std::optional<LoopbackService::Request> lastPost(const LoopbackService &service, const std::string &path)
{
    std::optional<LoopbackService::Request> found;
    for (const auto &request : service.requests())
        if (request.method == "POST" && request.path == path)
            found = request;
    return found;
}

QJsonObject bodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The solve and search endpoints of this case; the answers carry markup and
// a script that would call the service back if it ever ran.
void routeAnswers(LoopbackService &service)
{
    const QString base = service.baseUrl();
    const QString summary = QStringLiteral("### Solution\n\n$$x = 2 \\quad x = -2$$\n\n<b>shown as text</b> "
                                           "<script>fetch('%1/ran-script')</script><img src=\"%1/ran-image.png\">")
                                .arg(base);
    service.route("POST", "/v1/solve",
                  Response::json(QJsonDocument(QJsonObject{{"summary", summary}}).toJson().toStdString()));
    Response search = Response::json(QJsonDocument(QJsonObject{
        {"vmd", QStringLiteral("## Similar items\n\n1. $x^{2}-9=0$ has the roots $\\pm 3$\n2. $x^{2}=4$")}})
                                         .toJson()
                                         .toStdString());
    search.delay = 5s;
    service.route("POST", "/v1/search", search);
}

// Moves with Shift and an arrow through the window's tabs until `arrived`.
bool stepTabsUntil(const Desktop &desktop, const QString &key, const std::function<bool()> &arrived, int steps = 6)
{
    for (int step = 0; step < steps; ++step) {
        desktop.key(key);
        if (waitUntil(arrived, 3s))
            return true;
    }
    return false;
}

// The middle of the solver's "?": the right end of the bar between its two
// separators under the rendered content.
std::optional<QPoint> helpButton(const QString &screenshot, const QRect &window)
{
    const QImage screen(screenshot);
    const QList<int> rows = separatorRows(screen, window);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.at(i) - rows.at(i - 1) >= 50)
            continue;
        const int y = (rows.at(i) + rows.at(i - 1)) / 2;
        for (int x = window.right() - 3; x > window.left() + window.width() / 2; --x)
            for (int dy = -5; dy <= 5; ++dy)
                if (qGray(screen.pixel(x, y + dy)) < 170)
                    return QPoint(x - 8, y);
    }
    return std::nullopt;
}

} // namespace

using SolverSearchEndToEnd = EndToEndTest;

TEST_F(SolverSearchEndToEnd, SolverAndSearchTabsAskTheServiceAndShowTheAnswers)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    routeBasics(service);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-solve",
                                          R"json("latex":"x^{2}-4=0","text":"\\( x^{2}-4=0 \\)")json")));
    routeAnswers(service);
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(desktop.storeAccessToken());
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    settle(1500ms);

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    // The formats are in once the OCR tab's choice is on the clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kLatex); }, 30s)) << app.output().toStdString();
    settle(1000ms);
    EXPECT_EQ(posts(service, "/v1/solve"), 0u) << "nothing is solved before the tab is shown";
    EXPECT_EQ(posts(service, "/v1/search"), 0u);

    // The Solver tab: the LaTeX goes to the service, the answer is drawn.
    ASSERT_TRUE(stepTabsUntil(desktop, QStringLiteral("shift+Down"), [&] { return posts(service, "/v1/solve") == 1; }))
        << app.output().toStdString();
    const auto solve = lastPost(service, "/v1/solve");
    ASSERT_TRUE(solve);
    EXPECT_EQ(bodyOf(*solve), QJsonObject({{"latex", kLatex}}));
    EXPECT_EQ(solve->header("Authorization"), std::optional<std::string>("Bearer token-e2e"));
    const QRect window = *resultWindow(desktop, app);
    // Under the rendered formula and the tab's bar.
    const QRect answerArea(window.left() + 20, window.top() + window.height() / 3, window.width() - 40,
                           window.height() * 2 / 3 - 20);
    QString solverShot;
    waitUntil([&] {
        solverShot = desktop.screenshot(QStringLiteral("e2e-solver-tab"));
        return darkPixels(solverShot, answerArea) > 150;
    }, 30s);
    EXPECT_GT(darkPixels(solverShot, answerArea), 150) << solverShot.toStdString();

    // "?" opens the help page beside the window.
    const int windowsBefore = int(app.visibleWindows().size());
    const std::optional<QPoint> help = helpButton(solverShot, window);
    ASSERT_TRUE(help) << solverShot.toStdString();
    desktop.click(*help);
    EXPECT_TRUE(waitUntil([&] { return int(app.visibleWindows().size()) > windowsBefore; }, 10s));
    settle(1000ms);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-solver-help")).isEmpty());
    // A press elsewhere in the window closes it again.
    desktop.click(QPoint(window.left() + 40, window.bottom() - 40));
    EXPECT_TRUE(waitUntil([&] { return int(app.visibleWindows().size()) == windowsBefore; }, 10s));

    // The Search tab: the text goes out, and the answer takes 5 s. Meanwhile
    // the user goes two tabs back to Original, whose address is copied at once.
    ASSERT_TRUE(stepTabsUntil(desktop, QStringLiteral("shift+Down"), [&] { return posts(service, "/v1/search") == 1; }))
        << app.output().toStdString();
    QElapsedTimer sinceSearch;
    sinceSearch.start();
    const auto search = lastPost(service, "/v1/search");
    ASSERT_TRUE(search);
    EXPECT_EQ(bodyOf(*search), QJsonObject({{"text", kText}}));
    const QString address = service.baseUrl() + QStringLiteral("/images/svc-solve.png");
    desktop.key(QStringLiteral("shift+Up"));
    desktop.key(QStringLiteral("shift+Up"));
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(address); }, 4s)) << clipboard(desktop).toStdString();
    EXPECT_LT(sinceSearch.elapsed(), 5000) << "the window waited for the search";
    EXPECT_EQ(posts(service, "/v1/search"), 1u);

    // Back on the Search tab the answer is drawn once it has come, without
    // a second request.
    desktop.key(QStringLiteral("shift+Down"));
    desktop.key(QStringLiteral("shift+Down"));
    QString searchShot;
    waitUntil([&] {
        if (sinceSearch.elapsed() < 6000)
            return false;
        searchShot = desktop.screenshot(QStringLiteral("e2e-search-tab"));
        return darkPixels(searchShot, answerArea) > 150;
    }, 40s);
    EXPECT_GT(darkPixels(searchShot, answerArea), 150) << searchShot.toStdString();
    EXPECT_EQ(posts(service, "/v1/search"), 1u);
    EXPECT_EQ(posts(service, "/v1/solve"), 1u);

    // Nothing in the answers ever ran or fetched anything.
    for (const auto &request : service.requests())
        EXPECT_EQ(request.path.find("/ran-"), std::string::npos) << request.path;
    EXPECT_TRUE(app.isRunning());
}
