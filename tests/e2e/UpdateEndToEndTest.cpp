// The check for updates as a signed-out user asks for it from the status
// menu of the login popover: the feed served by the loopback service offers
// a newer version, and the update alert shows it with its release notes;
// offering nothing newer, the up-to-date alert shows its title whole.
#include <QFontMetrics>

#include "support/Fixture.h"

namespace {

const char *kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item>
      <title>Version 9.1.0</title>
      <link>https://download.vantrel.example/troving-tool/9.1.0</link>
      <description><![CDATA[<ul><li>Tables keep their borders.</li></ul>]]></description>
      <enclosure url="https://download.vantrel.example/troving-tool/9.1.0.tar.gz"
                 sparkle:version="9100" sparkle:shortVersionString="9.1.0" percent_distribution="1"/>
    </item>
  </channel>
</rss>)";

std::size_t feedRequests(const LoopbackService &service)
{
    std::size_t count = 0;
    for (const auto &request : service.requests())
        count += request.method == "GET" && request.path == "/updates/appcast.xml";
    return count;
}

} // namespace

using UpdateEndToEnd = ServiceEndToEndTest;

// The resources name the service's /updates as the feed's folder.
TEST_F(UpdateEndToEnd, TheStatusMenuCheckShowsTheNewerVersionTheFeedOffers)
{
    Response feed = Response::text(kFeed);
    feed.contentType = "application/rss+xml";
    service.route("GET", "/updates/appcast.xml", feed);
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());

    ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
    // Support, then check for updates.
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));

    const QString title = QStringLiteral("Software Update");
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 20s))
        << app.output().toStdString() << desktop.screenshot(QStringLiteral("e2e-update-no-alert")).toStdString();
    EXPECT_EQ(feedRequests(service), 1u);
    // A user's check is not held back by the rollout share of 1 %.
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-update-alert")).isEmpty());

    // Escape is "Remind Me Later": the alert closes, nothing is opened.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !windowNamed(desktop, app, title).has_value(); }, 10s));
}

// With nothing newer the check says so in an alert titled with the
// application's name, which the window manager shows whole: openbox draws
// titles in Sans bold 8 pt, and its frame takes about 100 pixels of a title
// bar for the window's icon, its three buttons and the padding around the
// title (in a 200 pixels wide alert the name was cut to "Vantr… g Tool").
TEST_F(UpdateEndToEnd, TheUpToDateAlertShowsItsWholeTitle)
{
    QString upToDate = QString::fromUtf8(kFeed);
    upToDate.replace("9.1.0", "1.0.0").replace("\"9100\"", "\"1\"");
    Response feed = Response::text(upToDate.toStdString());
    feed.contentType = "application/rss+xml";
    service.route("GET", "/updates/appcast.xml", feed);
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());

    ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
    // The login popover carries the same title.
    const QString title = QStringLiteral("Vantrel Troving Tool");
    const QList<quint64> before = app.visibleWindows();
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));

    std::optional<quint64> alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (quint64 window : app.visibleWindows())
                if (!before.contains(window) && desktop.windowName(window) == title)
                    alert = window;
            return alert.has_value();
        },
        20s))
        << app.output().toStdString() << desktop.screenshot(QStringLiteral("e2e-update-no-alert")).toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-update-up-to-date")).isEmpty());
    QFont frameFont(QStringLiteral("Sans"));
    frameFont.setPointSize(8);
    frameFont.setBold(true);
    const int needed = QFontMetrics(frameFont).horizontalAdvance(title) + 100;
    EXPECT_GE(desktop.windowGeometry(*alert).width(), needed);

    desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return !app.visibleWindows().contains(*alert); }, 10s));
}
