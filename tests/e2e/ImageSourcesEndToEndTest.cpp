// Images that reach the real application from elsewhere than the capture
// overlay, and the screens for answers without a result: image files typed
// into the open panel that the upload buttons of the navigation bar (three
// at once, whose items share their second and are each reached by the
// result window's history, then one) and of the result window bring up, an
// unreadable file
// among them named in an alert, a 6000 x 4000 PNG that never holds the main
// thread, items in which nothing was recognised (the original
// copied, a new capture from "Try again", an original that could not be
// downloaded retried), refused and failed recognitions in the status-item
// popover, and a PNG dragged from another program onto the signed-in
// feedback form's attachment area.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/StallDetector.h"
#include "platform/UserDefaults.h"
#include "support/FeedbackForm.h"
#include "support/Fixture.h"
#include "support/PointerDrag.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

// A PNG of one colour at `path` (16 bits a channel for a 64-bit format).
QByteArray writePng(const QString &path, QSize size, const QColor &colour,
                    QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return bytes;
}

// The image sent in a recognition request's "file" part, decoded.
QImage uploadedImage(const LoopbackService::Request &request)
{
    const LoopbackService::Part *file = request.part("file");
    if (!file)
        return {};
    return QImage::fromData(QByteArray::fromStdString(file->content));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// The upload carries the chosen image: its shape and its colour.
void expectUploadOf(const LoopbackService::Request &request, QSize size, const QColor &colour)
{
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer token-e2e");
    const QImage image = uploadedImage(request);
    ASSERT_FALSE(image.isNull()) << "no image in the request's file part";
    EXPECT_NEAR(double(image.width()) / image.height(), double(size.width()) / size.height(), 0.05);
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), colour))
        << image.pixelColor(image.width() / 2, image.height() / 2).name().toStdString();
}

// The uploads carry the chosen images, one each, in whatever order the
// panel handed the names over (as its folder finished loading, typed order
// or the list's own): told apart by their shapes.
void expectUploadsOf(const std::vector<LoopbackService::Request> &uploads, const QList<QPair<QSize, QColor>> &chosen)
{
    ASSERT_EQ(uploads.size(), std::size_t(chosen.size()));
    QList<QPair<QSize, QColor>> left = chosen;
    for (const auto &upload : uploads) {
        const QImage image = uploadedImage(upload);
        ASSERT_FALSE(image.isNull()) << "no image in the request's file part";
        const double ratio = double(image.width()) / image.height();
        const auto match = std::find_if(left.begin(), left.end(), [&](const QPair<QSize, QColor> &one) {
            return std::abs(ratio - double(one.first.width()) / one.first.height()) < 0.05;
        });
        ASSERT_NE(match, left.end()) << image.width() << " x " << image.height();
        expectUploadOf(upload, match->first, match->second);
        left.erase(match);
    }
}

// What the service was asked, one request a line: for a failure's message.
std::string requestLog(const LoopbackService &service)
{
    std::string log = "\nrequests:";
    for (const auto &request : service.requests())
        log += "\n  " + request.method + " " + request.path;
    return log;
}

// The popover, on the navigation bar or on an item, is the window that
// resultWindow() finds: at least 700 wide and less than the screen.
std::optional<QRect> popoverWindow(const Desktop &desktop, const AppProcess &app)
{
    return resultWindow(desktop, app);
}

// The tray icon opens the popover on the navigation bar.
std::optional<QRect> openNavigation(const Desktop &desktop, const AppProcess &app)
{
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return popoverWindow(desktop, app).has_value(); }, 10s))
        return std::nullopt;
    desktop.waitUntilQuiet();
    return popoverWindow(desktop, app);
}

// The bar's second button (upload image): below the popover's arrow, after
// the bar's margin and the capture button.
QPoint uploadButton(const QRect &popover)
{
    return QPoint(popover.left() + 12 + 32 + 4 + 16, popover.top() + 10 + 26);
}

// Waits for Qt's open panel, goes into the folder and chooses the files
// there, by typing into its name line as a user does ("a.png" "b.png" for
// several). The folder first: the panel matches typed names against the
// folder it shows.
bool chooseInOpenPanel(const Desktop &desktop, const AppProcess &app, const QString &folder, const QStringList &names,
                       const QString &shot)
{
    const auto panel = [&]() -> std::optional<quint64> {
        for (quint64 window : app.visibleWindows())
            if (desktop.windowName(window) == QStringLiteral("Open"))
                return window;
        return std::nullopt;
    };
    if (!waitUntil([&] { return panel().has_value(); }, 15s))
        return false;
    desktop.waitUntilQuiet();
    // The first Return may only close the name line's completion list; a
    // second one on the emptied line changes nothing.
    desktop.type(folder + QLatin1Char('/'));
    for (int press = 0; press < 2; ++press) {
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Return"));
    }
    desktop.waitUntilQuiet();
    desktop.type(names.size() == 1 ? names.first() : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
    desktop.screenshot(shot);
    for (int press = 0; press < 3 && panel(); ++press) {
        desktop.key(QStringLiteral("Return"));
        waitUntil([&] { return !panel().has_value(); }, 3s);
    }
    return !panel().has_value();
}

} // namespace

// Each case: the session of an earlier sign-in, the original images served,
// and the application launched once the case has scripted its answers.
class ImageSourcesEndToEnd : public SignedInEndToEndTest {
protected:
    void SetUp() override
    {
        SignedInEndToEndTest::SetUp();
        routeOriginalImages(service);
    }

    // On the accessibility bus, where a case reads the result window's labels.
    void launch(bool onTheBus = false)
    {
        m_app = std::make_unique<AppProcess>(desktop, resources);
        if (onTheBus)
            m_app->setEnvironmentValue(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        launchSignedIn(desktop, *m_app);
    }

    std::unique_ptr<AppProcess> m_app;
};

TEST_F(ImageSourcesEndToEnd, ImagesChosenInTheOpenPanelAreRecognisedStoredAndShown)
{
    // The three chosen at once are made in one second, as the service dates
    // them (whole seconds), the next one later.
    const auto dated = [](int secondsAgo) {
        return R"("created_at":")" + QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate).toStdString()
            + R"(",)";
    };
    const std::string together = dated(60);
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{
                      Response::json(itemJson(service, "svc-batch-1", together + R"json("text":"\\( a+b \\)","latex":"a+b")json")),
                      Response::json(itemJson(service, "svc-batch-2", together + R"json("text":"\\( c-d \\)","latex":"c-d")json")),
                      Response::json(itemJson(service, "svc-batch-3", together + R"json("text":"\\( f/g \\)","latex":"f/g")json")),
                      Response::json(itemJson(service, "svc-chosen", dated(0) + R"json("text":"\\( e^{i\\pi}+1=0 \\)","latex":"e^{i\\pi}+1=0")json")),
                      Response::json(itemJson(service, "svc-again", R"json("text":"\\( z^2 \\)","latex":"z^2")json"))});

    const QString folder = desktop.home() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_FALSE(writePng(folder + QStringLiteral("/red.png"), {300, 100}, QColor(220, 40, 40)).isEmpty());
    ASSERT_FALSE(writePng(folder + QStringLiteral("/green.png"), {120, 240}, QColor(40, 180, 60)).isEmpty());
    ASSERT_FALSE(writePng(folder + QStringLiteral("/blue.png"), {200, 200}, QColor(40, 60, 210)).isEmpty());

    ASSERT_NO_FATAL_FAILURE(launch(true));
    AppProcess &app = *m_app;

    // Three files at once: each is recognised in turn, all are stored and
    // the popover shows the list.
    std::optional<QRect> popover = openNavigation(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.screenshot(QStringLiteral("e2e-sources-navigation"));
    desktop.click(uploadButton(*popover));
    ASSERT_TRUE(chooseInOpenPanel(desktop, app, folder,
                                  {QStringLiteral("red.png"), QStringLiteral("green.png"), QStringLiteral("blue.png")},
                                  QStringLiteral("e2e-sources-open-panel-three")))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() >= 3; }, 30s))
        << requestLog(service) << desktop.screenshot(QStringLiteral("e2e-sources-three-not-sent")).toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3; }, 20s)) << app.output().toStdString();
    expectUploadsOf(service.requestsTo("POST", "/v1/trovs-multipart"),
                    {{{300, 100}, QColor(220, 40, 40)}, {{120, 240}, QColor(40, 180, 60)}, {{200, 200}, QColor(40, 60, 210)}});
    for (const char *id : {"svc-batch-1", "svc-batch-2", "svc-batch-3"})
        EXPECT_TRUE(storedIds(desktop).contains(QString::fromLatin1(id))) << id;
    ASSERT_TRUE(waitUntil([&] { return popoverWindow(desktop, app).has_value(); }, 10s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sources-three-chosen-list")).isEmpty());

    // One file: recognised, stored and opened in the result window.
    popover = popoverWindow(desktop, app);
    ASSERT_TRUE(popover.has_value());
    desktop.click(uploadButton(*popover));
    ASSERT_TRUE(chooseInOpenPanel(desktop, app, folder, {QStringLiteral("blue.png")},
                                  QStringLiteral("e2e-sources-open-panel-one")))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() >= 4; }, 30s))
        << app.output().toStdString();
    expectUploadOf(service.requestsTo("POST", "/v1/trovs-multipart").at(3), {200, 200}, QColor(40, 60, 210));
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-chosen")); }, 20s))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    // The item's preferred format lands on the clipboard once it is shown.
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("e^{i\\pi}+1=0")); }, 30s))
        << clipboard(desktop).toStdString();
    const QString shot = desktop.screenshot(QStringLiteral("e2e-sources-one-chosen-result"));
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_GT(darkPixels(shot, *resultWindow(desktop, app)), 200);
    EXPECT_EQ(storedCount(desktop), 4);
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs-multipart").size(), 4u);

    // Its history: Previous steps through the three of one second one at a
    // time, Next climbs back.
    const auto press = [&](const char *key) { return [this, key] { desktop.key(QString::fromLatin1(key)); }; };
    const QStringList walked = historyWalk(desktop, app,
                                           {press("Left"), press("Left"),
                                            [&] {
                                                desktop.screenshot(QStringLiteral("e2e-sources-chosen-history-2-of-4"));
                                                desktop.key(QStringLiteral("Left"));
                                            },
                                            press("Right"), press("Right"), press("Right")});
    EXPECT_EQ(walked, downAndUp(4)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sources-chosen-history")).isEmpty());

    // The result window's own upload button: right-aligned in its toolbar,
    // the eighth from the right (settings, delete, web, PDF and list, a
    // divider, canvas and editor come after it).
    const QRect window = *resultWindow(desktop, app);
    desktop.click(QPoint(window.right() - 12 - 14 - 7 * 34 - 7, window.top() + 10 + 24));
    ASSERT_TRUE(chooseInOpenPanel(desktop, app, folder, {QStringLiteral("red.png")},
                                  QStringLiteral("e2e-sources-open-panel-from-result")))
        << requestLog(service);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() >= 5; }, 30s))
        << requestLog(service);
    expectUploadOf(service.requestsTo("POST", "/v1/trovs-multipart").at(4), {300, 100}, QColor(220, 40, 40));
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-again")); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("z^2")); }, 30s))
        << clipboard(desktop).toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sources-chosen-from-result")).isEmpty());
    EXPECT_EQ(storedCount(desktop), 5);
    EXPECT_TRUE(app.isRunning());
}

namespace {

// The clipboard's offered types.
QString imageClipboardTargets(const Desktop &desktop)
{
    const CommandResult result = desktop.run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                       QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                                       QStringLiteral("TARGETS")},
                                             5s);
    return result.exitCode == 0 ? QString::fromUtf8(result.output) : QString();
}

// The blue "Try again" button of the empty-result tab (96 x 30 with round
// corners, in the app's main colour): rows of the window that hold a span of
// that colour about the button's width, one under the other at the same
// place, as tall as the button. A selected row of the address list has the
// same colour but is far wider.
std::optional<QRect> tryAgainButton(const QString &screenshot, const QRect &window)
{
    const QImage screen(screenshot);
    const QRect inside = window.intersected(screen.rect());
    const auto blue = [&](int x, int y) {
        const QColor c = screen.pixelColor(x, y);
        return c.red() < 20 && std::abs(c.green() - 147) < 14 && c.blue() > 235;
    };
    std::optional<QRect> button;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!blue(x, y))
                continue;
            // The white title inside splits a row's run: gaps shorter than
            // the title are bridged.
            int end = x;
            for (int next = x + 1; next <= inside.right() && next - end < 70; ++next)
                if (blue(next, y))
                    end = next;
            const int width = end - x + 1;
            if (width >= 80 && width <= 100) {
                if (button && std::abs(button->left() - x) <= 4 && button->bottom() == y - 1)
                    button->setBottom(y);
                else if (!button || button->height() < 20)
                    button = QRect(x, y, width, 1);
            }
            x = end;
        }
    }
    if (!button || button->height() < 20 || button->height() > 34)
        return std::nullopt;
    return button;
}

// The columns in a band of rows that hold dark pixels, grouped where they
// lie less than 10 apart: the titles of a row of buttons, left to right.
QList<QRect> darkGroups(const QString &screenshot, const QRect &band)
{
    const QImage screen(screenshot);
    QList<QRect> groups;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool dark = false;
        for (int y = band.top(); y <= band.bottom() && !dark; ++y)
            dark = qGray(screen.pixel(x, y)) < 150;
        if (!dark)
            continue;
        if (!groups.isEmpty() && x - groups.last().right() < 10)
            groups.last().setRight(x);
        else
            groups << QRect(x, band.top(), 1, band.height());
    }
    return groups;
}

} // namespace

// A file of random bytes named .png chosen with a real image: an alert names
// it, and once it is closed the image is recognised.
TEST_F(ImageSourcesEndToEnd, AnUnreadableChosenFileIsNamedAndTheOtherImageGoesOn)
{
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-readable", R"json("text":"\\( a+b \\)","latex":"a+b")json")));
    const QString folder = desktop.home() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_FALSE(writePng(folder + QStringLiteral("/red.png"), {300, 100}, QColor(220, 40, 40)).isEmpty());
    QFile noise(folder + QStringLiteral("/noise.png"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4096; ++i)
        noise.putChar(char((i * 7919 + 13) % 251));
    noise.close();

    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;
    const std::optional<QRect> popover = openNavigation(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.click(uploadButton(*popover));
    ASSERT_TRUE(chooseInOpenPanel(desktop, app, folder, {QStringLiteral("noise.png"), QStringLiteral("red.png")},
                                  QStringLiteral("e2e-sources-open-panel-unreadable")))
        << app.output().toStdString();

    // The alert, a small window of its own, before anything is sent.
    const auto alert = [&]() -> std::optional<quint64> {
        for (quint64 window : app.visibleWindows()) {
            const QRect frame = desktop.windowGeometry(window);
            if (frame.width() > 150 && frame.width() < 700 && frame.height() > 60 && frame.height() < 400)
                return window;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return alert().has_value(); }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-sources-unreadable-no-alert")).toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sources-unreadable-alert")).isEmpty());
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs-multipart").empty());

    // Closed: the readable image is recognised.
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() == 1; }, 30s))
        << app.output().toStdString();
    expectUploadOf(service.requestsTo("POST", "/v1/trovs-multipart").front(), {300, 100}, QColor(220, 40, 40));
    EXPECT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-readable")); }, 20s));
}

namespace {

// The main thread never waited over the stall detector's 200 ms in the
// application's own code on the large image's road, whatever the code (the
// web engine's software painting under Xvfb aside, and the time the thread
// waited for a processor): each such stall fails the case with its stack.
void expectNoStallOfOurs(const AppProcess &app, const char *road)
{
    const int threshold = int(StallDetector::defaultThreshold * 1000);
    for (const AppProcess::Stall &stall : app.stalls()) {
        if (AppProcess::isWebEnginePainting(stall) || stall.ownMs() <= threshold)
            continue;
        const std::string text = std::string(road) + ": the main thread stalled " + std::to_string(stall.milliseconds) +
                                 " ms (" + std::to_string(stall.waitingMs) + " ms waiting for a processor) " +
                                 stall.what.toStdString() + "\n" + stall.stack.toStdString();
        if (AppProcess::stallsOnlyLogged())
            std::printf("[stall, only logged under load] %s\n", text.c_str());
        else
            ADD_FAILURE() << text;
    }
}

// The first cell of the history opens its item; Shift-Up wraps from the OCR
// tab to the Original tab, whose image shows in that colour.
::testing::AssertionResult openOriginalTabOfNewest(const Desktop &desktop, const AppProcess &app, const QColor &colour,
                                                   const QString &shot)
{
    const std::optional<QRect> popover = openNavigation(desktop, app);
    if (!popover)
        return ::testing::AssertionFailure() << "no popover\n" << app.output().toStdString();
    desktop.click(QPoint(popover->left() + 180, popover->top() + 250));
    if (!waitUntil([&] { return resultWindow(desktop, app).has_value() && resultWindow(desktop, app)->height() > 400; },
                   30s))
        return ::testing::AssertionFailure() << "the item did not open\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("shift+Up"));
    const QRect window = *resultWindow(desktop, app);
    const QPoint inImage(window.center().x(), window.top() + 150);
    if (!waitUntil([&] { return near(desktop.grab().pixelColor(inImage), colour); }, 60s))
        return ::testing::AssertionFailure() << "no original image on the Original tab: "
                                             << desktop.screenshot(shot + QStringLiteral("-missing")).toStdString();
    desktop.screenshot(shot);
    return ::testing::AssertionSuccess();
}

// Whether the X clipboard offers a PNG (its targets: the picture itself is
// made only for a program that pastes it).
bool clipboardOffersPng(const Desktop &desktop)
{
    const CommandResult targets = desktop.run(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                  QStringLiteral("-t"), QStringLiteral("TARGETS")});
    return targets.output.contains("image/png");
}

} // namespace

// A 6000 x 4000 PNG of 16 bits a channel, as image tools write them (its
// decode needs twice what an 8-bit one does): decoded, encoded for the upload and written into the
// image cache off the main thread, and the item arrives with its original
// on the disk; after a restart its Original tab reads that file and its
// Copy PNG copies it, and the window never waits on any of it.
TEST_F(ImageSourcesEndToEnd, ALargeChosenImageKeepsTheWindowResponsiveAndArrivesAndReopens)
{
    const QColor colour(200, 120, 40);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-large", R"json("text":"\\( x^2 \\)","latex":"x^2")json")));
    const QString folder = desktop.home() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_FALSE(writePng(folder + QStringLiteral("/large.png"), {6000, 4000}, colour, QImage::Format_RGBX64).isEmpty());

    ASSERT_NO_FATAL_FAILURE(launch());
    {
        AppProcess &app = *m_app;
        const std::optional<QRect> popover = openNavigation(desktop, app);
        ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
        desktop.click(uploadButton(*popover));
        ASSERT_TRUE(chooseInOpenPanel(desktop, app, folder, {QStringLiteral("large.png")},
                                      QStringLiteral("e2e-sources-open-panel-large")))
            << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() == 1; }, 60s))
            << requestLog(service);
        const QImage uploaded = uploadedImage(service.requestsTo("POST", "/v1/trovs-multipart").front());
        EXPECT_EQ(uploaded.size(), QSize(6000, 4000));
        expectUploadOf(service.requestsTo("POST", "/v1/trovs-multipart").front(), {6000, 4000}, colour);
        ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-large")); }, 30s))
            << app.output().toStdString();
        const QString original =
            desktop.cacheHome() + u'/' + kBundle + QStringLiteral("/Images/svc-large-origin-fullsize");
        // Written under another name and renamed: there, it is whole.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(original); }, 60s));
        EXPECT_EQ(QImage(original).size(), QSize(6000, 4000));
        ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sources-large-result")).isEmpty());
        expectNoStallOfOurs(app, "the upload");
        app.stop();
    }

    // After a restart the original comes from its file.
    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;
    ASSERT_TRUE(openOriginalTabOfNewest(desktop, app, colour, QStringLiteral("e2e-sources-large-reopened")));
    // Its Copy PNG, the first button of the bar under the image.
    const QRect window = *resultWindow(desktop, app);
    const int bar = window.top() + 213;
    const QList<QPair<int, int>> buttons = darkStretches(desktop.grab(), bar, window.left() + 5, window.center().x());
    ASSERT_GE(buttons.size(), 2) << desktop.screenshot(QStringLiteral("e2e-sources-large-no-buttons")).toStdString();
    desktop.click(QPoint((buttons.at(0).first + buttons.at(0).second) / 2, bar));
    EXPECT_TRUE(waitUntil([&] { return clipboardOffersPng(desktop); }, 30s));
    desktop.screenshot(QStringLiteral("e2e-sources-large-copied"));
    expectNoStallOfOurs(app, "the reopened item");
    EXPECT_TRUE(app.isRunning());
}

// An item of the account whose 6000 x 4000 original comes from the service:
// downloaded and decoded without the window waiting, then shown.
TEST_F(ImageSourcesEndToEnd, ALargeOriginalDownloadedFromTheServiceKeepsTheWindowResponsive)
{
    const QColor colour(30, 160, 90);
    const std::string base = service.baseUrl().toStdString();
    service.route("GET", "/v1/trovs",
                  Response::json(R"json({"trovs":[{"id":"svc-large-listed","text":"\\( y^2 \\)","latex":"y^2",)json"
                                 R"json("status":"completed","created_at":"2026-03-01T08:00:00.000Z",)json"
                                 R"json("modified_at":"2026-03-01T08:00:00.000Z","images":{"original":{"fullsize":)json"
                                 R"json({"url":")json" + base +
                                 R"json(/images/large-original.png","width":6000,"height":4000}}}}],)json"
                                 R"json("remaining_trovs":1000})json"));
    QTemporaryDir pictures;
    const QByteArray png = writePng(pictures.filePath(QStringLiteral("large.png")), {6000, 4000}, colour);
    ASSERT_FALSE(png.isEmpty());
    Response large;
    large.body = png.toStdString();
    large.contentType = "image/png";
    service.route("GET", "/images/large-original.png", large);

    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-large-listed")); }, 30s))
        << requestLog(service);
    ASSERT_TRUE(openOriginalTabOfNewest(desktop, app, colour, QStringLiteral("e2e-sources-large-downloaded")));
    EXPECT_FALSE(service.requestsTo("GET", "/images/large-original.png").empty());
    expectNoStallOfOurs(app, "the downloaded original");
    EXPECT_TRUE(app.isRunning());
}

TEST_F(ImageSourcesEndToEnd, NothingRecognisedShowsTheOriginalWithItsAddressesCopyAndANewCapture)
{
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::json(itemJson(service, "svc-empty", R"json("text":"")json")),
                                        Response::json(itemJson(service, "svc-after", R"json("text":"\\( x+1 \\)","latex":"x+1")json"))});
    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-empty")); }, 20s));
    desktop.waitUntilQuiet();
    const QRect window = *resultWindow(desktop, app);
    const QString shot = desktop.screenshot(QStringLiteral("e2e-empty-result"));
    // The message with "Try again" on top; under its row (14 + 30 + 14) and
    // a separator the image area of 200, then the copy and open buttons.
    const std::optional<QRect> tryAgain = tryAgainButton(shot, window);
    ASSERT_TRUE(tryAgain.has_value()) << shot.toStdString();
    const int separator = tryAgain->center().y() + 29;
    const QPoint imageMiddle(window.center().x(), separator + 1 + 10 + 100);
    const QRect buttonRow(window.center().x() - 200, separator + 1 + 10 + 200 + 2, 400, 26);
    // The item keeps the captured image (the black desktop there), so it
    // is shown at once: nothing to download, no Retry over it.
    EXPECT_TRUE(near(QImage(shot).pixelColor(imageMiddle), Qt::black)) << shot.toStdString();
    EXPECT_TRUE(service.requestsTo("GET", "/images/svc-empty.png").empty());
    // The first address row (the raw address) is the preferred format and
    // is on the clipboard.
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("/images/svc-empty.png")); }, 10s))
        << clipboard(desktop).toStdString();

    // Copy PNG puts the image on the clipboard.
    const QList<QRect> titles = darkGroups(shot, buttonRow);
    ASSERT_GE(titles.size(), 2) << shot.toStdString();
    desktop.click(titles.first().center());
    EXPECT_TRUE(waitUntil([&] { return imageClipboardTargets(desktop).contains(QStringLiteral("image/png")); }, 10s))
        << imageClipboardTargets(desktop).toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-empty-result-copied")).isEmpty());

    // Try again starts a new capture: the overlay covers the screen, and the
    // region dragged on it is recognised.
    desktop.click(tryAgain->center());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (quint64 overlay : app.visibleWindows())
                if (desktop.windowGeometry(overlay).width() >= 1200)
                    return true;
            return false;
        },
        15s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-empty-result-new-capture")).isEmpty());
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() == 2; }, 15s))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-after")); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s));
    EXPECT_TRUE(app.isRunning());
}

TEST_F(ImageSourcesEndToEnd, AnEmptyItemOfTheAccountRetriesItsOriginalImage)
{
    // The account holds an item in which nothing was recognised; its
    // original cannot be had until the test lets it.
    const std::string base = service.baseUrl().toStdString();
    const auto image = [&](const std::string &name) {
        return R"({"url":")" + base + "/images/" + name + R"(","width":240,"height":60})";
    };
    service.route("GET", "/v1/trovs",
                  Response::json(R"({"trovs":[{"id":"svc-listed","text":"","status":"completed",)"
                                 R"("created_at":"2026-03-01T08:00:00.000Z","modified_at":"2026-03-01T08:00:00.000Z",)"
                                 R"("images":{"original":{"thumbnail":)" + image("svc-listed-thumb.png") +
                                 R"(,"fullsize":)" + image("svc-listed-original.png") + R"(}}}],"remaining_trovs":1000})"));
    auto imageServed = std::make_shared<std::atomic<bool>>(false);
    service.route("GET", "/images/svc-listed-original.png", [imageServed](const LoopbackService::Request &) {
        if (!*imageServed)
            return Response::json(R"({"message":"Not found"})", 404);
        Response original;
        original.body = originalImage();
        original.contentType = "image/png";
        return original;
    });
    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-listed")); }, 30s))
        << requestLog(service);

    // Its cell, the first of the list, opens it on the empty-result tab.
    const std::optional<QRect> popover = openNavigation(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.screenshot(QStringLiteral("e2e-empty-listed-list"));
    desktop.click(QPoint(popover->left() + 180, popover->top() + 250));
    QString shot;
    std::optional<QRect> tryAgain;
    ASSERT_TRUE(waitUntil([&] {
        const auto window = resultWindow(desktop, app);
        shot = desktop.screenshot(QStringLiteral("e2e-empty-listed-image-failed"));
        return window && (tryAgain = tryAgainButton(shot, *window)).has_value();
    }, 20s)) << shot.toStdString() << requestLog(service);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("GET", "/images/svc-listed-original.png").empty(); }, 20s))
        << requestLog(service);
    desktop.waitUntilQuiet();
    const QRect window = *resultWindow(desktop, app);
    const int separator = tryAgain->center().y() + 29;
    const QPoint imageMiddle(window.center().x(), separator + 1 + 10 + 100);
    // Retry (a title in the middle of the empty image area) instead of an image.
    const QRect retryArea(imageMiddle - QPoint(40, 12), QSize(80, 24));
    ASSERT_TRUE(waitUntil([&] {
        shot = desktop.screenshot(QStringLiteral("e2e-empty-listed-image-failed"));
        return darkPixels(shot, retryArea) > 3;
    }, 15s)) << shot.toStdString();

    // Retry asks again, and this time the original arrives and is shown.
    const std::size_t asked = service.requestsTo("GET", "/images/svc-listed-original.png").size();
    *imageServed = true;
    desktop.click(imageMiddle);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/images/svc-listed-original.png").size() > asked; }, 15s))
        << requestLog(service);
    EXPECT_TRUE(waitUntil([&] {
        shot = desktop.screenshot(QStringLiteral("e2e-empty-listed-image-retried"));
        const QImage screen(shot);
        return !screen.isNull() && near(screen.pixelColor(imageMiddle), QColor(40, 90, 200));
    }, 15s)) << shot.toStdString();
    EXPECT_TRUE(app.isRunning());
}

namespace {

// The failure popover: the process's one mapped window narrower than the
// result window.
std::optional<QRect> failurePopover(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows()) {
        const QRect frame = desktop.windowGeometry(window);
        if (frame.width() > 100 && frame.width() < 700)
            return frame;
    }
    return std::nullopt;
}

} // namespace

TEST_F(ImageSourcesEndToEnd, RefusedAndFailedRecognitionsShowTheFailureAndTheAppCarriesOn)
{
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{
                      Response::json(R"({"errors":[{"id":"image_decode_error","message":"The image could not be decoded."}]})", 400),
                      Response::json("", 500),
                      Response::json(itemJson(service, "svc-recovered", R"json("text":"\\( y=2x \\)","latex":"y=2x")json"))});
    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;

    struct Failure {
        const char *shot;
    } failures[] = {{"e2e-failure-refused-400"}, {"e2e-failure-server-500"}};
    std::size_t sent = 0;
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.shot);
        ASSERT_TRUE(capture(desktop, app, service, sent)) << app.output().toStdString();
        ++sent;
        // The failure shows in the popover with its texts, and the captured
        // image is put on the clipboard instead of a result.
        std::optional<QRect> popover;
        ASSERT_TRUE(waitUntil([&] { return (popover = failurePopover(desktop, app)).has_value(); }, 20s))
            << app.output().toStdString();
        const QString shot = desktop.screenshot(QString::fromLatin1(failure.shot));
        ASSERT_FALSE(shot.isEmpty());
        EXPECT_GT(darkPixels(shot, *popover), 40);
        EXPECT_TRUE(waitUntil([&] { return imageClipboardTargets(desktop).contains(QStringLiteral("image/png")); }, 10s));
        // It closes by itself after a few seconds.
        EXPECT_TRUE(waitUntil([&] { return !failurePopover(desktop, app).has_value(); }, 20s));
        EXPECT_EQ(storedCount(desktop), 0);
    }

    // The next capture is recognised as usual.
    ASSERT_TRUE(capture(desktop, app, service, sent)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-recovered")); }, 20s))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("y=2x")); }, 30s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-failure-then-recognised")).isEmpty());
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs-multipart").size(), 3u);
    EXPECT_EQ(storedCount(desktop), 1);
    EXPECT_TRUE(app.isRunning());
}

TEST_F(ImageSourcesEndToEnd, APngDroppedOnTheFeedbackFormIsSentWithIt)
{
    service.route("POST", "/v1/user/feedback", Response::json(R"({"status":"ok"})"));
    {
        // The address an earlier sign-in kept.
        QDir().mkpath(desktop.configHome() + u'/' + kBundle);
        UserDefaults defaults(desktop.configHome() + u'/' + kBundle + u'/' + kBundle + QStringLiteral(".plist"));
        defaults.setString(QStringLiteral("userEmailKey"), QStringLiteral("ada@example.com"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QString picture = desktop.home() + QStringLiteral("/screen-shot.png");
    const QByteArray pictureBytes = writePng(picture, {160, 90}, QColor(250, 170, 30));
    ASSERT_FALSE(pictureBytes.isEmpty());

    ASSERT_NO_FATAL_FAILURE(launch());
    AppProcess &app = *m_app;

    // The navigation bar's menu button, then Support (the second entry).
    const std::optional<QRect> popover = openNavigation(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.click(QPoint(popover->right() - 26, popover->top() + 36));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    const QString title = QStringLiteral("Trov Support and Feedback");
    std::optional<quint64> formWindow;
    ASSERT_TRUE(waitUntil([&] { return (formWindow = windowNamed(desktop, app, title)).has_value(); }, 15s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    QRect form = desktop.windowGeometry(*formWindow);
    QString shot = desktop.screenshot(QStringLiteral("e2e-drop-feedback-form"));

    // The support type box (the form's first white box) opens its menu:
    // "General" is its first entry, which brings the description and the
    // attachment area.
    QList<QRect> bands = whiteBands(shot, form);
    ASSERT_FALSE(bands.isEmpty()) << shot.toStdString();
    desktop.click(bands.first().center());
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] {
        form = desktop.windowGeometry(*formWindow);
        shot = desktop.screenshot(QStringLiteral("e2e-drop-feedback-general"));
        bands = whiteBands(shot, form);
        return bands.size() >= 3;
    }, 10s)) << shot.toStdString();
    // The description box, then the drop area below it.
    const QRect description = bands.at(1);
    const QRect dropArea = bands.at(2);
    desktop.click(description.center());
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("The formula came out wrong."));

    // Another program drags the PNG onto the drop area.
    QProcess dragSource;
    QProcessEnvironment dragEnvironment = desktop.environment();
    dragEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    dragSource.setProcessEnvironment(dragEnvironment);
    dragSource.start(QStringLiteral(VTT_DRAG_SOURCE), {QStringLiteral("40"), QStringLiteral("620"), picture});
    ASSERT_TRUE(dragSource.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return dragSource.canReadLine(); }, 15s));
    desktop.waitUntilQuiet();
    QRect sourceWindow;
    for (quint64 window : desktop.windowsOf(dragSource.processId()))
        sourceWindow = desktop.windowGeometry(window);
    ASSERT_FALSE(sourceWindow.isEmpty());
    dragWithPointer(desktop, sourceWindow.center(), dropArea.center());
    // The attachment shows under the drop area: the window grows.
    EXPECT_TRUE(waitUntil([&] { return desktop.windowGeometry(*formWindow).height() > form.height(); }, 10s))
        << dragSource.readAll().toStdString() << dragSource.readAllStandardError().toStdString();
    dragSource.waitForFinished(5000);
    desktop.waitUntilQuiet();
    form = desktop.windowGeometry(*formWindow);
    shot = desktop.screenshot(QStringLiteral("e2e-drop-feedback-attached"));
    ASSERT_FALSE(shot.isEmpty());

    const std::optional<QPoint> sendTitle = sendButton(shot, form);
    ASSERT_TRUE(sendTitle.has_value()) << shot.toStdString();
    const QPoint send = *sendTitle;
    desktop.click(send);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/feedback").empty(); }, 15s))
        << requestLog(service) << " form " << form.x() << "," << form.y() << " " << form.width() << "x" << form.height()
        << " clicked " << send.x() << "," << send.y() << " "
        << desktop.screenshot(QStringLiteral("e2e-drop-feedback-not-sent")).toStdString();
    const auto request = service.requestsTo("POST", "/v1/user/feedback").front();
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer token-e2e");
    const LoopbackService::Part *text = request.part("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->content, "The formula came out wrong.");
    const LoopbackService::Part *supportType = request.part("support_type");
    ASSERT_NE(supportType, nullptr);
    EXPECT_FALSE(supportType->content.empty());
    const LoopbackService::Part *attached = nullptr;
    for (const auto &part : request.parts)
        if (part.filename == "screen-shot.png")
            attached = &part;
    ASSERT_NE(attached, nullptr) << "the dropped file is not in the request";
    EXPECT_EQ(attached->contentType, "image/png");
    EXPECT_EQ(QByteArray::fromStdString(attached->content), pictureBytes);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-drop-feedback-sent")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
