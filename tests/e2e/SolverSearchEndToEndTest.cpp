// The solver and search-result tabs as the application's own scenes build
// them, on the X server, asking the loopback service through the shared
// data provider with a signed-in session: a recognised formula's solver tab
// sends its LaTeX to the solve endpoint and draws the answer (markup in it
// shown as text, its script never run), "?" opens the help page, and the
// search tab sends the item's text to the search endpoint; that answer
// takes 5 s, during which the user is on another tab and the window keeps
// answering, and it is shown when they come back, without a second request.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <iostream>

#include "SessionFakes.h"
#include "capture/TrovDataProvider.h"
#include "foundation/AppSettings.h"
#include "foundation/Trov.h"
#include "platform/Bundle.h"
#include "platform/Popover.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WebView.h"
#include "rendering/RenderingScenes.h"
#include "rendering/WebViewController.h"
#include "result/ResultScenes.h"
#include "result/tabs/SolverHelpViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "result/tabs/TrovSearchResultViewController.h"
#include "result/tabs/TrovSolverResultViewController.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using vtt::test::e2e::TestResources;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kLatex = QStringLiteral("x^{2}-4=0");
const QString kText = QStringLiteral("\\( x^{2}-4=0 \\)");

std::string png()
{
    QImage image(480, 120, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 246));
    for (int y = 50; y < 70; ++y)
        for (int x = 40; x < 440; ++x)
            image.setPixelColor(x, y, QColor(30, 80, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A formula as the recognition service answers it, its original image on the loopback service.
Trov recognisedFormula(const LoopbackService &service)
{
    const QJsonObject fullsize{
        {"url", service.baseUrl() + QStringLiteral("/images/svc-solve.png")}, {"width", 480}, {"height", 120}};
    const QJsonObject json{{"id", "svc-solve"},
                           {"is_pending", false},
                           {"confidence", 0.93},
                           {"latex", kLatex},
                           {"text", kText},
                           {"images", QJsonObject{{"original", QJsonObject{{"fullsize", fullsize}}}}}};
    return Trov::initFromDictionary(json).value_or(Trov());
}

std::vector<LoopbackService::Request> posts(const LoopbackService &service, const std::string &path)
{
    std::vector<LoopbackService::Request> found;
    for (const auto &request : service.requests())
        if (request.method == "POST" && request.path == path)
            found.push_back(request);
    return found;
}

QJsonObject bodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

QString screenshotPath(const QString &name)
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// What the X server shows of the widget's window (the web pages included).
QImage onScreen(QWidget *widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

int darkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            count += qGray(image.pixel(x, y)) < 110;
    return count;
}

// The value of an expression on the page, or an empty value when it failed.
QVariant evaluate(WebViewController *controller, const QString &script)
{
    if (!controller || !controller->internalWebView())
        return {};
    std::optional<QVariant> value;
    controller->internalWebView()->evaluateJavaScript(script, [&](const WebScriptResult &result) {
        value = result.isSuccess() ? result.value() : QVariant();
    });
    waitUntil([&] { return value.has_value(); }, 10s);
    return value.value_or(QVariant());
}

class SolverSearchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(resources.isValid());
        Bundle::setMainBundlePath(resources.path());
        AppSettings::resetForTesting();
        registerApplicationFonts();
        TrovRepository::setShared(TrovRepository::create());
        routeService();
        // Signed in: the service's requests carry this session's token.
        session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("token-e2e")}, {},
                                      SessionRecords::LocalSettings{false, true}, std::nullopt, std::nullopt,
                                      std::nullopt, std::make_shared<CountingStorage>(), std::make_shared<FakeUserApi>());
        session->invalidateTimers();
        UserSession::setCurrent(session);

        rendering::registerScenes();
        result::registerScenes();
        Storyboard *board = Storyboard::named(QStringLiteral("Result"));
        Storyboard *support = Storyboard::named(QStringLiteral("ResultSupport"));
        ASSERT_TRUE(board && support);
        solver = board->instantiateAs<TrovSolverResultViewController>(QStringLiteral("TrovSolverResultViewController"));
        search = board->instantiateAs<TrovSearchResultViewController>(QStringLiteral("TrovSearchResultViewController"));
        origin = board->instantiateAs<TrovOriginResultViewController>(QStringLiteral("TrovOriginResultViewController"));
        // The window's shared view of the rendered item, which the solver tab takes while shown.
        content = support->instantiateAs<WebViewController>(QStringLiteral("WebViewController"));
        ASSERT_TRUE(solver && search && origin && content);
        // Sized as the window sizes it for a one-line formula.
        content->view()->setFixedSize(700, 80);

        window.setWindowTitle(QStringLiteral("Solver and search"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(&window);
        stack->addWidget(solver->view());
        stack->addWidget(search->view());
        stack->addWidget(origin->view());
        layout->addWidget(stack);
        window.resize(760, 640);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        solver.reset();
        search.reset();
        origin.reset();
        content.reset();
        UserSession::setCurrent(nullptr);
        TrovRepository::setShared(nullptr);
        Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
        AppSettings::resetForTesting();
    }

    // The answers carry markup and a script that would call the service
    // back if it ever ran; the search answer takes 5 s.
    void routeService()
    {
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        Response image;
        image.body = png();
        image.contentType = "image/png";
        service.route("GET", "/images/", image, LoopbackService::Match::Prefix);
        const QString summary = QStringLiteral("### Solution\n\n$$x = 2 \\quad x = -2$$\n\n<b id=\"markup\">shown as text</b> "
                                               "<script>fetch('%1/ran-script')</script><img src=\"%1/ran-image.png\">")
                                    .arg(service.baseUrl());
        service.route("POST", "/v1/solve",
                      Response::json(QJsonDocument(QJsonObject{{"summary", summary}}).toJson().toStdString()));
        Response found = Response::json(QJsonDocument(QJsonObject{
            {"vmd", QStringLiteral("## Similar items\n\n1. $x^{2}-9=0$ has the roots $\\pm 3$\n2. $x^{2}=4$")}})
                                            .toJson()
                                            .toStdString());
        found.delay = 5s;
        service.route("POST", "/v1/search", found);
    }

    // What the window does with its tabs: every tab holds the shown item,
    // the selected one is on screen with the rendered item's view.
    void present(const Trov &trov)
    {
        for (TrovPresentable *tab : {static_cast<TrovPresentable *>(solver.get()),
                                     static_cast<TrovPresentable *>(search.get()),
                                     static_cast<TrovPresentable *>(origin.get())})
            tab->present(trov);
        content->render(trov.renderableContent().value_or(QString()), 16, WebRenderingMode::markdown,
                        WebAlignment::left, false);
    }
    void select(TrovPresentable *tab)
    {
        for (TrovPresentable *other : {static_cast<TrovPresentable *>(solver.get()),
                                       static_cast<TrovPresentable *>(search.get()),
                                       static_cast<TrovPresentable *>(origin.get())})
            other->removeContentView();
        stack->setCurrentWidget(tab->tabView());
        tab->setContentView(content->view());
    }
    // The event loop keeps turning for the time given.
    void expectResponsiveFor(std::chrono::milliseconds span)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        int turns = 0;
        while (elapsed.elapsed() < span.count()) {
            bool ran = false;
            QTimer::singleShot(0, &window, [&] { ran = true; });
            QElapsedTimer turn;
            turn.start();
            ASSERT_TRUE(waitUntil([&] { return ran; }, 3s));
            // A request that blocked the window would stall a turn for the 5 s.
            EXPECT_LT(turn.elapsed(), 2500) << "the event loop stalled while the service was answering";
            ++turns;
        }
        EXPECT_GE(turns, 1);
    }
    QString saveShot(const QImage &image, const QString &name)
    {
        const QString path = screenshotPath(name);
        EXPECT_TRUE(image.save(path));
        std::cout << "screenshot " << path.toStdString() << std::endl;
        return path;
    }

    ScopedManualClock clock;
    LoopbackService service;
    TestResources resources{service.baseUrl()};
    std::shared_ptr<UserSession> session;
    std::unique_ptr<TrovSolverResultViewController> solver;
    std::unique_ptr<TrovSearchResultViewController> search;
    std::unique_ptr<TrovOriginResultViewController> origin;
    std::unique_ptr<WebViewController> content;
    QWidget window;
    QStackedWidget *stack = nullptr;
};

TEST_F(SolverSearchEndToEnd, SolverAndSearchTabsAskTheServiceAndShowTheAnswers)
{
    const Trov item = recognisedFormula(service);
    ASSERT_EQ(item.id, QStringLiteral("svc-solve"));
    // The user is on the original image when the item arrives.
    select(origin.get());
    present(item);
    // The rendered item, as the window's data provider renders it.
    std::optional<Trov> rendered;
    TrovDataProvider::shared()->renderResultImage(item, {}, [&](const Trov &trov) { rendered = trov; });
    ASSERT_TRUE(waitUntil([&] { return rendered.has_value(); }, 60s));
    solver->updateRenderedImage(*rendered);
    search->updateRenderedImage(*rendered);
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(posts(service, "/v1/solve").empty()) << "nothing is solved before the tab is shown";
    EXPECT_TRUE(posts(service, "/v1/search").empty());

    // The solver tab: the LaTeX goes out with the session's token, and the answer is drawn.
    select(solver.get());
    ASSERT_TRUE(waitUntil([&] { return solver->trov() && solver->trov()->resolve.has_value(); }, 30s));
    const auto solves = posts(service, "/v1/solve");
    ASSERT_EQ(solves.size(), 1u);
    EXPECT_EQ(bodyOf(solves.front()), QJsonObject({{"latex", kLatex}}));
    EXPECT_EQ(solves.front().header("Authorization"), std::optional<std::string>("Bearer token-e2e"));
    // The markup arrived as text: no element of it, its words and tags shown.
    QString pageText;
    ASSERT_TRUE(waitUntil([&] {
        pageText = evaluate(solver->webController(), QStringLiteral("document.body.innerText")).toString();
        return pageText.contains(QStringLiteral("Solution"));
    }, 30s)) << pageText.toStdString();
    EXPECT_TRUE(pageText.contains(QStringLiteral("<b id=\"markup\">shown as text</b>"))) << pageText.toStdString();
    EXPECT_TRUE(pageText.contains(QStringLiteral("<script>"))) << pageText.toStdString();
    EXPECT_EQ(evaluate(solver->webController(), QStringLiteral("document.getElementById('markup') === null")), QVariant(true));
    QImage answer;
    waitUntil([&] {
        answer = onScreen(solver->answerContainer());
        return darkPixels(answer) > 150;
    }, 30s);
    EXPECT_GT(darkPixels(answer), 150);
    saveShot(onScreen(&window), QStringLiteral("e2e-solver-tab"));

    // "?" opens the help page beside the button; a press elsewhere in the window closes it.
    QTest::mouseClick(solver->helpButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return solver->helpPopover() && solver->helpPopover()->window()->isVisible(); }, 10s));
    SolverHelpViewController *help = solver->helpViewController();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->lines().size(), 6);
    waitUntil([] { return false; }, 500ms);
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("e2e-solver-help"));
    QTest::mouseClick(solver->answerContainer(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(waitUntil([&] { return solver->helpPopover() == nullptr; }, 10s));

    // The search tab: the text goes out, and the answer takes 5 s, during
    // which the user is on the original image and the window keeps answering.
    select(search.get());
    ASSERT_TRUE(waitUntil([&] { return posts(service, "/v1/search").size() == 1; }, 10s));
    QElapsedTimer sinceSearch;
    sinceSearch.start();
    const auto searches = posts(service, "/v1/search");
    EXPECT_EQ(bodyOf(searches.front()), QJsonObject({{"text", kText}}));
    EXPECT_EQ(searches.front().header("Authorization"), std::optional<std::string>("Bearer token-e2e"));
    select(origin.get());
    expectResponsiveFor(2500ms);
    EXPECT_LT(sinceSearch.elapsed(), 5000) << "the answer came before the user's time on the other tab was up";
    EXPECT_FALSE(search->trov()->searchResult.has_value());
    ASSERT_TRUE(waitUntil([&] { return search->trov()->searchResult.has_value(); }, 30s));
    EXPECT_GE(sinceSearch.elapsed(), 4000);

    // Back on the search tab the answer is there, without a second request.
    select(search.get());
    QImage found;
    waitUntil([&] {
        found = onScreen(search->answerContainer());
        return darkPixels(found) > 150;
    }, 30s);
    EXPECT_GT(darkPixels(found), 150);
    EXPECT_TRUE(evaluate(search->webController(), QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("Similar items")));
    saveShot(onScreen(&window), QStringLiteral("e2e-search-tab"));
    EXPECT_EQ(posts(service, "/v1/search").size(), 1u);
    EXPECT_EQ(posts(service, "/v1/solve").size(), 1u);

    // Nothing in the answers ever ran or fetched anything.
    for (const auto &request : service.requests())
        EXPECT_EQ(request.path.find("/ran-"), std::string::npos) << request.path;
}

} // namespace
