// The offscreen renderer on the real renderer page (QtWebEngine), through the
// render queue: one page load, then a result image with its data formats and
// a list image with the list background.
#include <QDir>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Trov.h"
#include "rendering/AsyncRenderQueue.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace std::chrono_literals;

namespace {

struct Rendered {
    std::optional<QImage> image;
    Trov item;
    std::optional<WebViewRenderingError> renderError;
    std::optional<WebViewRenderingError> formatsError;
    bool done = false;
};

RendererTask task(const Trov &trov, TrovRenderer::RenderType type, QList<TrovOutputFormatV2> formats, Rendered &out)
{
    RendererTask t;
    t.trov = trov;
    t.type = type;
    t.dataFormats = std::move(formats);
    t.renderCompletion = [&out](const std::optional<QImage> &image, const Trov &,
                                const std::optional<WebViewRenderingError> &error) {
        out.image = image;
        out.renderError = error;
    };
    t.formatsCompletion = [&out](const std::optional<QImage> &, const Trov &item,
                                 const std::optional<WebViewRenderingError> &error) {
        out.item = item;
        out.formatsError = error;
        out.done = true;
    };
    return t;
}

} // namespace

TEST(OffscreenRenderPage, RendersImagesAndFormatsOnOneLoadedPage)
{
    int built = 0;
    AsyncRenderQueue queue([&built] {
        return std::make_shared<TrovRenderer>([&built] {
            ++built;
            return makeWebEngineView(WebViewPresentation::offscreen);
        });
    });
    const Trov trov = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), QStringLiteral("page-1")},
                                                           {QStringLiteral("latex"),
                                                            QStringLiteral("\\frac{a^2}{\\sqrt{b}} + x")}})
                          .value_or(Trov());
    ASSERT_EQ(trov.renderableContent(), QStringLiteral("\\[\\frac{a^2}{\\sqrt{b}} + x\\]"));

    Rendered result;
    Rendered list;
    queue.addTask(task(trov, TrovRenderer::RenderType::result,
                       {TrovOutputFormatV2(FormatType::mathML), TrovOutputFormatV2(FormatType::asciiMath)}, result));
    queue.addTask(task(trov, TrovRenderer::RenderType::list, {}, list));
    ASSERT_TRUE(test::waitUntil([&] { return result.done && list.done; }, 180s));
    // The page was loaded once, however long it took: no readiness check rebuilt it.
    EXPECT_EQ(built, 1);

    ASSERT_FALSE(result.renderError.has_value()) << result.renderError->message.value_or(QString()).toStdString();
    ASSERT_FALSE(result.formatsError.has_value()) << result.formatsError->message.value_or(QString()).toStdString();
    ASSERT_TRUE(result.image.has_value());
    const QImage image = result.image->convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(image.width(), 20);
    EXPECT_GT(image.height(), 20);
    EXPECT_EQ(result.item.renderedResultImageSize, result.image->deviceIndependentSize());
    image.save(QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath("offscreen-result.png"));
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 96)
                ++dark;
    EXPECT_GT(dark, image.width() * image.height() / 50);
    QMap<FormatType, QString> formats;
    for (const TrovOutputFormatV2 &f : result.item.dataFormats.formats)
        formats.insert(f.type, f.data);
    EXPECT_TRUE(formats.value(FormatType::mathML).contains(QStringLiteral("<mfrac>")));
    EXPECT_EQ(formats.value(FormatType::asciiMath), QStringLiteral("(a^2)/(sqrt(b))+x"));

    ASSERT_FALSE(list.renderError.has_value()) << list.renderError->message.value_or(QString()).toStdString();
    ASSERT_TRUE(list.image.has_value());
    const QImage listImage = list.image->convertToFormat(QImage::Format_ARGB32);
    listImage.save(QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath("offscreen-list.png"));
    EXPECT_EQ(QColor(listImage.pixel(1, 1)), ColorPalette::vantrelListScreenshotBackground());
    EXPECT_TRUE(queue.isQueueReady1());
}
