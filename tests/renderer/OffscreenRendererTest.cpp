// The offscreen renderer and its render operation over scripted pages: the
// parameters, the readiness of the page (with a manual clock), one render
// step by step, the failures, and content-process terminations.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "FakeRendererPages.h"
#include "foundation/Color.h"
#include "platform/CrashReporter.h"
#include "platform/Operation.h"
#include "platform/Scheduler.h"
#include "rendering/DrawBound.h"
#include "rendering/DrawnContent.h"
#include "rendering/FormatsContentController.h"
#include "rendering/JSMethodInvocation.h"
#include "rendering/RenderOperation.h"
#include "support/QtPrinters.h"
#include "support/RecordingAnalytics.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using RenderType = TrovRenderer::RenderType;
using ErrorType = WebViewRenderingError::ErrorType;

namespace {

struct DelegateRecord : TrovRendererDelegate {
    QStringList events; // "ready" or "fail:<type>:<message>"
    void rendererDidBecomeReady(TrovRenderer &) override { events.append(QStringLiteral("ready")); }
    void rendererDidFail(TrovRenderer &, const WebViewRenderingError &error) override
    {
        events.append(QStringLiteral("fail:%1:%2").arg(static_cast<int>(error.type)).arg(error.message.value_or(QString())));
    }
};

// What the two completions of a task and the operation's completion saw.
struct Outcome {
    QStringList calls; // "render" / "formats", in order
    std::optional<QImage> renderImage;
    std::optional<WebViewRenderingError> renderError;
    std::optional<WebViewRenderingError> formatsError;
    Trov renderItem;
    Trov formatsItem;
    bool finished = false;
    std::optional<WebViewRenderingError> operationError;
};

RendererTask taskFor(const Trov &trov, Outcome &outcome, QList<TrovOutputFormatV2> formats = {},
                     RenderType type = RenderType::result, std::optional<ImageExportPreset> preset = {})
{
    RendererTask task;
    task.trov = trov;
    task.dataFormats = std::move(formats);
    task.type = type;
    task.exportPreset = preset;
    task.renderCompletion = [&outcome](const std::optional<QImage> &image, const Trov &item,
                                       const std::optional<WebViewRenderingError> &error) {
        outcome.calls.append(QStringLiteral("render"));
        outcome.renderImage = image;
        outcome.renderItem = item;
        outcome.renderError = error;
    };
    task.formatsCompletion = [&outcome](const std::optional<QImage> &, const Trov &item,
                                        const std::optional<WebViewRenderingError> &error) {
        outcome.calls.append(QStringLiteral("formats"));
        outcome.formatsItem = item;
        outcome.formatsError = error;
    };
    return task;
}

std::shared_ptr<RenderOperation> startOperation(OperationQueue &queue, const std::shared_ptr<TrovRenderer> &renderer,
                                                RendererTask task, Outcome &outcome)
{
    auto operation = std::make_shared<RenderOperation>(renderer, std::move(task));
    operation->setCompletion([&outcome](const std::optional<WebViewRenderingError> &error) {
        outcome.operationError = error;
        outcome.finished = true;
    });
    queue.addOperation(operation);
    return operation;
}

QList<TrovOutputFormatV2> mathML() { return {TrovOutputFormatV2(FormatType::mathML)}; }

class OffscreenRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer = pages.makeRenderer();
        renderer->setDelegate(&delegate);
        renderer->setUp();
    }
    void loadPage()
    {
        pages.finishLoading();
        ASSERT_TRUE(renderer->isReady());
        delegate.events.clear();
    }
    Outcome render(RendererTask task)
    {
        Outcome outcome;
        task = taskFor(task.trov, outcome, task.dataFormats, task.type, task.exportPreset);
        startOperation(queue, renderer, std::move(task), outcome);
        EXPECT_TRUE(waitUntil([&] { return outcome.finished; }));
        return outcome;
    }
    Outcome render(const Trov &trov, QList<TrovOutputFormatV2> formats = {})
    {
        RendererTask task;
        task.trov = trov;
        task.dataFormats = std::move(formats);
        return render(task);
    }

    ScopedManualClock time;
    FakeRendererPages pages;
    DelegateRecord delegate;
    std::shared_ptr<TrovRenderer> renderer;
    OperationQueue queue{QStringLiteral("render.test.queue"), 1};
};

} // namespace

TEST(RenderParameters, FontSizeScaleAndSnapshotRectangle)
{
    struct FontCase {
        const char *text;
        int fontSize;
        bool table;
    } fonts[] = {
        {"plain text", 16, false},
        {"\\begin{tabular}{cc} a & b \\end{tabular}", 12, true},
        {"```smiles\nCCO\n```\n\\begin{tabular}{c} a \\end{tabular}", 8, true},
        {"```smiles\nCCO\n```", 8, false},
    };
    for (const FontCase &c : fonts) {
        const Trov trov = makeTrov(QStringLiteral("f"), QString::fromUtf8(c.text));
        EXPECT_EQ(TrovRenderer::defaultFontSize(trov), c.fontSize) << c.text;
        EXPECT_EQ(TrovRenderer::hasTable(trov), c.table) << c.text;
    }
    EXPECT_EQ(TrovRenderer::defaultFontSize(Trov()), 16);

    ImageExportPreset preset;
    preset.dpiValue = 300;
    preset.fontSizeValue = 14;
    preset.resampleImage = true;
    EXPECT_NEAR(TrovRenderer::renderScale(preset, 2), 300.0 / 72 / 2, 1e-9); // 2.0833…
    EXPECT_EQ(TrovRenderer::presetFontSize(preset, 2), 32); // 14 x 2.0833 / 0.9 = 32.4
    preset.dpiValue = 144;
    preset.fontSizeValue = 18;
    EXPECT_EQ(TrovRenderer::presetFontSize(preset, 1), 40); // 18 x 2 / 0.9
    preset.dpiValue = 300;
    preset.fontSizeValue = 14;
    preset.resampleImage = false;
    EXPECT_EQ(TrovRenderer::renderScale(preset, 2), 1.0);
    EXPECT_EQ(TrovRenderer::presetFontSize(preset, 2), 15);
    EXPECT_EQ(TrovRenderer::renderScale(std::nullopt, 2), 1.0);

    struct RectCase {
        QSizeF content;
        RenderType type;
        bool table;
        double scale;
        QRectF rect;
        QSize page;
    } rects[] = {
        {{300, 120}, RenderType::result, false, 1, {450, 0, 300, 120}, {1200, 2600}},
        {{300, 120}, RenderType::screenshot, true, 1, {452, 0, 296, 120}, {1200, 2600}},
        {{300, 120}, RenderType::list, true, 1, {450, 0, 300, 120}, {1200, 2600}},
        {{300, 120}, RenderType::result, false, 2, {1050, 0, 300, 120}, {2400, 5200}},
        {{1500, 900}, RenderType::result, false, 1, {0, 0, 1500, 900}, {1500, 900}},
        {{800, 3000}, RenderType::result, false, 1, {200, 0, 800, 3000}, {1200, 3000}},
    };
    for (const RectCase &c : rects) {
        const QSize prepared = TrovRenderer::preparedPageSize(c.scale, 1);
        EXPECT_EQ(TrovRenderer::snapshotRect(c.content, c.type, c.table, prepared.width()), c.rect) << c.content.width();
        EXPECT_EQ(TrovRenderer::pageSize(c.content, prepared, 1), c.page) << c.content.width();
    }
}

// The page never outgrows 16,384 device pixels on a side nor 64 Mi pixels:
// the prepared page of a high-resolution preset is cut to it (its width
// kept first), and content beyond it gets no page.
TEST(RenderParameters, ThePageStaysWithinItsBound)
{
    const double dpi2000 = 2000.0 / 72;
    struct PreparedCase {
        double scale;
        double backingScale;
        QSize page;
    } prepared[] = {
        {1, 1, {1200, 2600}},
        {300.0 / 72, 1, {5000, 10833}},
        {600.0 / 72, 1, {10000, 6710}},
        {dpi2000, 1, {16384, 4096}},
        {dpi2000, 2, {8192, 2048}},
    };
    for (const PreparedCase &c : prepared) {
        EXPECT_EQ(TrovRenderer::preparedPageSize(c.scale, c.backingScale), c.page) << c.scale << " " << c.backingScale;
        EXPECT_TRUE(TrovRenderer::isWithinBound(c.page, c.backingScale)) << c.scale;
    }

    const QSize page1 = TrovRenderer::preparedPageSize(1, 1);
    const QSize page2000 = TrovRenderer::preparedPageSize(dpi2000, 1);
    struct ContentCase {
        QSizeF content;
        QSize prepared;
        double backingScale;
        std::optional<QSize> page;
    } contents[] = {
        // A formula of 200,000 characters on one line.
        {{300000, 60}, page1, 1, std::nullopt},
        {{16384, 4096}, page1, 1, QSize(16384, 4096)},
        {{16385, 10}, page1, 1, std::nullopt},
        {{16384, 4097}, page1, 1, std::nullopt},
        {{9000, 4000}, page1, 2, std::nullopt},
        {{800, 20000}, page1, 1, std::nullopt},
        // A one-line formula at 2000 dpi lies on the prepared page; a taller one does not.
        {{3400, 700}, page2000, 1, page2000},
        {{3400, 4200}, page2000, 1, std::nullopt},
    };
    for (const ContentCase &c : contents)
        EXPECT_EQ(TrovRenderer::pageSize(c.content, c.prepared, c.backingScale), c.page) << c.content.width();
}

TEST_F(OffscreenRenderer, AStillLoadingPageIsLeftToLoadAndReportsReadyOnce)
{
    ASSERT_EQ(pages.builtCount(), 1);
    ScriptedWebView *page = pages.current();
    EXPECT_EQ(page->loadedUrls().size(), 1);
    EXPECT_TRUE(page->loadedUrls().first().path().endsWith(QStringLiteral("bundle.html")));
    EXPECT_EQ(page->userScripts(), QStringList{JSMethodInvocation::setText(QString(), {}, false).script()});
    EXPECT_EQ(page->size(), QSize(1200, 2600));

    // A slow machine: the checks at 2, 4 and 6 seconds find the page loading.
    time.clock.advance(6.5);
    EXPECT_EQ(pages.builtCount(), 1);
    EXPECT_FALSE(renderer->isReady());
    EXPECT_TRUE(delegate.events.isEmpty());

    pages.finishLoading();
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("ready")});
    EXPECT_EQ(renderer->webContentTerminationRetryCount(), 0);
    EXPECT_TRUE(page->evaluatedScripts().contains(QStringLiteral("window.setFontSize(16);")));
    EXPECT_TRUE(page->evaluatedScripts().contains(QStringLiteral("window.clearMaxWidth();")));

    // No check is left to rebuild a loaded page, and a repeated load report
    // is not a second readiness.
    pages.finishLoading();
    time.clock.advance(60);
    EXPECT_EQ(pages.builtCount(), 1);
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("ready")});
}

TEST_F(OffscreenRenderer, APageThatFailsOrNeverLoadsIsRebuiltAndNeverReady)
{
    pages.finishLoading(false);
    EXPECT_EQ(pages.builtCount(), 1); // a failed load changes nothing at once
    time.clock.advance(2.0);
    EXPECT_EQ(pages.builtCount(), 2); // the check rebuilds it

    // A load that keeps getting further is left to load past the limit of
    // 30 s without progress (checked every 2 s) ...
    time.clock.advance(26.0);
    pages.current()->reportProgress(40);
    time.clock.advance(26.0);
    EXPECT_EQ(pages.builtCount(), 2);
    // ... and one stuck loading is rebuilt once 30 s pass without progress.
    time.clock.advance(4.0);
    EXPECT_EQ(pages.builtCount(), 3);
    // The new page has its own 30 s again.
    time.clock.advance(28.0);
    EXPECT_EQ(pages.builtCount(), 3);
    time.clock.advance(2.0);
    EXPECT_EQ(pages.builtCount(), 4);
    EXPECT_FALSE(renderer->isReady());
    EXPECT_TRUE(delegate.events.isEmpty());

    // Old pages are gone once the event loop has run.
    EXPECT_TRUE(waitUntil([&] { return pages.current() != nullptr; }));
}

TEST_F(OffscreenRenderer, RendersTheImageThenReadsTheFormats)
{
    loadPage();
    ScriptedWebView *page = pages.current();
    page->clearRecords();
    const Trov trov = makeTrov(QStringLiteral("r1"), QStringLiteral("\\begin{tabular}{c} a \\end{tabular}"));
    const Outcome outcome = render(trov, mathML());

    EXPECT_EQ(outcome.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
    ASSERT_TRUE(outcome.renderImage.has_value());
    EXPECT_EQ(outcome.renderImage->size(), QSize(40, 20));
    EXPECT_FALSE(outcome.renderError.has_value());
    EXPECT_FALSE(outcome.formatsError.has_value());
    EXPECT_FALSE(outcome.operationError.has_value());
    EXPECT_EQ(outcome.renderItem.renderedResultImageSize, QSizeF(40, 20));
    ASSERT_EQ(outcome.formatsItem.dataFormats.formats.size(), 1);
    EXPECT_EQ(outcome.formatsItem.dataFormats.formats.first().type, FormatType::mathML);
    EXPECT_EQ(outcome.formatsItem.dataFormats.formats.first().data, QStringLiteral("<math/>"));

    const QString black = JSMethodInvocation::fontColorScript(ColorPalette::hexStringWithAlpha(Qt::black));
    const QString clear = JSMethodInvocation::backgroundColorScript(QStringLiteral("#00000000"));
    const QString text =
        JSMethodInvocation::setTextLeftAlignment(trov.renderableContent(), mathML(), false).script();
    // Style (prepare), the text, the style again, then the formats.
    EXPECT_EQ(page->evaluatedScripts(),
              (QStringList{QStringLiteral("window.setFontSize(12);"), black, clear, text,
                           QStringLiteral("window.setFontSize(12);"), black, clear,
                           QStringLiteral("window.getFormats();")}));
    EXPECT_EQ(page->snapshotRects(), QList<QRectF>{QRectF(450, 0, 300, 120)});
    EXPECT_EQ(page->size(), QSize(1200, 2600));

    // Without data formats the page is not asked for them.
    page->clearRecords();
    const Outcome plain = render(makeTrov(QStringLiteral("r2"), QStringLiteral("text")));
    EXPECT_EQ(plain.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
    EXPECT_FALSE(page->evaluatedScripts().contains(QStringLiteral("window.getFormats();")));
    EXPECT_TRUE(delegate.events.isEmpty());
}

// Content beyond the page's bound (a formula of 200,000 characters) is not
// drawn: the page keeps its size, no snapshot is asked for, the formats are
// still read, and the task fails with a render error on a page that stays
// ready (no rebuild). Without formats the task fails the same way at once.
TEST_F(OffscreenRenderer, ContentBeyondTheBoundIsNotDrawnButGivesItsFormats)
{
    loadPage();
    ScriptedWebView *page = pages.current();
    page->clearRecords();
    pages.contentSize = QSizeF(300000, 60);
    const WebViewRenderingError tooLarge{TrovRenderer::kTooLargeMessage, ErrorType::renderError};
    const QString failure = QStringLiteral("fail:%1:%2").arg(int(ErrorType::renderError)).arg(*tooLarge.message);

    const Outcome outcome = render(makeTrov(QStringLiteral("w1"), QString(), QStringLiteral("\\frac{a}{b}")), mathML());
    EXPECT_EQ(outcome.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
    EXPECT_FALSE(outcome.renderImage.has_value());
    EXPECT_EQ(outcome.renderError, tooLarge);
    EXPECT_TRUE(outcome.renderItem.isTooLargeToDraw);
    EXPECT_EQ(outcome.formatsError, tooLarge);
    EXPECT_EQ(outcome.operationError, tooLarge);
    ASSERT_EQ(outcome.formatsItem.dataFormats.formats.size(), 1);
    EXPECT_EQ(outcome.formatsItem.dataFormats.formats.first().data, QStringLiteral("<math/>"));
    EXPECT_TRUE(outcome.formatsItem.isTooLargeToDraw);
    EXPECT_TRUE(page->snapshotRects().isEmpty());
    EXPECT_EQ(page->size(), QSize(1200, 2600));
    EXPECT_TRUE(page->evaluatedScripts().contains(QStringLiteral("window.getFormats();")));
    EXPECT_EQ(delegate.events, (QStringList{failure, QStringLiteral("ready")}));
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(pages.builtCount(), 1);

    delegate.events.clear();
    const Outcome list = render(makeTrov(QStringLiteral("w2"), QString(), QStringLiteral("x")));
    EXPECT_EQ(list.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
    EXPECT_FALSE(list.renderImage.has_value());
    EXPECT_EQ(list.operationError, tooLarge);
    EXPECT_EQ(delegate.events, (QStringList{failure, QStringLiteral("ready")}));
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(pages.builtCount(), 1);

    // The next content that fits is drawn on the same page.
    pages.contentSize = QSizeF(300, 120);
    const Outcome next = render(makeTrov(QStringLiteral("w3"), QString(), QStringLiteral("x")));
    EXPECT_TRUE(next.renderImage.has_value());
    EXPECT_FALSE(next.renderItem.isTooLargeToDraw);
}

// Whether content is drawn is decided from its characters before the page
// gets them: within the drawing bound the task goes to the page as always;
// beyond it the page is not called at all (not even styled), both
// completions get the item marked too large to draw without the formats only
// the page computes (stale ones included), and its rows are its LaTeX and
// text. Every render decides afresh: a drawn item loses the mark an earlier
// render gave it.
TEST_F(OffscreenRenderer, ContentBeyondTheDrawingBoundNeverReachesThePage)
{
    loadPage();
    const auto formula = [](qsizetype length) {
        QString text;
        for (int i = 0; text.size() < length; ++i)
            text += QStringLiteral("\\frac{a_{%1}}{b_{%1}} + ").arg(i);
        return text.left(length);
    };
    const auto markdownItem = [](const QString &text) {
        return Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), QStringLiteral("md")},
                                                   {QStringLiteral("text"), text}})
            .value();
    };
    QString fiveMegabytes;
    while (fiveMegabytes.size() < 5'000'000)
        fiveMegabytes += QStringLiteral("Line: the sum $a + b$ is *bounded* by the mean of both terms.\n");
    struct Case {
        const char *name;
        Trov item;
        bool tooLarge;
    };
    Trov markedEarlier = makeTrov(QStringLiteral("short"), QStringLiteral("\\( x^2 \\)"), QStringLiteral("x^2"));
    markedEarlier.isTooLargeToDraw = true;
    const QList<Case> cases{
        {"a short formula marked by an earlier render", markedEarlier, false},
        {"a formula just within the bound", makeTrov(QStringLiteral("at"), QString(), formula(kMaxDrawnLatexCharacters)),
         false},
        {"a formula just beyond the bound",
         makeTrov(QStringLiteral("over"), QString(), formula(kMaxDrawnLatexCharacters + 1)), true},
        {"a formula of 200,000 characters", makeTrov(QStringLiteral("200k"), QString(), formula(200000)), true},
        {"Markdown just within its bound", markdownItem(fiveMegabytes.left(kMaxDrawnMarkdownCharacters)), false},
        {"5 MB of Markdown", markdownItem(fiveMegabytes), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWebView *page = pages.current();
        page->clearRecords();
        const qsizetype textsBefore = pages.texts().size();
        Trov item = c.item;
        item.dataFormats.formats = {TrovOutputFormatV2(FormatType::svg, LatexDelimiters(), QStringLiteral("<svg/>"))};
        const Outcome outcome = render(item, mathML());

        EXPECT_EQ(isTooLargeToDraw(item), c.tooLarge);
        EXPECT_EQ(outcome.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
        EXPECT_EQ(outcome.renderItem.isTooLargeToDraw, c.tooLarge);
        EXPECT_EQ(outcome.formatsItem.isTooLargeToDraw, c.tooLarge);
        EXPECT_EQ(outcome.renderImage.has_value(), !c.tooLarge);
        if (c.tooLarge) {
            EXPECT_TRUE(page->evaluatedScripts().isEmpty()) << page->evaluatedScripts().join(QLatin1Char('\n')).left(300).toStdString();
            EXPECT_EQ(pages.texts().size(), textsBefore);
            EXPECT_TRUE(page->snapshotRects().isEmpty());
            EXPECT_TRUE(outcome.formatsItem.dataFormats.formats.isEmpty());
            EXPECT_EQ(outcome.renderError,
                      std::optional(WebViewRenderingError{TrovRenderer::kTooLargeMessage, ErrorType::renderError}));
        } else {
            EXPECT_EQ(pages.texts().size(), textsBefore + 1);
            ASSERT_EQ(outcome.formatsItem.dataFormats.formats.size(), 1);
            EXPECT_EQ(outcome.formatsItem.dataFormats.formats.first().type, FormatType::mathML);
        }
        // The rows the OCR tab shows: the item's LaTeX or its text, whole.
        FormatsContentController rows;
        rows.configure(outcome.formatsItem, FormatsContentController::PresentationMode::ocr);
        QStringList data;
        for (const auto &row : rows.contentRows)
            if (const auto *format = std::get_if<TrovOutputFormatV2>(&row))
                data << format->data;
        const QString content = item.latex() ? *item.latex() : *item.text();
        EXPECT_TRUE(data.contains(content)) << data.size();
        EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(renderer->isReady());
        EXPECT_EQ(pages.builtCount(), 1);
    }
}

// A page that does not answer within kPageAnswerTimeoutSeconds (on the
// scheduler's clock), whichever of its calls it is: the task fails with a
// render error, the page is rebuilt as after any render error, and the
// answer that comes late changes nothing.
TEST_F(OffscreenRenderer, APageThatDoesNotAnswerFailsItsTaskAtTheTimeOutAndIsRebuilt)
{
    const WebViewRenderingError noAnswer{TrovRenderer::kNoAnswerMessage, ErrorType::renderError};
    for (const bool formatsHeld : {false, true}) {
        SCOPED_TRACE(formatsHeld ? "getFormats" : "setText");
        pages.finishLoading();
        ASSERT_TRUE(renderer->isReady());
        delegate.events.clear();
        ScriptedWebView *page = pages.current();
        const QPointer<ScriptedWebView> old(page);
        const int built = pages.builtCount();
        pages.holdsFormatsAnswer = formatsHeld;
        page->setHoldsCompletions(!formatsHeld);
        Outcome outcome;
        startOperation(queue, renderer, taskFor(makeTrov(QStringLiteral("slow"), QString(), QStringLiteral("x")),
                                                outcome, mathML()),
                       outcome);
        ASSERT_TRUE(waitUntil([&] { return page->pendingCount() > 0; }));
        time.clock.advance(TrovRenderer::kPageAnswerTimeoutSeconds - 0.5);
        EXPECT_FALSE(outcome.finished);
        time.clock.advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return outcome.finished; }));
        EXPECT_EQ(outcome.operationError, noAnswer);
        EXPECT_EQ(outcome.formatsError, noAnswer);
        EXPECT_EQ(outcome.renderImage.has_value(), formatsHeld) << "the image came before the formats";
        EXPECT_FALSE(renderer->isReady());
        EXPECT_EQ(pages.builtCount(), built + 1);
        EXPECT_EQ(delegate.events,
                  QStringList{QStringLiteral("fail:%1:%2").arg(int(ErrorType::renderError)).arg(*noAnswer.message)});

        // The page's answer, should it still come, is dropped.
        const QStringList calls = outcome.calls;
        pages.holdsFormatsAnswer = false;
        if (old) {
            old->setHoldsCompletions(false);
            old->deliverPending();
        }
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(outcome.calls, calls);
    }
}

// Formats that take longer than the idle shrink, for content that is drawn
// and for content too large to draw on the page: the page gives back its
// pixels as before but is not let go while they are read, so they come from
// the page that was asked; the page is let go kIdleDiscardSeconds after the
// end of the task.
TEST_F(OffscreenRenderer, ThePageIsNotLetGoWhileSlowFormatsAreRead)
{
    loadPage();
    for (const QSizeF &size : {QSizeF(300, 120), QSizeF(300000, 60)}) {
        SCOPED_TRACE(size.width());
        ScriptedWebView *page = pages.current();
        const int built = pages.builtCount();
        pages.contentSize = size;
        pages.holdsFormatsAnswer = true;
        Outcome outcome;
        startOperation(queue, renderer, taskFor(makeTrov(QStringLiteral("s"), QString(), QStringLiteral("x")), outcome,
                                                mathML()),
                       outcome);
        ASSERT_TRUE(waitUntil([&] { return page->pendingCount() > 0; }));
        time.clock.advance(TrovRenderer::kPageAnswerTimeoutSeconds - 1);
        EXPECT_FALSE(renderer->isParked());
        EXPECT_EQ(renderer->snapshotWebView(), page);
        EXPECT_EQ(page->size(), QSize(1200, 1));
        pages.holdsFormatsAnswer = false;
        page->setHoldsCompletions(false);
        page->deliverPending();
        ASSERT_TRUE(waitUntil([&] { return outcome.finished; }));
        EXPECT_EQ(outcome.formatsItem.dataFormats.formats.size(), 1);
        EXPECT_EQ(pages.builtCount(), built);

        time.clock.advance(TrovRenderer::kIdleDiscardSeconds - 1);
        EXPECT_FALSE(renderer->isParked());
        time.clock.advance(1);
        EXPECT_TRUE(renderer->isParked());
        renderer->wake();
        pages.finishLoading();
        ASSERT_TRUE(renderer->isReady());
    }
}

// A molecule sent before the page's chemistry module is there: the page
// answers with a placeholder's size and "pending"; the snapshot waits for the
// drawing and takes its size.
TEST_F(OffscreenRenderer, APendingDrawingIsMeasuredAndSnapshotOnceDrawn)
{
    loadPage();
    ScriptedWebView *page = pages.current();
    page->clearRecords();
    pages.contentSize = QSizeF(300, 220);
    pages.drawnSize = QSizeF(180, 90);
    pages.pendingPolls = 2;
    Outcome outcome;
    startOperation(queue, renderer, taskFor(makeTrov(QStringLiteral("m1"), QStringLiteral("<smiles>CCO</smiles>")), outcome),
                   outcome);
    ASSERT_TRUE(waitUntil([&] {
        time.clock.advance(kDrawnContentPollSeconds);
        return outcome.finished;
    }));
    EXPECT_FALSE(outcome.renderError.has_value());
    EXPECT_EQ(page->snapshotRects(),
              QList<QRectF>{TrovRenderer::snapshotRect(QSizeF(180, 90), RenderType::result, false, 1200)});
    const qsizetype asked = std::count_if(page->evaluatedScripts().begin(), page->evaluatedScripts().end(),
                                          [](const QString &s) { return s.startsWith(QStringLiteral("window.isRendered() ?")); });
    EXPECT_EQ(asked, 3);
}

TEST_F(OffscreenRenderer, AnIdlePageGivesBackItsPixelsAndTheNextRenderSizesItAgain)
{
    loadPage();
    ScriptedWebView *page = pages.current();
    const QSize full(1200, 2600);
    render(makeTrov(QStringLiteral("i1"), QStringLiteral("one")));
    EXPECT_EQ(page->size(), full);

    // A run of renders keeps the full size: every render starts the wait again.
    time.clock.advance(TrovRenderer::kIdleReleaseSeconds - 1);
    render(makeTrov(QStringLiteral("i2"), QStringLiteral("two")));
    time.clock.advance(TrovRenderer::kIdleReleaseSeconds - 1);
    EXPECT_EQ(page->size(), full);
    time.clock.advance(1);
    EXPECT_EQ(page->size(), QSize(1200, 1));

    // The next render lays out and snapshots a full-size page as before.
    page->clearRecords();
    const Outcome outcome = render(makeTrov(QStringLiteral("i3"), QStringLiteral("three")));
    ASSERT_TRUE(outcome.renderImage.has_value());
    EXPECT_FALSE(outcome.renderError.has_value());
    EXPECT_EQ(page->size(), full);
    EXPECT_EQ(page->snapshotRects(), QList<QRectF>{QRectF(450, 0, 300, 120)});

    // Longer idle: the page is let go, and wake() builds and loads a new one
    // that reports ready like the first.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds - 1);
    EXPECT_FALSE(renderer->isParked());
    EXPECT_EQ(pages.builtCount(), 1);
    time.clock.advance(1);
    EXPECT_TRUE(renderer->isParked());
    EXPECT_FALSE(renderer->isReady());
    EXPECT_EQ(renderer->snapshotWebView(), nullptr);
    time.clock.advance(60); // no readiness check brings it back by itself
    EXPECT_EQ(pages.builtCount(), 1);
    EXPECT_TRUE(delegate.events.isEmpty());

    renderer->wake();
    EXPECT_FALSE(renderer->isParked());
    EXPECT_EQ(pages.builtCount(), 2);
    renderer->wake(); // a second call while it loads builds nothing
    EXPECT_EQ(pages.builtCount(), 2);
    pages.finishLoading();
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("ready")});
    EXPECT_TRUE(render(makeTrov(QStringLiteral("i4"), QStringLiteral("four"))).renderImage.has_value());
}

TEST_F(OffscreenRenderer, APageIsLetGoForIdlenessOnlyOnceReady)
{
    // A page still loading when the idle time is up stays with the readiness
    // check, and wake() on a renderer that was not let go does nothing.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds + 1);
    EXPECT_FALSE(renderer->isParked());
    renderer->wake();
    const int built = pages.builtCount();
    pages.finishLoading();
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(pages.builtCount(), built);
    // A ready page that no render follows (woken for a capture that was
    // cancelled) goes idle from its readiness on.
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
    EXPECT_TRUE(renderer->isParked());
    renderer->wake();
    pages.finishLoading();

    // A renderer that is gone leaves its timers harmless.
    render(makeTrov(QStringLiteral("g"), QStringLiteral("gone")));
    renderer.reset();
    time.clock.advance(TrovRenderer::kIdleDiscardSeconds);
}

TEST_F(OffscreenRenderer, PresetsScaleThePageAndStyleIt)
{
    loadPage();
    ScriptedWebView *page = pages.current();
    const double backing = TrovRenderer::mainScreenBackingScale();

    struct Case {
        bool resample;
        double scale;
        int fontSize;
    } cases[] = {
        {false, 1.0, 15},
        {true, 300.0 / 72 / backing, static_cast<int>(14 * (300.0 / 72 / backing) / 0.9)},
    };
    for (const Case &c : cases) {
        page->clearRecords();
        ImageExportPreset preset;
        preset.dpiValue = 300;
        preset.fontSizeValue = 14;
        preset.resampleImage = c.resample;
        preset.fontColor = QColor(0x11, 0x22, 0x33);
        preset.backgroundColor = Qt::white;
        RendererTask task;
        task.trov = makeTrov(QStringLiteral("p"), QStringLiteral("text"));
        task.type = RenderType::screenshot;
        task.exportPreset = preset;
        const Outcome outcome = render(task);
        EXPECT_TRUE(outcome.renderImage.has_value());
        const QStringList scripts = page->evaluatedScripts();
        ASSERT_GE(scripts.size(), 3);
        EXPECT_EQ(scripts.at(0), JSMethodInvocation::setFontSize(c.fontSize).script()) << c.resample;
        EXPECT_EQ(scripts.at(1), JSMethodInvocation::fontColorScript(QStringLiteral("#112233ff")));
        EXPECT_EQ(scripts.at(2), JSMethodInvocation::backgroundColorScript(QStringLiteral("#ffffffff")));
        const QSize page1 = QSize(qRound(1200 * c.scale), qRound(2600 * c.scale));
        EXPECT_EQ(page->size(), page1) << c.resample;
        EXPECT_EQ(page->snapshotRects(), QList<QRectF>{QRectF((1200 * c.scale - 300) * 0.5, 0, 300, 120)});
    }
}

TEST_F(OffscreenRenderer, FailuresReachTheCompletionsTheDelegateAndTheReadiness)
{
    loadPage();
    struct Case {
        const char *name;
        std::function<void(FakeRendererPages &, ScriptedWebView &)> arrange;
        ErrorType type;
        QString message;
        bool renderHasImage;
        bool rebuilt;
    } cases[] = {
        {"answer without a size", [](FakeRendererPages &p, ScriptedWebView &) { p.answerWithoutSize = true; },
         ErrorType::renderError, QStringLiteral("nil"), false, true},
        {"snapshot without an image",
         [](FakeRendererPages &, ScriptedWebView &v) {
             v.setSnapshotResult(WebSnapshotResult::failure({QStringLiteral("no frame")}));
         },
         ErrorType::takeScreenshotError, QStringLiteral("Optional(no frame)"), false, false},
        {"formats call failed",
         [](FakeRendererPages &p, ScriptedWebView &) { p.formatsError = WebScriptError{QStringLiteral("boom")}; },
         ErrorType::getDataFormatsError, QStringLiteral("Optional(boom)"), true, false},
        {"formats unreadable", [](FakeRendererPages &p, ScriptedWebView &) { p.formatsAnswer = QStringLiteral("[1]"); },
         ErrorType::getDataFormatsError, QStringLiteral("Unexpected shape of the getFormats() answer"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pages.answerWithoutSize = false;
        pages.formatsError.reset();
        pages.formatsAnswer = FakeRendererPages().formatsAnswer;
        pages.current()->setSnapshotResult(WebSnapshotResult::success(FakeRendererPages::filledImage()));
        c.arrange(pages, *pages.current());
        const int built = pages.builtCount();
        delegate.events.clear();

        const Outcome outcome = render(makeTrov(QStringLiteral("e"), QStringLiteral("text")), mathML());
        EXPECT_EQ(outcome.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
        EXPECT_EQ(outcome.renderImage.has_value(), c.renderHasImage);
        const WebViewRenderingError expected{c.message, c.type};
        EXPECT_EQ(outcome.formatsError, expected);
        EXPECT_EQ(outcome.operationError, expected);
        EXPECT_EQ(outcome.renderError.has_value(), !c.renderHasImage);
        const QString failure = QStringLiteral("fail:%1:%2").arg(static_cast<int>(c.type)).arg(c.message);
        if (c.rebuilt) {
            // Not ready: the page is rebuilt and reports ready once loaded.
            EXPECT_EQ(delegate.events, QStringList{failure});
            EXPECT_FALSE(renderer->isReady());
            EXPECT_EQ(pages.builtCount(), built + 1);
            pages.answerWithoutSize = false;
            pages.finishLoading();
            EXPECT_EQ(delegate.events, (QStringList{failure, QStringLiteral("ready")}));
        } else {
            EXPECT_EQ(delegate.events, (QStringList{failure, QStringLiteral("ready")}));
            EXPECT_TRUE(renderer->isReady());
            EXPECT_EQ(pages.builtCount(), built);
        }
    }
}

TEST_F(OffscreenRenderer, ATaskWhosePageWasReplacedFailsWithoutDisturbingTheNewPage)
{
    loadPage();
    const QPointer<WebView> captured = renderer->snapshotWebView();
    renderer->setUp(); // a rebuild between scheduling and sending the text
    ASSERT_EQ(pages.builtCount(), 2);

    std::optional<RenderSnapshot> snapshot;
    renderer->setContent(captured, QStringLiteral("x"), {}, std::nullopt, RenderType::result, 16, false, 1,
                         [&](const RenderSnapshot &s) { snapshot = s; });
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->error, (WebViewRenderingError{QStringLiteral("WebView was recreated during rendering"),
                                                      ErrorType::renderError}));
    Outcome outcome;
    const RendererTask task = taskFor(makeTrov(QStringLiteral("s"), QStringLiteral("x")), outcome);
    renderer->finishRender(*snapshot, task.trov, task.renderCompletion, mediaTime(), task.formatsCompletion, {});
    EXPECT_EQ(outcome.calls, (QStringList{QStringLiteral("render"), QStringLiteral("formats")}));
    EXPECT_EQ(outcome.formatsError->type, ErrorType::renderError);

    // The new page, still loading, is neither rebuilt nor judged early.
    EXPECT_EQ(pages.builtCount(), 2);
    time.clock.advance(4.0);
    EXPECT_EQ(pages.builtCount(), 2);
    pages.finishLoading();
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(delegate.events.last(), QStringLiteral("ready"));
}

TEST_F(OffscreenRenderer, ThreeTerminationsRebuildTheFourthGivesUp)
{
    QTemporaryDir dir;
    const QString reports = dir.path() + QStringLiteral("/crash.jsonl");
    CrashReporter::configure(reports);
    test::ScopedRecordingAnalytics analytics;
    loadPage();

    for (int attempt = 1; attempt <= 3; ++attempt) {
        pages.current()->simulateTermination();
        EXPECT_FALSE(renderer->isReady());
        EXPECT_EQ(renderer->webContentTerminationRetryCount(), attempt);
        time.clock.advance(0.4);
        EXPECT_EQ(pages.builtCount(), attempt); // not before 0.5 s
        time.clock.advance(0.1);
        EXPECT_EQ(pages.builtCount(), attempt + 1);
    }
    EXPECT_TRUE(delegate.events.isEmpty());
    pages.current()->simulateTermination();
    EXPECT_TRUE(renderer->hasGivenUp());
    EXPECT_EQ(delegate.events,
              QStringList{QStringLiteral("fail:0:Snapshot webview content process terminated repeatedly (4 attempts)")});
    time.clock.advance(10);
    EXPECT_EQ(pages.builtCount(), 4); // no further rebuild
    EXPECT_EQ(analytics.messages().count(QStringLiteral("Snapshot webview content process terminated")), 4);

    CrashReporter::flush();
    QFile file(reports);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<int> codes;
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("kind")) == QStringLiteral("error")
            && entry.value(QStringLiteral("domain")) == QStringLiteral("com.vantrel.trov-renderer"))
            codes.append(entry.value(QStringLiteral("code")).toInt());
        if (entry.value(QStringLiteral("kind")) == QStringLiteral("log"))
            lines.append(entry.value(QStringLiteral("message")).toString());
    }
    EXPECT_EQ(codes, (QList<int>{1, 1, 1, 2}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Snapshot WebContent process terminated (attempt 4/3, limit reached)")));
    CrashReporter::configure();

    // A new set-up starts over.
    renderer->setUp();
    EXPECT_FALSE(renderer->hasGivenUp());
    pages.finishLoading();
    EXPECT_TRUE(renderer->isReady());
    EXPECT_EQ(renderer->webContentTerminationRetryCount(), 0);
}

TEST_F(OffscreenRenderer, CancelledOperationsCallNoTaskCompletionButFreeTheRenderer)
{
    loadPage();
    // Cancelled before its queue starts it.
    queue.setSuspended(true);
    Outcome early;
    auto operation = startOperation(queue, renderer, taskFor(makeTrov(QStringLiteral("c1"), QStringLiteral("t")), early),
                                    early);
    operation->cancel();
    queue.setSuspended(false);
    EXPECT_TRUE(waitUntil([&] { return early.finished; }));
    EXPECT_TRUE(early.calls.isEmpty());
    EXPECT_FALSE(early.operationError.has_value());

    // Cancelled while the page renders: the renderer's error still arrives.
    ScriptedWebView *page = pages.current();
    page->setHoldsCompletions(true);
    page->setSnapshotResult(WebSnapshotResult::failure({QStringLiteral("no frame")}));
    Outcome late;
    operation = startOperation(queue, renderer, taskFor(makeTrov(QStringLiteral("c2"), QStringLiteral("t")), late),
                               late);
    EXPECT_TRUE(waitUntil([&] { return page->pendingCount() > 0 && operation->isFinished(); }));
    operation->cancel();
    page->setHoldsCompletions(false);
    while (page->deliverPending() > 0) {
    }
    EXPECT_TRUE(waitUntil([&] { return late.finished; }));
    EXPECT_TRUE(late.calls.isEmpty());
    ASSERT_TRUE(late.operationError.has_value());
    EXPECT_EQ(late.operationError->type, ErrorType::takeScreenshotError);
}
