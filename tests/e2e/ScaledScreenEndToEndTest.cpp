// The result window on a desktop at twice the scale (QT_SCALE_FACTOR=2 on a
// 1600 x 1000 screen: 800 x 500 points, lower than the result tabs'
// allowances): a capture shows its formula in the OCR tab, above its rows.
#include <QImage>
#include <cstdio>

#include "support/Fixture.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

class ScaledScreenEndToEnd : public SignedInEndToEndTest {
protected:
    ScaledScreenEndToEnd() : SignedInEndToEndTest(Desktop::Options{true, QSize(1600, 1000)}) {}
};

} // namespace

TEST_F(ScaledScreenEndToEnd, TheOcrTabDrawsTheFormulaAtTwiceTheScale)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-scaled", kPythagorasFields)));
    AppProcess app(desktop, resources);
    app.setEnvironmentValue(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    launchSignedIn(desktop, app);

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("x^{2}+y^{2}=z^{2}")); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    desktop.waitUntilQuiet();
    const std::optional<quint64> popover = largestWindow(desktop, app);
    ASSERT_TRUE(popover.has_value());
    const QRect window = desktop.windowGeometry(*popover);
    // 720 points wide or more: 1440 pixels.
    EXPECT_GE(window.width(), 1440);
    // The window's lines run under the navigation bar, under the tab strip
    // and above the bar of the OCR tab's buttons: the rendering area lies
    // between the second and the third, and the formula is drawn there in
    // dark pixels (a 0 px high web view left it white).
    QString shot;
    QRect rendering;
    waitUntil([&] {
        shot = desktop.screenshot(QStringLiteral("e2e-scaled-screen-ocr-tab"));
        const QList<int> rows = separatorRows(QImage(shot), window);
        if (rows.size() < 3)
            return false;
        rendering = QRect(window.left() + 20, rows.at(1) + 4, window.width() - 40, rows.at(2) - rows.at(1) - 8);
        return darkPixels(shot, rendering) > 40;
    }, 30s);
    ASSERT_FALSE(shot.isEmpty());
    ASSERT_FALSE(rendering.isEmpty()) << "no lines of the OCR tab found";
    std::printf("the rendering area: %d px high at %d\n", rendering.height(), rendering.top());
    EXPECT_GE(rendering.height(), 100) << "the rendering area has no room for the formula";
    EXPECT_GT(darkPixels(shot, rendering), 40) << "no formula drawn in the OCR tab";
    EXPECT_TRUE(app.isRunning());
}
