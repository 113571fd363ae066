// The history window on a real X server with 250 items, saved as screen
// images (VTT_SNAPSHOT_DIR, else the temporary folder) for a person to look
// at: both images, rendered only, the first cell hovered, the empty history
// and the delete confirmation over the grid.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "library/RemoveTrovConfirmationView.h"
#include "platform/UserDefaults.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;

namespace {

QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath(name);
}

bool saveScreen(const QString &name)
{
    QTest::qWait(200); // the last frame reaches the server
    return QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(name));
}

// Answers at once with a drawn picture: a grey "screenshot" for the origin,
// a white image with a formula for the rendered list image.
class DrawnImages final : public TrovListImageLoading {
public:
    void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, ItemCompletion completion) override
    {
        Trov result = trov;
        const int n = trov.id.mid(1).toInt();
        if (type == ImageDataSource::DownloadImageType::originThumbnail)
            result.originImageThumbnail = picture(trov, QColor(236, 236, 240), QStringLiteral("∫ f(x) dx = %1").arg(n));
        else if (n % 7 != 3) // now and then an image that could not be had
            result.renderedListImageThumbnail = picture(trov, Qt::white, QStringLiteral("x² + %1y = %2").arg(n).arg(n * 3));
        completion(result);
    }
    void renderListImage(const Trov &trov, ItemCompletion completion) override { completion(trov); }

private:
    static QImage picture(const Trov &, QColor background, const QString &text)
    {
        QImage image(QSize(640, 240), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter painter(&image);
        painter.setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 44));
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    }
};

class HistoryOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerApplicationFonts();
        UserDefaults::resetStandardForTesting();
        source->trovs = historyTrovs(250, historyNow().addSecs(-30));
        for (int i = 0; i < source->trovs.size(); i += 5) // a spread of confidences
            source->trovs[i] = historyTrov(source->trovs[i].id, source->trovs[i].created, {{"confidence", 0.1 + 0.05 * (i % 10)}});
        window = std::make_unique<TrovListViewController>(source, std::make_shared<DrawnImages>());
        window->setDelegate(&delegate);
        QWidget *view = window->view();
        view->setWindowTitle(QStringLiteral("History"));
        view->setGeometry(30, 30, 720, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        window->reload();
    }

    std::shared_ptr<ScriptedTrovSource> source = std::make_shared<ScriptedTrovSource>();
    RecordingListDelegate delegate;
    std::unique_ptr<TrovListViewController> window;
};

TEST_F(HistoryOnScreen, BothRenderedHoveredEmptyAndConfirmation)
{
    EXPECT_EQ(window->totalCountLabel()->text(), "250 Trovs");
    EXPECT_TRUE(saveScreen(QStringLiteral("history-both.png")));

    window->collectionView()->scrollToY(1500);
    auto *cell = qobject_cast<TrovListCollectionViewItem *>(window->collectionView()->visibleItems().first());
    ASSERT_NE(cell, nullptr);
    cell->mouseEntered(QStringLiteral("removeTrovButtonName"));
    EXPECT_TRUE(saveScreen(QStringLiteral("history-scrolled-hovered.png")));
    cell->mouseExited(QStringLiteral("removeTrovButtonName"));

    window->listTypeSwitcher()->click(1);
    EXPECT_TRUE(saveScreen(QStringLiteral("history-rendered.png")));

    presentRemoveTrovConfirmation(window->view(), source->trovs.first(), nullptr);
    EXPECT_TRUE(saveScreen(QStringLiteral("history-confirmation.png")));
    dismissRemoveTrovConfirmation(window->view());

    source->trovs.clear();
    window->reload();
    EXPECT_FALSE(window->helpView()->isHidden());
    EXPECT_TRUE(saveScreen(QStringLiteral("history-empty.png")));
}

} // namespace
