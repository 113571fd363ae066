// A window with a place of its own stays within a screen it is on: moved
// in, made smaller only down to its minimum, and kept so again when a
// screen changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "platform/ScreenPlaces.h"

using namespace vtt;

TEST(ScreenPlaces, AFrameIsMovedIntoTheAreaAndMadeSmallerOnlyDownToItsMinimum)
{
    const QRect area(0, 24, 1280, 776); // a panel at the top
    const QSize minimum(600, 400);
    struct Row {
        const char *name;
        QRect frame;
        QRect kept;
    } rows[] = {
        {"within", QRect(100, 100, 700, 500), QRect(100, 100, 700, 500)},
        {"beyond the bottom right", QRect(1000, 700, 700, 500), QRect(580, 300, 700, 500)},
        {"above and left", QRect(-200, 0, 700, 500), QRect(0, 24, 700, 500)},
        {"larger than the area", QRect(50, 50, 1900, 1000), QRect(0, 24, 1280, 776)},
        {"taller only", QRect(400, 300, 700, 900), QRect(400, 24, 700, 776)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ScreenPlaces::keptWithin(row.frame, area, minimum), row.kept) << row.name;
    // A minimum larger than the area: as small as it may be, at the top left.
    EXPECT_EQ(ScreenPlaces::keptWithin(QRect(300, 300, 900, 900), QRect(0, 0, 800, 600), QSize(700, 700)),
              QRect(0, 0, 800, 700));
    EXPECT_EQ(ScreenPlaces::keptWithin(QRect(5000, 5000, 10, 10), QRect(), minimum), QRect(5000, 5000, 10, 10));
}

TEST(ScreenPlaces, TheAreaIsThatOfTheScreenTheFrameCoversMostElseTheNearest)
{
    const QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1600, 1000)};
    const QList<QRect> available{QRect(0, 24, 1280, 776), QRect(1280, 0, 1600, 960)};
    EXPECT_EQ(ScreenPlaces::areaFor(QRect(1000, 100, 800, 600), screens, available), available[1]);
    EXPECT_EQ(ScreenPlaces::areaFor(QRect(900, 100, 700, 600), screens, available), available[0]);
    // On none of them (the screen it was on went): the nearest.
    EXPECT_EQ(ScreenPlaces::areaFor(QRect(3000, 200, 400, 300), screens, available), available[1]);
    EXPECT_EQ(ScreenPlaces::areaFor(QRect(-900, 900, 400, 300), screens, available), available[0]);
    EXPECT_EQ(ScreenPlaces::areaFor(QRect(0, 0, 10, 10), {}, {}), QRect());
}

TEST(ScreenPlaces, AShownWindowIsKeptWithinItsScreenWhenTheScreenChanges)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    QWidget window;
    window.setMinimumSize(200, 150);
    window.resize(300, 200);
    new ScreenKeeper(&window);
    // Shown beyond the screen's bottom right: it comes up within it.
    window.move(available.bottomRight() - QPoint(100, 50));
    window.show();
    EXPECT_TRUE(available.contains(window.frameGeometry()));

    // The person moves it partly off: it stays until the screen changes.
    const QPoint off = available.bottomRight() - QPoint(100, 50);
    window.move(off);
    EXPECT_EQ(window.frameGeometry().topLeft(), off);
    emit screen->availableGeometryChanged(available);
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    EXPECT_EQ(window.size(), QSize(300, 200));

    // A hidden window is left where it is.
    window.hide();
    window.move(off);
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(window.frameGeometry().topLeft(), off);
}
