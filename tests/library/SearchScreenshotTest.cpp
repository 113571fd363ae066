// The main window's navigation bar showing a page of search results on a
// real X server, the hits' images served by the loopback service, saved as
// a screen image (VTT_SNAPSHOT_DIR, else the temporary folder) for a person
// to look at.
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "SyncHarness.h"
#include "library/TrovListCollectionViewItem.h"
#include "library/TrovSearchListViewController.h"
#include "result/TrovNavigationViewController.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Draws the navigation bar with live search results and saves four screen images. One loopback
// route answers the search with pages of up to 50 hits out of 137, whose image URLs point back at
// a second route that draws each picture on request with `png`. The test puts the bar into the
// search state, waits first for the page and then for the pictures of the first four cells, and
// only then grabs the screen. It goes on to the second page, the history and the delete-all
// confirmation.
QString searchShotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath(name);
}

const QStringList kFormulas = {"x^2 + y^2 = r^2", "\u222B x dx = x\u00B2/2", "e^{i\u03C0} + 1 = 0",
                               "a\u00B2 + b\u00B2 = c\u00B2", "\u2211 1/n\u00B2 = \u03C0\u00B2/6",
                               "f(x) = sin x / x"};

// The index wraps round the formula list, so a hit number can be larger than the list; hit 7 gets
// entry 1 of the 6. The hit's text is picked the same way and so matches its picture.
std::string png(bool original, int index)
{
    QImage image(334, 131, QImage::Format_RGB32);
    image.fill(original ? QColor(236, 232, 222) : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(original ? QColor(40, 40, 90) : QColor(20, 20, 20));
    QFont font = namedFont(original ? QStringLiteral("IBMPlexSans-Italic") : QStringLiteral("IBMPlexSans-Regular"),
                           original ? 24 : 22);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, kFormulas.at(index % kFormulas.size()));
    // The painter has to be finished before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

TEST(SearchScreenshotTest, TheBarWithAPageOfSearchResults)
{
    registerApplicationFonts();
    SyncHarness h;
    TrovRepository::setShared(h.repository);
    // The harness's resources hold only the settings lists: the images and
    // texts come from the build's resources.
    const QString built = qEnvironmentVariable("VTT_RESOURCES_DIR");
    // Linked before the bar is built, so that the images and texts are in place when its views
    // look them up.
    for (const char *entry : {"images", "Localizable.json", "locales"})
        QFile::link(built + '/' + entry, Bundle::main().resourcePath() + '/' + entry);
    const QString base = h.loopback.baseUrl();
    const qint64 total = 137;
    // base and total are captured by value because the service, part of h, outlives these later
    // locals.
    h.loopback.route("POST", "/v1/search/trovs", [base, total](const LoopbackService::Request &request) {
        const qint64 from = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value("from").toInteger();
        QJsonArray hits;
        for (qint64 i = from; i < std::min(total, from + 50); ++i) {
            const QJsonObject images{
                {"original", QJsonObject{{"thumbnail", QJsonObject{{"url", QString("%1/img/o%2.png").arg(base).arg(i)},
                                                                  {"width", 334}, {"height", 131}}}}},
                {"rendered", QJsonObject{{"thumbnail", QJsonObject{{"url", QString("%1/img/r%2.png").arg(base).arg(i)},
                                                                  {"width", 334}, {"height", 131}}}}}};
            // Scores fall with the index, 2.0 for hit0 and 1.95 for hit50, so the order sent is
            // also the order by score.
            hits.append(QJsonObject{{"_score", 2.0 - i / 1000.0},
                                    {"_source", QJsonObject{{"id", QString("hit%1").arg(i)},
                                                            {"text", kFormulas.at(i % kFormulas.size())},
                                                            {"confidence", 0.9},
                                                            {"images", images},
                                                            {"created_at", "2026-02-01T10:00:00Z"},
                                                            {"modified_at", "2026-02-01T10:00:00Z"}}}});
        }
        return Response::json(QJsonDocument(QJsonObject{{"hits", hits}, {"max_score", 2.0}, {"results", total}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString());
    });
    h.loopback.route(
        "GET", "/img/",
        [](const LoopbackService::Request &request) {
            // For /img/o12.png the last part is o12.png: the first letter picks the original look
            // over the rendered one, and the text between it and the dot gives index 12.
            const QString name = QString::fromStdString(request.path).section('/', -1);
            Response answer;
            answer.body = png(name.startsWith('o'), name.mid(1).section('.', 0, 0).toInt());
            answer.contentType = "image/png";
            return answer;
        },
        LoopbackService::Match::Prefix);

    TrovSearchListViewController *searchList = nullptr;
    NavigationBarParts parts;
    // The bar gets the search window from this factory and takes ownership of it. searchList only
    // points at that window, is null until the factory runs, and is declared before the bar
    // because the lambda writes to it by reference.
    parts.searchList = [&searchList] {
        auto window = std::make_unique<TrovSearchListViewController>();
        searchList = window.get();
        return window;
    };
    TrovNavigationViewController bar(std::move(parts));
    QWidget *window = bar.view();
    window->setWindowTitle(QStringLiteral("Navigation bar"));
    // At least 720 by 700, or more in a direction where the size hint is larger.
    window->setGeometry(QRect(QPoint(30, 30), window->sizeHint().expandedTo(QSize(720, 700))));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    bar.setNavigationState(TrovNavigationState::searchList(QStringLiteral("integral")));
    ASSERT_NE(searchList, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !searchList->spinner()->isAnimating(); }));
    EXPECT_EQ(searchList->totalFoundCountLabel()->text(), "137 Trovs");
    EXPECT_EQ(searchList->currentPageLabel()->text(), "1 - 50");
    ASSERT_EQ(searchList->collectionView()->numberOfItems(), 50);
    const auto imagesShown = [&] {
        // A missing cell counts as not ready. Stopped spinners alone do not prove that a picture
        // came, so the first cell's images are also checked for null after the wait.
        for (int i = 0; i < 4; ++i) {
            TrovListCollectionViewItem *cell = searchList->cellAt(i);
            if (!cell || cell->originSpin()->isAnimating() || cell->renderingSpin()->isAnimating())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(imagesShown));
    TrovListCollectionViewItem *first = searchList->cellAt(0);
    EXPECT_FALSE(first->originImageView()->image().isNull());
    EXPECT_FALSE(first->renderedImageView()->image().isNull());
    QTest::qWait(200); // the last frame reaches the server
    QGuiApplication::primaryScreen()->grabWindow(0).save(searchShotPath("navigation_search.png"));

    // The second page, and the delete-all confirmation over the history.
    searchList->nextPageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !searchList->spinner()->isAnimating(); }));
    EXPECT_EQ(searchList->currentPageLabel()->text(), "51 - 100");
    // imagesShown looks the cells up anew on each call, so the same check works for the new page.
    ASSERT_TRUE(waitUntil(imagesShown));
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(searchShotPath("navigation_search_page2.png"));

    bar.setNavigationState(TrovNavigationState::list());
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(searchShotPath("navigation_list.png"));
    bar.deleteAllButton()->click();
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(searchShotPath("navigation_delete_all.png"));
    bar.closeRemoveAllTrovsConfirmation();
    TrovRepository::setShared(nullptr);
}
