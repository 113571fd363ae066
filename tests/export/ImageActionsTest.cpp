// The rendered-image and original-image files and the pasteboard writer.
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <cmath>
#include <gtest/gtest.h>

#include "export/ClipboardServiceWriter.h"
#include "export/ExportTestSupport.h"
#include "export/ImageActions.h"
#include "platform/Workspace.h"
#include "support/WaitUntil.h"

using namespace vtt;
using FT = ImageExportPreset::FileType;

namespace {

// Tests hold this through a shared pointer and change `preset` while an action is pending, so a
// lookup at the start and one at completion can differ. An empty optional means that no preset is
// active.
struct FakePresets final : ActiveImageExportPresetProviding {
    std::optional<ImageExportPreset> preset;
    std::optional<ImageExportPreset> activePreset() const override { return preset; }
};

// Starts from a built-in preset so that the fields a test does not care about are filled in, then
// overrides the two that decide encoding and resolution.
ImageExportPreset presetWith(FT fileType, double dpi)
{
    ImageExportPreset preset = ImageExportPreset::initFromBuiltInType(ImageExportPreset::BuiltInType::googleDocs);
    preset.fileType = fileType;
    preset.dpiValue = dpi;
    return preset;
}

QImage filled(int width, int height, QColor color = Qt::darkBlue)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A renderer whose renders the test completes.
struct FakeRenderer {
    struct Job {
        Trov trov;
        ImageExportPreset preset;
        std::function<void(const Trov &)> completion;
    };
    QList<Job> jobs;
    ScreenshotRendering function()
    {
        // Nothing is rendered here: the request is stored and the action stays pending until
        // complete() is called. The lambda captures `this`, so the renderer must outlive the
        // function it hands out.
        return [this](const Trov &trov, const ImageExportPreset &preset, std::function<void(const Trov &)> done) {
            jobs.append({trov, preset, std::move(done)});
        };
    }
    // Answers on the calling thread with a copy of the job's item carrying the image. A null image
    // plays a failed render. The job stays in the list, so later indices do not shift, but `index`
    // must refer to an existing job.
    void complete(int index, const QImage &image)
    {
        Trov rendered = jobs[index].trov;
        rendered.renderedScreenshot = image;
        jobs[index].completion(rendered);
    }
};

// QImage keeps whole dots per metre and an inch is 0.0254 m, so a resolution rarely survives
// exactly: 300 dpi is stored as 11811, which reads back as 299.9994. Comparisons therefore need a
// tolerance.
double dpiOf(const QImage &image)
{
    return image.dotsPerMeterX() * 0.0254;
}

// The process's own home: the Caches folder is found once per run.
class ImageActionsTest : public ::testing::Test {
protected:
    QStringList opened;
    // Takes the place of the desktop's opener, so that paths are recorded and no application
    // starts. It writes to `opened`, which is declared first and so is destroyed after it.
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened.append(url.toLocalFile());
        return true;
    }};
    std::shared_ptr<FakePresets> presets = std::make_shared<FakePresets>();
    FakeRenderer renderer;
    QString cache(const QString &name) const { return QDir(cachesDirectoryURL()).filePath(name); }
    void SetUp() override
    {
        // The Caches folder is shared by the tests of one run, so a picture left by an earlier
        // test would satisfy or break a check on whether the file exists.
        QFile::remove(cache(QStringLiteral("rendered_image.png")));
        QFile::remove(cache(QStringLiteral("rendered_image.tiff")));
    }
};

} // namespace

TEST_F(ImageActionsTest, RenderedImageIsWrittenWithThePresetsTypeAndResolution)
{
    struct Case {
        FT fileType;
        double dpi;
        const char *file;
        const char *format;
    } cases[] = {{FT::png, 300, "rendered_image.png", "png"}, {FT::tiff, 600, "rendered_image.tiff", "tiff"}};
    for (const Case &c : cases) {
        opened.clear();
        presets->preset = presetWith(c.fileType, c.dpi);
        renderer.jobs.clear();
        QStringList written;
        renderTrovImageAndOpen(test::exportTrov(QStringLiteral("a")), renderer.function(), presets,
                               [&](const QString &path) { written.append(path); });
        // The render must be requested before the call returns. This is an ASSERT because the next
        // lines index the first job.
        ASSERT_EQ(renderer.jobs.size(), 1);
        EXPECT_EQ(renderer.jobs[0].preset.uid, presets->preset->uid);
        renderer.complete(0, filled(600, 300));
        const QString path = cache(QString::fromLatin1(c.file));
        // Encoded and written off the main thread: nothing is opened before
        // the main queue hears the file is there.
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_TRUE(test::waitUntil([&] { return !written.isEmpty(); })) << c.file;
        ASSERT_EQ(written, QStringList{path}) << c.file;
        // Checked without a further wait: the file must already have been opened by the time the
        // callback has been seen.
        EXPECT_EQ(opened, QStringList{path});
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(600, 300));
        EXPECT_NEAR(dpiOf(image), c.dpi, 0.5) << c.file;
        // In points: 600 x 300 pixels at 300 dpi is 144 x 72.
        EXPECT_NEAR(image.width() * 72.0 / dpiOf(image), 600 * 72.0 / c.dpi, 0.1);
    }
}

TEST_F(ImageActionsTest, NameFollowsTheStartingPresetEncodingTheArrivingOne)
{
    presets->preset = presetWith(FT::tiff, 150);
    renderTrovImageAndOpen(test::exportTrov(QStringLiteral("a")), renderer.function(), presets);
    // Swapped between the start and the arrival of the render. The path was settled as .tiff at
    // the start, while type and resolution are read again on arrival, so the file holds PNG data
    // at 300 dpi.
    presets->preset = presetWith(FT::png, 300);
    renderer.complete(0, filled(300, 100));
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 1; }));
    QImageReader reader(cache(QStringLiteral("rendered_image.tiff")));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_NEAR(dpiOf(reader.read()), 300, 0.5);

    // Two actions: each writes when its render is done; the last one stays.
    opened.clear();
    // Emptied so that indices 0 and 1 below mean the two new actions.
    renderer.jobs.clear();
    renderTrovImageAndOpen(test::exportTrov(QStringLiteral("a")), renderer.function(), presets);
    renderTrovImageAndOpen(test::exportTrov(QStringLiteral("b")), renderer.function(), presets);
    // Completed in reverse order of starting. The 20 x 20 picture belongs to the action started
    // first but finished last, so finding it in the file shows that completion order decides.
    renderer.complete(1, filled(10, 10, Qt::red));
    renderer.complete(0, filled(20, 20, Qt::green));
    // Both openings are awaited, since after the first one the file may still hold the 10 x 10
    // picture.
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(QImage(cache(QStringLiteral("rendered_image.png"))).size(), QSize(20, 20));
}

TEST_F(ImageActionsTest, FailedRenderOrNoPresetWritesNothing)
{
    presets->preset = presetWith(FT::png, 72);
    renderTrovImageAndOpen(test::exportTrov(QStringLiteral("a")), renderer.function(), presets);
    renderer.complete(0, QImage());
    // Gives work already queued for the main thread a turn before the file's absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(cache(QStringLiteral("rendered_image.png"))));
    presets->preset.reset();
    renderer.jobs.clear();
    renderTrovImageAndOpen(test::exportTrov(QStringLiteral("a")), renderer.function(), presets);
    // Without a preset the action stops before asking for a render, so there is no job to
    // complete.
    EXPECT_TRUE(renderer.jobs.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ImageActionsTest, OriginalImageIsWrittenAsPngOffTheMainThreadAndOpened)
{
    const QString path = cache(originImageFileName);
    QFile::remove(path);
    Trov trov = test::exportTrov(QStringLiteral("a"));
    // An optional tells a callback that never ran from one that reported false.
    std::optional<bool> result;
    writeOriginImageAndOpen(trov, path, [&](bool written) { result = written; });
    // With no original image the refusal is reported before the call returns, so no wait is
    // needed.
    EXPECT_EQ(result, false);
    EXPECT_TRUE(opened.isEmpty());

    // Two in a row: encoded and written in the order asked, each opened
    // from the main queue once its file is there; the later one stays.
    QList<bool> results;
    trov.originImage = filled(64, 32, Qt::yellow);
    writeOriginImageAndOpen(trov, path, [&](bool written) { results.append(written); });
    // The same item gets a new picture while the first write may still be pending. The final size
    // of 48 x 24 shows that the second request was written last.
    trov.originImage = filled(48, 24, Qt::red);
    writeOriginImageAndOpen(trov, path, [&](bool written) { results.append(written); });
    EXPECT_TRUE(opened.isEmpty()); // the window is not held while a large picture is encoded
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(opened, (QStringList{path, path}));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(48, 24));
    // 72 dpi is about 2834.6 dots per metre; stored as 2834 or 2835 it reads back as 71.98 or
    // 72.01, well within the tolerance.
    EXPECT_NEAR(dpiOf(image), 72, 0.5);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("origin_image.png"));

    // A file that cannot be written (its folder is a file) opens nothing.
    const QString blocked = cache(QStringLiteral("not-a-folder"));
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement. A path below a regular file cannot be created.
    QFile(blocked).open(QIODevice::WriteOnly);
    opened.clear();
    // Cleared so that the wait below ends on this call's answer and not on an older one.
    result.reset();
    writeOriginImageAndOpen(trov, blocked + QStringLiteral("/origin_image.png"), [&](bool written) { result = written; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    EXPECT_TRUE(opened.isEmpty());
    QFile::remove(blocked);
}

TEST_F(ImageActionsTest, WorkspaceOpensOnlyExistingFiles)
{
    EXPECT_FALSE(Workspace::openFile(cache(QStringLiteral("missing.png"))));
    EXPECT_FALSE(Workspace::openFile(QStringLiteral("relative.png")));
    // The folder exists and its path is absolute, yet it is refused: existing is not enough, the
    // path must name a file.
    EXPECT_FALSE(Workspace::openFile(cachesDirectoryURL()));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ImageActionsTest, WorkspaceOpensOnlyWebAddressesAndMailLinks)
{
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://app.example.com/trovs/1?x=1", true},
        {"HTTP://example.com", true},
        {"mailto:support@example.com", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ssh://example.com", false},
        {"relative/page.html", false},
        {"mailto:", false},
    };
    for (const auto &c : cases) {
        opened.clear();
        EXPECT_EQ(Workspace::openUrl(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
        // Counts entries without comparing them, because the opener records toLocalFile(), which
        // is empty for web and mail links.
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
}

TEST(ClipboardServiceTest, EachCopyReplacesThePasteboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    struct Case {
        const char *name;
        QVariant value;
        // No value and a null string are separate rows below, and for bytes both count as having
        // no type.
        std::optional<QString> type;
        QString expectedFormat; // empty: the pasteboard is left empty
    } cases[] = {
        {"a text", QStringLiteral("x^2"), std::nullopt, QStringLiteral("text/plain")},
        {"an image", filled(4, 4), std::nullopt, QStringLiteral("application/x-qt-image")},
        {"bytes with a type", QByteArray("\x89PNG"), QStringLiteral("image/png"), QStringLiteral("image/png")},
        {"bytes without a type", QByteArray("\x89PNG"), std::nullopt, QString()},
        {"bytes with an empty type", QByteArray("\x89PNG"), QString(), QString()},
        {"another kind of value", QVariant(42), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        // Seeds known text before each row, so a copy that left the old contents in place would be
        // noticed, also when the new value cannot be written.
        clipboard->setText(QStringLiteral("what was there before"));
        ClipboardService::copy(c.value, c.type);
        const QMimeData *data = clipboard->mimeData();
        if (c.expectedFormat.isEmpty()) {
            // An emptied pasteboard may show as no mime data or as mime data without formats; both
            // are accepted.
            EXPECT_TRUE(!data || data->formats().isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(data) << c.name;
        EXPECT_TRUE(data->hasFormat(c.expectedFormat)) << c.name;
        EXPECT_FALSE(data->text() == QStringLiteral("what was there before")) << c.name;
    }
    ClipboardService::copy(QStringLiteral("exactly this"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("exactly this"));
}

TEST(ClipboardServiceTest, TheRecognitionFacadeWritesThroughIt)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ClipboardServiceWriter writer;
    // Each write gets its own beginCopy() result, taken just before the call.
    writer.copyText(QStringLiteral("\\frac{1}{2}"), Pasteboard::general().beginCopy());
    EXPECT_EQ(clipboard->text(), QStringLiteral("\\frac{1}{2}"));
    writer.copyImage(filled(3, 2), Pasteboard::general().beginCopy());
    EXPECT_EQ(clipboard->image().size(), QSize(3, 2));
    // The length is passed because the data ends in a zero byte; built from the literal alone, the
    // array would stop at three bytes.
    writer.copyData(QByteArray("II*\0", 4), QStringLiteral("image/tiff"), Pasteboard::general().beginCopy());
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("image/tiff")), QByteArray("II*\0", 4));
    // The text written at the start must not survive beside the later data.
    EXPECT_FALSE(clipboard->mimeData()->hasText());
}
