// The offscreen renderer on the real renderer page (QtWebEngine), through the
// render queue: one page load, then a result image with its data formats and
// a list image with the list background; a molecule sent to a fresh page; and
// the bounds: a formula of 200,000 characters is not given to the page, a
// matrix taller than any page gives its formats without a picture, a
// one-line formula at 2000 dpi is drawn, and no resize of the page ever
// leaves the page's bound.
#include <QDir>
#include <QEvent>
#include <QJsonObject>
#include <QWidget>
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Trov.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/DrawBound.h"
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

// Every size the pages' widgets were given.
class PageSizes : public QObject {
public:
    QList<QSize> sizes;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            sizes.append(static_cast<QWidget *>(watched)->size());
        return false;
    }
    TrovRenderer::WebViewFactory factory(int &built)
    {
        return [this, &built] {
            ++built;
            std::unique_ptr<WebView> view = makeWebEngineView(WebViewPresentation::offscreen);
            view->widget()->installEventFilter(this);
            return view;
        };
    }
    QStringList beyondBound() const
    {
        QStringList beyond;
        for (const QSize &size : sizes)
            if (!TrovRenderer::isWithinBound(size, TrovRenderer::mainScreenBackingScale()))
                beyond << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        return beyond;
    }
};

Trov latexItem(const QString &id, const QString &latex)
{
    return Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("latex"), latex}})
        .value_or(Trov());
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

// The chemistry module is read after the page has loaded, so a molecule sent
// to a fresh page is drawn later than its text: the image must still be the
// one the page gives once the module is there (same size, same pixels).
TEST(OffscreenRenderPage, MoleculeRightAfterLoadIsTheImageOfALoadedModule)
{
    AsyncRenderQueue queue([] { return std::make_shared<TrovRenderer>(); });
    // A drawn molecule and one that does not parse (shown as its text), so
    // that a measure taken before drawing has the wrong size.
    const Trov trov = Trov::initFromDictionary(
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("molecule-1")},
                                      {QStringLiteral("text"),
                                       QStringLiteral("Phenol <smiles>c1ccccc1O</smiles> and <smiles>not(a)molecule"
                                                      "</smiles>\n\n```smiles\nCCO\n```")}})
                          .value_or(Trov());
    ASSERT_TRUE(trov.isChemistry());

    Rendered fresh;
    queue.addTask(task(trov, TrovRenderer::RenderType::result, {TrovOutputFormatV2(FormatType::smiles)}, fresh));
    ASSERT_TRUE(test::waitUntil([&] { return fresh.done; }, 180s));
    Rendered loaded;
    queue.addTask(task(trov, TrovRenderer::RenderType::result, {TrovOutputFormatV2(FormatType::smiles)}, loaded));
    ASSERT_TRUE(test::waitUntil([&] { return loaded.done; }, 180s));

    for (const Rendered *r : {&fresh, &loaded}) {
        ASSERT_FALSE(r->renderError.has_value()) << r->renderError->message.value_or(QString()).toStdString();
        ASSERT_TRUE(r->image.has_value());
    }
    const QImage first = fresh.image->convertToFormat(QImage::Format_ARGB32);
    const QImage second = loaded.image->convertToFormat(QImage::Format_ARGB32);
    first.save(QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath("offscreen-molecule.png"));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the molecule drawn right after the page load differs from a later drawing";
    // The size handed on is the drawn one, and the formats were read from the drawn molecule.
    EXPECT_EQ(fresh.item.renderedResultImageSize, loaded.item.renderedResultImageSize);
    QStringList formats;
    for (const TrovOutputFormatV2 &f : fresh.item.dataFormats.formats)
        formats << f.pageDisplayName() + QLatin1Char('=') + f.data;
    // (the fence's molecule is the item's first)
    EXPECT_TRUE(formats.contains(QStringLiteral("SMILES=CCO"))) << formats.join(QLatin1Char(' ')).toStdString();
}

// A formula of 200,000 characters is beyond the characters the page is
// given: it is done without the page, no picture and no formats. A matrix
// of 900 rows is within them but far taller than any page may be: no
// picture, a render error, its formats all the same. The page stays ready
// for the next item without a rebuild.
TEST(OffscreenRenderPage, ContentBeyondEitherBoundIsNotDrawnAndThePageStaysReady)
{
    PageSizes pages;
    int built = 0;
    AsyncRenderQueue queue([&] { return std::make_shared<TrovRenderer>(pages.factory(built)); });
    QString formula;
    for (int i = 0; formula.size() < 200000; ++i)
        formula += QStringLiteral("\\frac{a_{%1}}{b_{%1}} + ").arg(i);
    formula += QStringLiteral("z");
    QString matrix = QStringLiteral("\\begin{matrix}");
    for (int row = 0; row < 900; ++row)
        matrix += QStringLiteral("x_{%1} \\\\ ").arg(row);
    matrix += QStringLiteral("\\end{matrix}");
    ASSERT_LE(matrix.size(), kMaxDrawnLatexCharacters);
    const QList<TrovOutputFormatV2> formats{TrovOutputFormatV2(FormatType::asciiMath), TrovOutputFormatV2(FormatType::latex)};

    Rendered wide;
    queue.addTask(task(latexItem(QStringLiteral("wide-1"), formula), TrovRenderer::RenderType::result, formats, wide));
    Rendered tall;
    queue.addTask(task(latexItem(QStringLiteral("tall-1"), matrix), TrovRenderer::RenderType::result, formats, tall));
    Rendered small;
    queue.addTask(task(latexItem(QStringLiteral("small-1"), QStringLiteral("x^2")), TrovRenderer::RenderType::result,
                       {}, small));
    ASSERT_TRUE(test::waitUntil([&] { return wide.done && tall.done && small.done; }, 300s));

    const WebViewRenderingError tooLarge{TrovRenderer::kTooLargeMessage, WebViewRenderingError::ErrorType::renderError};
    for (const Rendered *undrawn : {&wide, &tall}) {
        EXPECT_FALSE(undrawn->image.has_value());
        EXPECT_EQ(undrawn->renderError, tooLarge);
        EXPECT_EQ(undrawn->formatsError, tooLarge);
        EXPECT_TRUE(undrawn->item.isTooLargeToDraw);
    }
    EXPECT_TRUE(wide.item.dataFormats.formats.isEmpty());
    QMap<FormatType, QString> tallFormats;
    for (const TrovOutputFormatV2 &f : tall.item.dataFormats.formats)
        tallFormats.insert(f.type, f.data);
    EXPECT_TRUE(tallFormats.value(FormatType::asciiMath).endsWith(QStringLiteral("[x_898],[x_899]]")))
        << tallFormats.value(FormatType::asciiMath).right(80).toStdString();

    // The page was neither rebuilt nor asked to grow beyond its bound, and
    // it still draws.
    ASSERT_FALSE(small.renderError.has_value()) << small.renderError->message.value_or(QString()).toStdString();
    ASSERT_TRUE(small.image.has_value());
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(queue.isQueueReady1());
    EXPECT_FALSE(pages.sizes.isEmpty());
    EXPECT_EQ(pages.beyondBound(), QStringList());
}

// The highest resolution an export preset offers: the page is cut to the
// bound, and a one-line formula is drawn on it at that resolution.
TEST(OffscreenRenderPage, AOneLineFormulaAtTheHighestResolutionIsDrawnWithinTheBound)
{
    PageSizes pages;
    int built = 0;
    AsyncRenderQueue queue([&] { return std::make_shared<TrovRenderer>(pages.factory(built)); });
    ImageExportPreset preset;
    preset.dpiValue = 2000;
    preset.fontSizeValue = 16;
    preset.resampleImage = true;
    preset.fontColor = Qt::black;
    preset.backgroundColor = Qt::white;

    Rendered shot;
    RendererTask t = task(latexItem(QStringLiteral("dpi-1"), QStringLiteral("x^2 + y^2 = z^2")),
                          TrovRenderer::RenderType::screenshot, {}, shot);
    t.exportPreset = preset;
    queue.addTask(std::move(t));
    ASSERT_TRUE(test::waitUntil([&] { return shot.done; }, 300s));

    ASSERT_FALSE(shot.renderError.has_value()) << shot.renderError->message.value_or(QString()).toStdString();
    ASSERT_TRUE(shot.image.has_value());
    const QImage image = shot.image->convertToFormat(QImage::Format_ARGB32);
    image.save(QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath("offscreen-2000dpi.png"));
    // At 2000 / 72 times the size of a 16-point formula.
    EXPECT_GT(shot.image->deviceIndependentSize().width(), 2000);
    EXPECT_GT(shot.image->deviceIndependentSize().height(), 300);
    int dark = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            dark += qGray(image.pixel(x, y)) < 96;
    EXPECT_GT(dark, 1000);
    EXPECT_EQ(pages.beyondBound(), QStringList());
    EXPECT_EQ(built, 1);
}
