// A signed-in user searches the history from the main window of the real
// application: the tray icon opens the navigation bar, typing into its
// search field sends one search once the typing pauses, the page of hits
// shows with its count, and the page bar's next arrow asks for and shows
// the second page.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "support/Fixture.h"
#include "support/LabelledImage.h"

namespace {

using Response = LoopbackService::Response;

// The page of hits that starts at `from`, each with an original and a
// rendered thumbnail on the loopback service.
std::string hits(const QString &baseUrl, int total, qint64 from)
{
    QJsonArray list;
    for (qint64 i = from; i < std::min<qint64>(total, from + 50); ++i) {
        const auto image = [&](const char *kind) {
            return QJsonObject{{"thumbnail", QJsonObject{{"url", QString("%1/img/%2/hit%3.png").arg(baseUrl, kind).arg(i)},
                                                         {"width", 320},
                                                         {"height", 120}}}};
        };
        list.append(QJsonObject{{"_score", 2.0 - double(i) / 1000.0},
                                {"_source", QJsonObject{{"id", QString("hit%1").arg(i)},
                                                        {"text", QString("\\int_0^%1 x dx").arg(i)},
                                                        {"confidence", 0.9},
                                                        {"images", QJsonObject{{"original", image("original")},
                                                                               {"rendered", image("rendered")}}},
                                                        {"created_at", "2026-02-01T10:00:00Z"},
                                                        {"modified_at", "2026-02-01T10:00:00Z"}}}});
    }
    return QJsonDocument(QJsonObject{{"hits", list}, {"max_score", 2.0}, {"results", total}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// A thumbnail that names its hit, so a screenshot tells the pages apart.
Response hitImage(const std::string &path)
{
    static const QRegularExpression name(QStringLiteral("^/img/(original|rendered)/hit(\\d+)\\.png$"));
    const auto match = name.match(QString::fromStdString(path));
    if (!match.hasMatch())
        return Response::json(R"({"message":"Not found"})", 404);
    const bool original = match.captured(1) == QLatin1String("original");
    return labelledImage(original ? QColor(225, 232, 245) : Qt::white,
                         (original ? QStringLiteral("hit %1") : QStringLiteral("\u222B x dx  #%1")).arg(match.captured(2)));
}

} // namespace

using SearchEndToEnd = SignedInEndToEndTest;

TEST_F(SearchEndToEnd, TypingIntoTheBarsSearchFieldSearchesOnceAndPagesThroughTheHits)
{
    const QString base = service.baseUrl();
    service.route("POST", "/v1/search/trovs", [base](const LoopbackService::Request &request) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        return Response::json(hits(base, 137, body.value("from").toInteger()));
    });
    service.route("GET", "/img/", [](const LoopbackService::Request &request) { return hitImage(request.path); },
                  LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The tray icon opens the main window: the navigation bar.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 720);
    desktop.screenshot(QStringLiteral("e2e-navigation-list"));

    // The search field sits in the bar's middle.
    desktop.click(QPoint(popover.left() + 400, popover.top() + 28));
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("integral"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/search/trovs").empty(); }, 15s))
        << app.output().toStdString();
    // The typing pause that starts a search is under 1.5 s: a bounded wait
    // for a second search, which must not come.
    EXPECT_FALSE(waitUntil([&] { return service.requestsTo("POST", "/v1/search/trovs").size() > 1; }, 1500ms));
    const auto searches = service.requestsTo("POST", "/v1/search/trovs");
    ASSERT_EQ(searches.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(searches.front().body)).object();
    EXPECT_EQ(body.value("query").toString(), "integral");
    EXPECT_EQ(body.value("from").toInt(), 0);
    EXPECT_EQ(body.value("size").toInt(), 50);
    EXPECT_EQ(searches.front().header("Authorization").value_or(""), "Bearer token-e2e");
    // The first page's cells load their thumbnails; the second page's are not asked for.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/img/rendered/hit0.png").size() > 0u; }, 10s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_EQ(service.requestsTo("GET", "/img/rendered/hit50.png").size(), 0u);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-navigation-search")).isEmpty());

    // The page bar sits centred at the bottom: arrow, the numbers 1 2 3 (30
    // points each, 2 in the middle), arrow. The next arrow asks for the second page.
    desktop.click(QPoint(popover.left() + popover.width() / 2 + 69, popover.bottom() - 16));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/search/trovs").size() >= 2; }, 10s))
        << app.output().toStdString();
    const auto paged = service.requestsTo("POST", "/v1/search/trovs");
    ASSERT_EQ(paged.size(), 2u);
    const QJsonObject second = QJsonDocument::fromJson(QByteArray::fromStdString(paged.back().body)).object();
    EXPECT_EQ(second.value("query").toString(), "integral");
    EXPECT_EQ(second.value("from").toInt(), 50);
    EXPECT_EQ(second.value("size").toInt(), 50);
    // The second page is on screen: its first hits fetch their thumbnails.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/img/rendered/hit50.png").size() > 0u; }, 10s))
        << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/img/original/hit51.png").size() > 0u; }, 10s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-navigation-search-page2")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
