// The update alert, the banners and the mailing-list window drawn on the X
// server, each saved as an image (VTT_SCREENSHOT_DIR, else the temporary
// folder) for a person to look at; the test checks that each draws.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "platform/SoftwareUpdater.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "settings/NewOcrVersionViews.h"
#include "settings/SettingsScenes.h"
#include "settings/SubscribeUpdatesViewController.h"
#include "ui/Fonts.h"

using namespace vtt;

namespace {

QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QDir::tempPath())).filePath(name);
}

// The share of the image's pixels whose colour is near the given one.
double shareNear(const QImage &image, const QColor &color)
{
    qint64 near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            near += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                            std::abs(c.blue() - color.blue()) < 40;
        }
    return double(near) / double(std::max(1, image.width() * image.height()));
}

QImage showAndSave(QWidget *view, const QString &name)
{
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    QTest::qWait(50);
    const QImage shot = view->grab().toImage();
    EXPECT_TRUE(shot.save(shotPath(name)));
    return shot;
}

} // namespace

TEST(SettingsWindows, TheUpdateAlertShowsTheGatheredReleaseNotes)
{
    registerApplicationFonts();
    UpdateAlertChoice choice = UpdateAlertChoice::remindLater;
    const auto dialog = UpdateAlert::makeDialog(
        {QStringLiteral("Vantrel Troving Tool"), QStringLiteral("1.0.0"), QStringLiteral("1.2.0"),
         QStringLiteral("<h3>1.1.0</h3>\n<ul><li>Faster captures.</li><li>Tables keep their borders.</li></ul>\n"
                        "<h3>1.2.0</h3>\n<p>PDF conversion shows <a href=\"https://vantrel.example/docs\">its "
                        "progress</a> per file.</p>\n")},
        &choice);
    auto *window = qobject_cast<QWidget *>(dialog.get());
    ASSERT_TRUE(window);
    const QImage shot = showAndSave(window, QStringLiteral("update-alert.png"));
    EXPECT_GT(shareNear(shot, Qt::black), 0.002);
    auto *notes = window->findChild<QTextBrowser *>(QStringLiteral("releaseNotes"));
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->toPlainText().contains(QStringLiteral("Tables keep their borders.")));
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("informativeText"))
                    ->text()
                    .contains(QStringLiteral("1.2.0 is now available")));
}

TEST(SettingsWindows, TheBannerAndTheNoticeDrawInTheBannerBlue)
{
    registerApplicationFonts();
    QWidget host;
    host.resize(640, 320);
    QPalette grey = host.palette();
    grey.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    host.setPalette(grey);
    host.setAutoFillBackground(true);
    auto *banner = new NewOcrVersionBannerView(QRect(0, 0, 640, 40), &host);
    auto *notice = new NewOcrVersionInfoView(&host);
    notice->setGeometry(120, 70, 400, 200);
    (void)banner;
    const QImage shot = showAndSave(&host, QStringLiteral("new-ocr-version-banner.png"));
    EXPECT_GT(shareNear(shot.copy(0, 0, 640, 40), newOcrVersionBannerBlue()), 0.6);
    EXPECT_GT(shareNear(shot.copy(120, 70, 400, 200), newOcrVersionBannerBlue()), 0.01);
    EXPECT_GT(shareNear(shot.copy(120, 70, 400, 200), Qt::white), 0.6);
}

TEST(SettingsWindows, TheMailingListWindowShowsItsTexts)
{
    registerApplicationFonts();
    SettingsScenes::registerScenes();
    const auto controller = Storyboard::named(QString::fromLatin1(SettingsScenes::storyboardName))
                                ->instantiateAs<WindowController>(
                                    QString::fromLatin1(SettingsScenes::subscribeUpdatesWindowIdentifier));
    ASSERT_TRUE(controller);
    auto *content = qobject_cast<SubscribeUpdatesViewController *>(controller->contentViewController());
    ASSERT_TRUE(content);
    controller->showWindow();
    const QImage shot = showAndSave(controller->window(), QStringLiteral("subscribe-updates.png"));
    EXPECT_GT(shareNear(shot, Qt::black), 0.002);
    EXPECT_EQ(content->titleLabel()->text(), QStringLiteral("Product Updates"));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Product Updates"));
    // The wrapped text is not cut: its label is as tall as its lines.
    EXPECT_GE(content->textLabel()->height(), content->textLabel()->heightForWidth(content->textLabel()->width()));
    controller->close();
}
