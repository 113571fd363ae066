// Every road that reads a picture from outside (a chosen file, an attached
// file, the screenshot tool's file, a copied picture, the image store's
// file, a download, a history thumbnail) decodes it only when the size its
// header gives is within the pixel bound; a picture over it is refused, in
// the chosen road's words where someone asked for it.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "capture/ImageFileStorage.h"
#include "capture/ScreenshotMonitor.h"
#include "feedback/FeedbackViewController.h"
#include "library/TrovListImages.h"
#include "platform/Alerts.h"
#include "platform/HttpSession.h"
#include "platform/OpenPanel.h"
#include "platform/PictureBound.h"
#include "platform/Scheduler.h"
#include "store/ImageDataSource.h"
#include "support/LoopbackService.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

namespace vtt {
namespace {

using Kind = ImageDataSource::DownloadImageType;

// A one-colour PNG: many pixels in few bytes.
QByteArray flatPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// What the clipboard holds when another program copied a PNG: its bytes,
// which the toolkit itself decodes when asked for the image (as its X11
// clipboard does).
class CopiedElsewhere final : public QMimeData {
public:
    explicit CopiedElsewhere(QByteArray png) : m_png(std::move(png)) {}
    QStringList formats() const override
    {
        return {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")};
    }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        if (type == QLatin1String("image/png"))
            return m_png;
        if (type == QLatin1String("application/x-qt-image"))
            return QImage::fromData(m_png);
        return {};
    }

private:
    QByteArray m_png;
};

struct CaptureFacade final : ScreenshotUtilityDelegate, ErrorHandling {
    std::optional<QImage> image;
    bool refused = false;
    void recognize(const QImage &recognised, const TrovTimeline &) override { image = recognised; }
    ErrorHandling *errorHandler() const override { return const_cast<CaptureFacade *>(this); }
    bool isActiveAction() const override { return true; }
    void setIsActiveAction(bool) override {}
    void handleError(const std::optional<Error> &, bool, RecognitionOperationTag) override { refused = true; }
};

struct CopyFinder final : PasteboardWatcherDelegate {
    std::optional<QImage> image;
    void pasteboardWatcherDidFindImage(const QImage &found) override { image = found; }
};

// What a road made of one picture: the picture it went on with (null when
// it went on without one: a placeholder), and what the person was told.
struct Reading {
    bool answered = false;
    QImage picture;
    QString told;
};

class PictureBoundTest : public ::testing::Test {
public:
    // Small enough that both pictures are cheap; the default bound's own
    // figures are checked on their own below.
    static constexpr qint64 kBound = 1000 * 1000;

    void SetUp() override { PictureBound::allowPicturesOf(kBound); }
    void TearDown() override { PictureBound::allowPicturesOf(); }

    QString write(const QString &name, QSize size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(flatPng(size));
        return path;
    }

    Reading chosen(const QString &path)
    {
        Reading reading;
        ScopedOpenPanelRunner panel([&](const OpenPanelOptions &) {
            return OpenPanelResult{modalResponseOK, {QUrl::fromLocalFile(path)}};
        });
        ScopedAlertResponder alerts([&](const Alert &alert) {
            reading.told = alert.messageText;
            return 0;
        });
        ImageFileStorage storage;
        storage.chooseImages([&](std::optional<QList<QImage>> images) {
            reading.answered = true;
            if (images && !images->isEmpty())
                reading.picture = images->first();
        });
        EXPECT_TRUE(test::waitUntil([&] { return reading.answered; }));
        return reading;
    }

    Reading attached(const QString &path)
    {
        Reading reading;
        FeedbackViewController form(nullptr);
        form.view();
        form.addAttachment(QUrl::fromLocalFile(path));
        EXPECT_TRUE(test::waitUntil(
            [&] { return !form.attachments.isEmpty() || !form.attachmentMessageLabel->text().isEmpty(); }));
        reading.answered = true;
        if (!form.attachments.isEmpty())
            reading.picture = form.attachments.first().image;
        reading.told = form.attachmentMessageLabel->text();
        return reading;
    }

    Reading screenshotFile(const QString &path)
    {
        auto facade = std::make_shared<CaptureFacade>();
        ScreenshotProviderCommandLine provider(ScreenshotTool{QStringLiteral("/bin/true"), {}});
        provider.setDelegate(facade);
        provider.didFindScreenshot(QUrl::fromLocalFile(path));
        Reading reading;
        reading.answered = test::waitUntil([&] { return facade->image || facade->refused; });
        reading.picture = facade->image.value_or(QImage());
        // The tool's file is not kept either way.
        EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(path); }));
        return reading;
    }

    Reading copied(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        ScopedManualClock time;
        auto finder = std::make_shared<CopyFinder>();
        PasteboardWatcher watcher;
        watcher.delegate = finder;
        watcher.start();
        QGuiApplication::clipboard()->setMimeData(new CopiedElsewhere(file.readAll()));
        time.clock.advance(PasteboardWatcher::kDefaultInterval);
        Reading reading;
        // A refused picture ends the polling without an image.
        reading.answered = test::waitUntil([&] { return finder->image || !watcher.isPolling(); });
        reading.picture = finder->image.value_or(QImage());
        return reading;
    }

    Reading stored(const QString &path, const QString &id)
    {
        ImageDataSource cache(&http);
        const Trov trov = *Trov::initFromDictionary({{"id", id}});
        EXPECT_TRUE(QFile::copy(path, cache.filePath(ImageDataSource::cacheKey(trov, Kind::origin))));
        return loaded(cache, trov, Kind::origin);
    }

    Reading downloaded(const QString &path, const QString &id)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        test::LoopbackService::Response body = test::LoopbackService::Response::text(file.readAll().toStdString());
        body.contentType = "image/png";
        service.route("GET", "/images/" + id.toStdString() + ".png", body);
        const QJsonObject image{{"url", service.baseUrl() + "/images/" + id + ".png"}, {"width", 10}, {"height", 10}};
        const Trov trov = *Trov::initFromDictionary(
            {{"id", id}, {"status", "completed"}, {"images", QJsonObject{{"original", QJsonObject{{"fullsize", image}}}}}});
        ImageDataSource cache(&http);
        return loaded(cache, trov, Kind::origin);
    }

    Reading thumbnail(const QString &path, const QString &id)
    {
        ImageDataSource cache(&http);
        const Trov trov = *Trov::initFromDictionary({{"id", id}});
        EXPECT_TRUE(QFile::copy(path, cache.filePath(ImageDataSource::cacheKey(trov, Kind::listThumbnail))));
        RepositoryListImages images(&cache);
        Reading reading;
        images.loadImage(trov, Kind::listThumbnail, QSize(300, 300), [&](const Trov &result) {
            reading.answered = true;
            reading.picture = result.renderedListImageThumbnail;
        });
        EXPECT_TRUE(test::waitUntil([&] { return reading.answered; }));
        return reading;
    }

    Reading loaded(ImageDataSource &cache, const Trov &trov, Kind kind)
    {
        Reading reading;
        cache.loadImage(trov, kind, [&](const Trov &result, bool) {
            reading.answered = true;
            reading.picture = result.originImage;
        });
        EXPECT_TRUE(test::waitUntil([&] { return reading.answered; }));
        return reading;
    }

    QTemporaryDir dir;
    test::LoopbackService service;
    HttpSession http;
};

TEST_F(PictureBoundTest, EveryReaderDecodesAPictureWithinTheBoundAndRefusesOneOverItByItsHeader)
{
    const QString tooLarge =
        QStringLiteral("\u201cover.png\u201d is 1000 x 1001 pixels; pictures up to 1.0 million pixels can be read.");
    const struct {
        const char *reader;
        std::function<Reading(PictureBoundTest &, const QString &, const QString &)> read;
        bool tells; // someone asked for this picture and is told why not
    } readers[] = {
        {"chosen files", [](PictureBoundTest &t, const QString &path, const QString &) { return t.chosen(path); }, true},
        {"support form attachment",
         [](PictureBoundTest &t, const QString &path, const QString &) { return t.attached(path); }, true},
        {"screenshot folder file",
         [](PictureBoundTest &t, const QString &path, const QString &) { return t.screenshotFile(path); }, false},
        {"copied picture", [](PictureBoundTest &t, const QString &path, const QString &) { return t.copied(path); },
         false},
        {"image store file", [](PictureBoundTest &t, const QString &path, const QString &id) { return t.stored(path, id); },
         false},
        {"downloaded image",
         [](PictureBoundTest &t, const QString &path, const QString &id) { return t.downloaded(path, id); }, false},
        {"history thumbnail",
         [](PictureBoundTest &t, const QString &path, const QString &id) { return t.thumbnail(path, id); }, false},
    };
    int row = 0;
    for (const auto &reader : readers) {
        ++row;
        // Each road may take its file away: a file of its own per road.
        const QString within = write(QStringLiteral("within-%1.png").arg(row), {1000, 1000});
        const Reading read = reader.read(*this, within, QStringLiteral("within-%1").arg(row));
        EXPECT_TRUE(read.answered) << reader.reader;
        EXPECT_FALSE(read.picture.isNull()) << reader.reader << ": a picture of exactly the bound is read";
        EXPECT_TRUE(read.told.isEmpty()) << reader.reader << ": " << read.told.toStdString();

        QDir(dir.path()).mkdir(QString::number(row));
        const QString over = write(QStringLiteral("%1/over.png").arg(row), {1000, 1001});
        const Reading refused = reader.read(*this, over, QStringLiteral("over-%1").arg(row));
        EXPECT_TRUE(refused.answered) << reader.reader;
        EXPECT_TRUE(refused.picture.isNull()) << reader.reader << ": a picture one row over the bound went on as "
                                              << refused.picture.width() << " x " << refused.picture.height();
        EXPECT_EQ(refused.told, reader.tells ? tooLarge : QString()) << reader.reader;
    }
}

// The bound the application runs with: what an 8-bit picture reached under
// the image reader's own default limit, 33,554,432 pixels. An 8000 x 7000
// picture attached to the form is refused in the chosen road's words (a
// one-bit PNG, so even a decode would stay small).
TEST(PictureBoundDefaultTest, TheAttachmentOfAPictureOverTheDefaultBoundIsToldItsSizeAsAChosenOneIs)
{
    PictureBound::allowPicturesOf(); // as the application does at its start
    EXPECT_EQ(PictureBound::maxPixels(), qint64(33554432));
    QTemporaryDir dir;
    QImage bits(8000, 7000, QImage::Format_Mono);
    bits.fill(1);
    const QString path = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(bits.save(path, "PNG"));

    FeedbackViewController form(nullptr);
    form.view();
    form.addAttachment(QUrl::fromLocalFile(path));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !form.attachments.isEmpty() || !form.attachmentMessageLabel->text().isEmpty(); }));
    EXPECT_TRUE(form.attachments.isEmpty());
    const QString expected =
        QStringLiteral("\u201c" "big.png\u201d is 8000 x 7000 pixels; pictures up to 33.6 million pixels can be read.");
    EXPECT_EQ(form.attachmentMessageLabel->text(), expected);
    EXPECT_EQ(ImageFileStorage::unreadableFilesAlert({}, false, {{QStringLiteral("big.png"), {8000, 7000}}}).messageText,
              expected);
}

} // namespace
} // namespace vtt
