// The recognition facade over fake services and a renderer whose page never
// loads (so every queued rendering waits in the render queue's lists, where
// the tests read it and call its completions): the capture, single-image,
// drawing and batch roads, cancellation, the render requests, solve, search
// and copying.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <gtest/gtest.h>

#include "HandwritingTestSupport.h"
#include "capture/DrawnStackV3Image.h"
#include "capture/TrovDataProvider.h"
#include "export/ClipboardServiceWriter.h"
#include "foundation/RecognitionErrorValue.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "rendering/DataFormatRowActions.h"
#include "store/TrovRepository.h"
#include "renderer/FakeRendererPages.h"

using namespace vtt;
using namespace vtt::test;
using FormatType = TrovOutputFormatV2::FormatType;
using RenderType = TrovRenderer::RenderType;
using Tag = RecognitionOperationTag;

namespace {

// Cancelling only sets a flag, and isFinished reads the same flag, so a task counts as running
// until something cancels it. Tests keep a shared pointer to one to see whether the facade
// cancelled that very request.
struct FakeTask final : HttpTask {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
    bool isFinished() const override { return cancelled; }
};

// Every request is stored with its completion and never answered here. A recognition therefore
// stays in flight until the test calls the stored completion, which lets a test act between the
// sending and the answer. The request and completion lists grow together, so the same index in
// both belongs to the same request.
struct FakeRecognition final : TrovRecognitionApiServicing {
    QList<QImage> images; // recognize
    QList<RecognitionCompletion> completions;
    QList<QImage> batchImages;
    QList<BatchRecognitionCompletion> batchCompletions;
    QList<DrawnStackV3> drawings;
    QList<RecognitionCompletion> drawingCompletions;
    int establishCount = 0;
    // What request() hands the facade as the current request. recognize and recognizeStrokes each
    // replace it with a new task, so a test that wants to watch one request must copy the pointer
    // before the next one is sent.
    std::shared_ptr<FakeTask> held;

    void recognize(const QImage &image, const TrovTimeline &, RecognitionCompletion completion) override
    {
        images.append(image);
        completions.append(std::move(completion));
        held = std::make_shared<FakeTask>();
    }
    // Leaves held untouched, unlike the other two requests, so a batch image never shows up
    // through request().
    void recognizeBatchImage(const QImage &image, BatchRecognitionCompletion completion) override
    {
        batchImages.append(image);
        batchCompletions.append(std::move(completion));
    }
    // The timeline passed in is dropped. The one the flow receives later is whatever the test
    // gives to the stored completion.
    void recognizeStrokes(const DrawnStackV3 &drawing, const TrovTimeline &, RecognitionCompletion completion) override
    {
        drawings.append(drawing);
        drawingCompletions.append(std::move(completion));
        held = std::make_shared<FakeTask>();
    }
    void establishConnection() override { ++establishCount; }
    std::shared_ptr<HttpTask> request() const override { return held; }
};

// The solver or the search: answers at once with what the test set.
template <typename Servicing>
struct FakeTextService : Servicing {
    QStringList texts;
    // The answer and the error are passed on just as they stand at each call and stay set for
    // later calls. A test moving on to another case has to reset them itself.
    std::optional<QString> answer;
    std::optional<ApiError> error;
    std::shared_ptr<FakeTask> held;
    // The completion runs before this returns, so a test can read the outcome on the line after
    // facade->solve or facade->search.
    void answerWith(const QString &text,
                    const std::function<void(std::optional<QString>, std::optional<ApiError>)> &completion)
    {
        texts.append(text);
        completion(answer, error);
    }
    std::shared_ptr<HttpTask> request() const override { return held; }
};
struct FakeSolve final : FakeTextService<TrovSolveApiServicing> {
    void solve(const QString &latex, SolveCompletion completion) override { answerWith(latex, completion); }
};
struct FakeSearch final : FakeTextService<TrovSearchApiServicing> {
    void search(const QString &text, SearchCompletion completion) override { answerWith(text, completion); }
};

// Counts the requests and delivers no picture. A test that needs the capture to succeed calls
// facade->recognize itself. The delegate is ignored because nothing here would call it.
struct FakeCapture final : ScreenshotUtilityProtocol {
    int takeCount = 0;
    std::shared_ptr<ScreenshotUtilityDelegate> delegate() const override { return nullptr; }
    void setDelegate(std::weak_ptr<ScreenshotUtilityDelegate>) override {}
    void takeScreenshot() override { ++takeCount; }
};

struct Reported {
    std::optional<Error> error;
    bool copiedImage;
    Tag tag;
};

// The signed-in flow as the facade sees it: delegate, output and error handler.
struct FakeFlow final : TrovDataProviderDelegate, SignedInFlowOutput, ErrorHandling {
    struct Recognized {
        Trov trov;
        std::optional<DrawnStackV3> drawing;
        TrovTimeline timeline;
        Tag tag;
    };
    QList<Recognized> recognized;
    QList<Trov> batch;
    QList<Reported> errors;
    // Holds "start" and "stop" in the order they came, so a missing or doubled call shows up as a
    // wrong list.
    QStringList processing;

    void didRecognizeTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing, const TrovTimeline &timeline,
                          Tag tag) override
    {
        recognized.append({trov, drawing, timeline, tag});
    }
    void didRecognizeTrovBatch(const Trov &trov) override { batch.append(trov); }
    void processingDidStart() override { processing.append(QStringLiteral("start")); }
    void processingDidStop() override { processing.append(QStringLiteral("stop")); }
    void handleError(const std::optional<Error> &error, bool copiedImage, Tag tag) override
    {
        errors.append({error, copiedImage, tag}); // absent errors too, to see them passed
    }
};

// Records each write and ignores the generation, so even an outdated copy would be listed. The
// test about later copies therefore swaps in the real ClipboardServiceWriter.
struct FakeClipboard final : TrovClipboardWriting {
    QStringList texts;
    QList<QImage> images;
    QList<QPair<QByteArray, QString>> data;
    // The sum over all three kinds, so a result of 0 proves that no text, image or raw data was
    // written.
    int writes() const { return static_cast<int>(texts.size() + images.size() + data.size()); }
    void copyText(const QString &text, Pasteboard::Generation) override { texts.append(text); }
    void copyImage(const QImage &image, Pasteboard::Generation) override { images.append(image); }
    void copyData(const QByteArray &bytes, const QString &mimeType, Pasteboard::Generation) override
    {
        data.append({bytes, mimeType});
    }
};

struct FakeAnalytics final : TrovAnalyticsRecording {
    QList<QPair<TrovTimeline, Trov>> created;
    // The second half of each pair is the source tab. It is absent for text formats and set for
    // the two image formats, which the copying tests check.
    QList<QPair<TrovOutputFormatV2, std::optional<VantrelAnalytics::SourceTab>>> preSelections;
    void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov) override { created.append({timeline, trov}); }
    void setPreSelection(const TrovOutputFormatV2 &format, std::optional<VantrelAnalytics::SourceTab> source) override
    {
        preSelections.append({format, source});
    }
};

struct FakePresets final : ActiveImageExportPresetProviding {
    // Empty unless a test sets it, which stands for a person with no active preset.
    std::optional<ImageExportPreset> preset;
    std::optional<ImageExportPreset> activePreset() const override { return preset; }
};

// Notes the request and loads nothing. A test plays the end of the load by calling
// copyOriginImageToClipboard with lastCopy, the generation the facade gave when the copy was asked
// for.
struct FakeImageCopier final : TrovOriginImageCopying {
    QStringList copies; // the items whose original image it was asked to copy
    std::optional<Pasteboard::Generation> lastCopy;
    void copyOriginImage(const Trov &trov, Pasteboard::Generation copy) override
    {
        copies << trov.id;
        lastCopy = copy;
    }
};

// QImage compares by content, so two calls with the same colour and size give equal images. Tests
// use this to build the expected picture afresh instead of keeping the first one.
QImage solidImage(QColor color, QSize size = {30, 20})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Gives the same single stroke on a 200 by 100 canvas at each call, so a test can render it a
// second time and expect the picture the facade made.
DrawnStackV3 drawing()
{
    DrawnStackV3 stack;
    stack.size = QSizeF(200, 100);
    stack.strokes.append(strokeThrough({QPointF(50, 50), QPointF(80, 60)}));
    return stack;
}

class RecognitionFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto recognitionService = std::make_unique<FakeRecognition>();
        auto solveService = std::make_unique<FakeSolve>();
        auto searchService = std::make_unique<FakeSearch>();
        // The raw pointers are taken before the services are moved into the facade, which owns
        // them from then on. They are valid only as long as the facade lives.
        recognition = recognitionService.get();
        solver = solveService.get();
        searcher = searchService.get();
        // The renderer factory captures the fixture and uses pages. As pages is declared before
        // facade, it is destroyed after it, so the factory cannot outlast what it uses while the
        // fixture holds the last reference.
        facade = TrovDataProvider::make(std::move(recognitionService), std::move(solveService),
                                        std::move(searchService), [this] { return pages.makeRenderer(); });
        auto captureProvider = std::make_unique<FakeCapture>();
        capture = captureProvider.get();
        // make gives the facade a real ScreenshotUtility, as the first test shows. It has to be
        // replaced before any test calls takeScreenshot, or a real capture would be started.
        facade->setScreenshotProvider(std::move(captureProvider));
        facade->setDelegate(flow);
        facade->setOutput(flow);
        facade->setErrorHandler(flow);
        facade->setClipboard(clipboard);
        facade->setAnalytics(analytics);
        facade->setExportPresets(presets);
        facade->setOriginImageCopier(loader);
        // The lambda reads signedIn at the time of each check, so a test can sign the user out in
        // the middle of a batch by changing the field.
        facade->setSessionCheck([this] { return signedIn; });
    }

    // A reference to the live list, not a copy: clearing it or indexing into it acts on the
    // facade's own queue.
    QList<RendererTask> &tasks() { return facade->renderQueue().highPriorityTasks; }
    // Calls the render completion of the waiting task at `index`.
    void finishRender(int index, const std::optional<QImage> &image)
    {
        // Works on a copy of the task, so the completion stays alive whatever it does to the
        // queue. Calling it does not take the task out of the list, so a test can finish the same
        // index twice, first without an image and then with one, and must clear the list itself
        // before a new round.
        const RendererTask task = tasks().at(index);
        task.renderCompletion(image, task.trov, std::nullopt);
    }

    // Declared first, so the manual clock is in place before the facade exists and is removed only
    // after it is gone.
    ScopedManualClock time;
    FakeRendererPages pages;
    FakeRecognition *recognition = nullptr;
    FakeSolve *solver = nullptr;
    FakeSearch *searcher = nullptr;
    FakeCapture *capture = nullptr;
    std::shared_ptr<FakeFlow> flow = std::make_shared<FakeFlow>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<FakePresets> presets = std::make_shared<FakePresets>();
    std::shared_ptr<FakeImageCopier> loader = std::make_shared<FakeImageCopier>();
    bool signedIn = true;
    std::shared_ptr<TrovDataProvider> facade;
};

} // namespace

TEST_F(RecognitionFacade, CreatedWithItsOwnCaptureUtilityAndAnIdleQueue)
{
    auto fresh = TrovDataProvider::make(std::make_unique<FakeRecognition>(), std::make_unique<FakeSolve>(),
                                        std::make_unique<FakeSearch>(), [this] { return pages.makeRenderer(); });
    // The cast succeeds only for the real capture utility, which proves that make supplies one
    // without being asked.
    auto *utility = dynamic_cast<ScreenshotUtility *>(fresh->screenshotProvider());
    ASSERT_NE(utility, nullptr);
    // The utility reports back to the facade itself, which is how a finished capture reaches
    // recognize.
    EXPECT_EQ(utility->delegate().get(), fresh.get());
    EXPECT_FALSE(fresh->isActiveAction());
    EXPECT_FALSE(fresh->delegate());
    EXPECT_FALSE(fresh->output());
    EXPECT_EQ(fresh->errorHandler(), nullptr);
    EXPECT_TRUE(fresh->renderQueue().highPriorityTasks.isEmpty());
}

TEST_F(RecognitionFacade, ACaptureIsRecognisedHandedOnRenderedAndCounted)
{
    // Put in place before the capture so that the test can see it cancelled: starting a new
    // capture drops the recognition request still held from before.
    auto earlier = std::make_shared<FakeTask>();
    recognition->held = earlier;
    facade->takeScreenshot();
    EXPECT_TRUE(facade->isActiveAction());
    EXPECT_TRUE(earlier->cancelled);
    // The connection is opened as the capture begins, before there is any image to send. No
    // recognition request has been made at this point.
    EXPECT_EQ(recognition->establishCount, 1);
    EXPECT_EQ(capture->takeCount, 1);

    // A second capture while this one runs is refused and changes nothing.
    facade->takeScreenshot();
    // The refusal is reported once through the error handler. The counts below stay at 1, so the
    // refused call neither opened a second connection nor started a second capture.
    ASSERT_EQ(flow->errors.size(), 1);
    EXPECT_EQ(CaptureScreenError::fromError(*flow->errors[0].error), CaptureScreenError::otherActionRunning());
    EXPECT_FALSE(flow->errors[0].copiedImage);
    EXPECT_EQ(flow->errors[0].tag, Tag::regular);
    EXPECT_EQ(capture->takeCount, 1);
    EXPECT_EQ(recognition->establishCount, 1);

    TrovTimeline timeline;
    timeline.screenshotStartTime = 1;
    timeline.requestId = QStringLiteral("r-1");
    const QImage image = solidImage(Qt::blue);
    // The clock starts at 0, so the 10 here and the 2.5 further down make the 12.5 expected as the
    // render completion time.
    time.clock.advance(10);
    // Stands in for the capture utility delivering its picture. The busy flag has been set since
    // takeScreenshot, and this call must still be accepted.
    facade->recognize(image, timeline);
    EXPECT_EQ(flow->processing, QStringList{QStringLiteral("start")});
    ASSERT_EQ(recognition->images.size(), 1);
    EXPECT_EQ(recognition->images[0], image);

    const Trov trov = makeTrov(QStringLiteral("t1"), QStringLiteral("hello"));
    // Answers the stored request. Everything checked from here to the render queue happens inside
    // this one call: processing stops, the busy flag clears, the item is handed on and its
    // rendering is queued.
    recognition->completions[0](trov, std::nullopt, timeline);
    EXPECT_EQ(flow->processing, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_FALSE(facade->isActiveAction());
    ASSERT_EQ(flow->recognized.size(), 1);
    EXPECT_EQ(flow->recognized[0].trov.id, QStringLiteral("t1"));
    EXPECT_FALSE(flow->recognized[0].drawing);
    EXPECT_EQ(flow->recognized[0].timeline, timeline);
    EXPECT_EQ(flow->recognized[0].tag, Tag::regular);
    // A successful recognition writes nothing by itself. Only a failed one puts the captured
    // picture on the clipboard.
    EXPECT_EQ(clipboard->writes(), 0);

    // The result image is queued at high priority without data formats.
    ASSERT_EQ(tasks().size(), 1);
    EXPECT_EQ(tasks()[0].type, RenderType::result);
    EXPECT_TRUE(tasks()[0].dataFormats.isEmpty());
    EXPECT_FALSE(tasks()[0].exportPreset);
    EXPECT_TRUE(facade->renderQueue().normalPriorityTasks.isEmpty());

    // No image: nothing is counted. An image: the timeline is stamped.
    finishRender(0, std::nullopt);
    EXPECT_TRUE(analytics->created.isEmpty());
    time.clock.advance(2.5);
    finishRender(0, solidImage(Qt::red));
    ASSERT_EQ(analytics->created.size(), 1);
    // The stamp is taken when the rendering arrives, not when the recognition was answered, while
    // the other timeline fields, such as the request id, come through from the recognition's
    // answer.
    EXPECT_DOUBLE_EQ(analytics->created[0].first.trovRenderCompletedTime, 12.5);
    EXPECT_EQ(analytics->created[0].first.requestId, QStringLiteral("r-1"));
    EXPECT_EQ(analytics->created[0].second.id, QStringLiteral("t1"));
}

TEST_F(RecognitionFacade, AFailedImageRecognitionLeavesTheImageOnThePasteboard)
{
    struct Case {
        const char *name;
        // Absent in the last case, where the service returns neither an item nor an error. That
        // must still count as a failure.
        std::optional<RecognitionError> error;
    } cases[] = {
        {"a refusal", RecognitionError(VantrelApiError(QStringLiteral("trov_max_limit"), QStringLiteral("limit"),
                                                       VantrelApiError::ErrorType::trovMaxLimit))},
        {"a cancellation", RecognitionError(NetworkError::requestCanceled())},
        {"an error in the body", RecognitionError(RecognitionApiError(QStringLiteral("image_no_content"), std::nullopt,
                                                                      RecognitionApiError::ErrorType::imageNoContent))},
        {"neither item nor error", std::nullopt},
    };
    for (const Case &c : cases) {
        flow->errors.clear();
        clipboard->images.clear();
        const QImage image = solidImage(Qt::green);
        // Runs without a takeScreenshot before it, so the failure path must work for a picture
        // that came from elsewhere too.
        facade->recognize(image, TrovTimeline());
        // The completions of earlier cases stay in the list, so last() is the one that belongs to
        // this pass.
        recognition->completions.last()(std::nullopt, c.error, TrovTimeline());
        // Were the busy flag left set after a failure, every later capture would be refused as if
        // another action were running.
        EXPECT_FALSE(facade->isActiveAction()) << c.name;
        EXPECT_EQ(flow->processing.last(), QStringLiteral("stop")) << c.name;
        ASSERT_EQ(clipboard->images.size(), 1) << c.name;
        EXPECT_EQ(clipboard->images[0], image) << c.name;
        ASSERT_EQ(flow->errors.size(), 1) << c.name;
        // Tells the error handler that the picture is on the clipboard, so it can say so to the
        // user. For a failed drawing the same flag is false.
        EXPECT_TRUE(flow->errors[0].copiedImage) << c.name;
        EXPECT_EQ(flow->errors[0].tag, Tag::regular) << c.name;
        // The handler is called even when there is no error to pass. FakeFlow records absent
        // errors for that reason, and the count of 1 above covers that case as well.
        EXPECT_EQ(flow->errors[0].error.has_value(), c.error.has_value()) << c.name;
        if (c.error) {
            // The handler receives the general Error type, so the check turns it back into a
            // RecognitionError and compares it with what the service reported.
            const auto back = recognitionErrorFromError(*flow->errors[0].error);
            EXPECT_EQ(back, c.error) << c.name;
        }
    }
    EXPECT_TRUE(flow->recognized.isEmpty());
    EXPECT_TRUE(tasks().isEmpty());
}

TEST_F(RecognitionFacade, ADrawingTakesTheCanvasRoad)
{
    facade->recognizeDrawing(drawing());
    EXPECT_TRUE(facade->isActiveAction());
    EXPECT_TRUE(flow->processing.isEmpty()); // hot keys stay on
    ASSERT_EQ(recognition->drawings.size(), 1);
    // Copied now because the recognize call at the end of the test replaces held with a new task.
    const auto drawingRequest = recognition->held;

    // A capture or another drawing meanwhile is refused, with its own tag,
    // and leaves the drawing's request alone; a chosen image is not refused.
    facade->takeScreenshot();
    facade->recognizeDrawing(drawing());
    ASSERT_EQ(flow->errors.size(), 2);
    EXPECT_EQ(flow->errors[0].tag, Tag::regular);
    EXPECT_EQ(flow->errors[1].tag, Tag::canvas);
    // Both refusals give the same reason. Only the tag tells the flow whether the main screen or
    // the canvas asked.
    for (const Reported &reported : flow->errors)
        EXPECT_EQ(CaptureScreenError::fromError(*reported.error), CaptureScreenError::otherActionRunning());
    // A refused action must return before it cancels anything. Otherwise a second click would kill
    // the drawing that is still being recognised.
    EXPECT_FALSE(drawingRequest->cancelled);
    EXPECT_EQ(capture->takeCount, 0);
    EXPECT_EQ(recognition->drawings.size(), 1);
    EXPECT_EQ(recognition->establishCount, 0);
    // Takes the single-image road while the drawing still holds the busy flag. That flag blocks
    // takeScreenshot and recognizeDrawing but not recognize, so the image is sent.
    facade->recognize(solidImage(Qt::blue), TrovTimeline());
    EXPECT_EQ(recognition->images.size(), 1);
}

TEST_F(RecognitionFacade, ARecognisedDrawingGetsItsImageUnlessTheItemHasOne)
{
    const QImage ownImage = solidImage(Qt::yellow, {7, 9});
    // The first pass has an item without a picture, which must get the rendered drawing. The
    // second has an item that brought its own, which must be kept.
    for (const bool itemHasImage : {false, true}) {
        flow->recognized.clear();
        // A finished rendering stays in the list, so without this the second pass would find two
        // tasks and index 0 would be the old one.
        tasks().clear();
        facade->recognizeDrawing(drawing());
        Trov trov = makeTrov(QStringLiteral("d"), QStringLiteral("drawn"));
        if (itemHasImage)
            trov.originImage = ownImage;
        TrovTimeline timeline;
        timeline.requestId = QStringLiteral("");
        recognition->drawingCompletions.last()(trov, std::nullopt, timeline);
        EXPECT_FALSE(facade->isActiveAction());
        ASSERT_EQ(flow->recognized.size(), 1);
        const auto &recognized = flow->recognized[0];
        EXPECT_EQ(recognized.tag, Tag::canvas);
        ASSERT_TRUE(recognized.drawing);
        EXPECT_EQ(recognized.drawing->strokes.size(), 1);
        if (itemHasImage) {
            EXPECT_EQ(recognized.trov.originImage, ownImage);
        } else {
            // Rendering an equal drawing again gives the expected picture, so the test needs no
            // stored image file.
            const QImage expected = renderDrawnStackImage(drawing());
            EXPECT_EQ(recognized.trov.originImage, expected);
            // The size is filled in along with the picture. Setting one without the other would
            // leave the item with a picture whose size is not recorded.
            EXPECT_EQ(recognized.trov.originInternalImageSize, QSizeF(expected.size()));
        }
        ASSERT_EQ(tasks().size(), 1);
        EXPECT_EQ(tasks()[0].type, RenderType::result);
        finishRender(0, solidImage(Qt::red));
        ASSERT_FALSE(analytics->created.isEmpty());
        // The counted item carries the same picture as the one handed to the flow, so the picture
        // must be put into the item before the rendering is queued. The list of counted items is
        // not cleared between passes, hence last().
        EXPECT_EQ(analytics->created.last().second.originImage, recognized.trov.originImage);
    }

    // A failed drawing: reported to the canvas; nothing was copied.
    facade->recognizeDrawing(drawing());
    recognition->drawingCompletions.last()(std::nullopt, RecognitionError(NetworkError::connectionLost()),
                                           TrovTimeline());
    // The count is 1 because neither of the two successful passes above reported anything.
    ASSERT_EQ(flow->errors.size(), 1);
    EXPECT_EQ(flow->errors[0].tag, Tag::canvas);
    EXPECT_FALSE(flow->errors[0].copiedImage);
    EXPECT_EQ(clipboard->writes(), 0);
    EXPECT_FALSE(facade->isActiveAction());
}

TEST_F(RecognitionFacade, ABatchSendsOneImageAtATimeUntilTheListIsEmptyOrTheUserLeft)
{
    // Each call makes a new shared list. The facade takes images out of the very list it is given,
    // so a used one cannot be passed again.
    const auto makeList = [] {
        return std::make_shared<QList<QImage>>(
            QList<QImage>{solidImage(Qt::red), solidImage(Qt::green), solidImage(Qt::blue)});
    };

    // An error on the second image does not stop the third.
    auto images = makeList();
    facade->recognizeBatch(images);
    // A batch neither sets the busy flag nor reports that processing has started, so captures are
    // not blocked while it runs.
    EXPECT_FALSE(facade->isActiveAction());
    EXPECT_TRUE(flow->processing.isEmpty());
    ASSERT_EQ(recognition->batchImages.size(), 1);
    EXPECT_EQ(recognition->batchImages[0], solidImage(Qt::red));
    recognition->batchCompletions[0](makeTrov(QStringLiteral("b1"), QStringLiteral("one")), std::nullopt);
    ASSERT_EQ(recognition->batchImages.size(), 2); // sent before the first result was handed on
    // The failure is reported like any other, and the next image goes out all the same.
    recognition->batchCompletions[1](std::nullopt, RecognitionError(NetworkError::requestTimeout()));
    ASSERT_EQ(recognition->batchImages.size(), 3);
    EXPECT_EQ(recognition->batchImages[2], solidImage(Qt::blue));
    recognition->batchCompletions[2](makeTrov(QStringLiteral("b3"), QStringLiteral("three")), std::nullopt);
    EXPECT_EQ(recognition->batchImages.size(), 3);
    // The caller's own list is seen to be empty, which shows that the facade works on the shared
    // list and not on a copy.
    EXPECT_TRUE(images->isEmpty());
    // Two items from three images: b1 and b3 arrive, and the failed second image gives an error
    // and no item.
    ASSERT_EQ(flow->batch.size(), 2);
    EXPECT_EQ(flow->batch[0].id, QStringLiteral("b1"));
    EXPECT_EQ(flow->batch[1].id, QStringLiteral("b3"));
    ASSERT_EQ(flow->errors.size(), 1);
    EXPECT_EQ(flow->errors[0].tag, Tag::regular);
    // Batch results go only to didRecognizeTrovBatch. They are not rendered and not counted as
    // created, unlike a single recognition.
    EXPECT_TRUE(flow->recognized.isEmpty());
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_TRUE(analytics->created.isEmpty());

    // Signing out after the first answer: the second is in flight, the third
    // is never sent.
    recognition->batchImages.clear();
    // Both lists are cleared together, so that index 0 is again the first image of the new batch
    // in each.
    recognition->batchCompletions.clear();
    facade->recognizeBatch(makeList());
    recognition->batchCompletions[0](makeTrov(QStringLiteral("c1"), QStringLiteral("one")), std::nullopt);
    ASSERT_EQ(recognition->batchImages.size(), 2);
    // Changed between two answers, because the session is checked when the next image is about to
    // be sent and not only at the start of the batch.
    signedIn = false;
    recognition->batchCompletions[1](makeTrov(QStringLiteral("c2"), QStringLiteral("two")), std::nullopt);
    EXPECT_EQ(recognition->batchImages.size(), 2);
    // The image already sent before the sign-out still delivers its result. Signing out stops
    // further sending, not the handing on.
    EXPECT_EQ(flow->batch.last().id, QStringLiteral("c2"));
}

TEST_F(RecognitionFacade, CancelAllDropsEveryWaitingRenderingAndTheHeldRequests)
{
    const Trov trov = makeTrov(QStringLiteral("x"), QStringLiteral("text"));
    facade->renderListImage(trov, {});
    facade->renderResultImage(trov, {TrovOutputFormatV2(FormatType::mathML)}, {});
    facade->renderScreenshot(trov, ImageExportPreset(), {});
    // Added by hand, because the three render requests above all go into the high-priority list.
    // Without it, the check that the normal list is emptied would prove nothing.
    facade->renderQueue().normalPriorityTasks.append(RendererTask());
    ASSERT_EQ(tasks().size(), 3);
    recognition->held = std::make_shared<FakeTask>();
    solver->held = std::make_shared<FakeTask>();
    searcher->held = std::make_shared<FakeTask>();
    facade->recognizeDrawing(drawing());
    // Taken after recognizeDrawing, which has just replaced the recogniser's held task, so this is
    // the request that cancelAll finds.
    const auto drawingRequest = recognition->held;

    facade->cancelAll();
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_TRUE(facade->renderQueue().normalPriorityTasks.isEmpty());
    EXPECT_TRUE(drawingRequest->cancelled);
    EXPECT_TRUE(solver->held->cancelled);
    EXPECT_TRUE(searcher->held->cancelled);
    // The cancelled recognition's completion clears the busy flag.
    EXPECT_TRUE(facade->isActiveAction());
    // cancelAll cancels the request but leaves the busy flag alone. The flag is cleared only when
    // the cancelled request reports back, so a service that dropped its completion on cancelling
    // would leave the facade busy for good.
    recognition->drawingCompletions.last()(std::nullopt, RecognitionError(NetworkError::requestCanceled()),
                                           TrovTimeline());
    EXPECT_FALSE(facade->isActiveAction());
}

TEST_F(RecognitionFacade, RenderRequestsPutTheImageIntoTheirField)
{
    const Trov trov = makeTrov(QStringLiteral("r"), QStringLiteral("text"));
    ImageExportPreset preset;
    // A preset with its own dpi value, so that the task can be seen to carry the caller's
    // settings.
    preset.dpiValue = 300;
    QList<Trov> delivered;
    const auto keep = [&](const Trov &rendered) { delivered.append(rendered); };
    int formatsCalls = 0;
    std::optional<WebViewRenderingError> formatsError;
    facade->renderListImage(trov, keep);
    // The only one of the three requests with a second completion, which serves the data formats
    // and comes separately from the image.
    facade->renderResultImage(trov, {TrovOutputFormatV2(FormatType::mathML)}, keep,
                              [&](const std::optional<QImage> &, const Trov &,
                                  const std::optional<WebViewRenderingError> &error) {
                                  ++formatsCalls;
                                  formatsError = error;
                              });
    facade->renderScreenshot(trov, preset, keep);
    ASSERT_EQ(tasks().size(), 3);
    EXPECT_EQ(tasks()[0].type, RenderType::list);
    EXPECT_EQ(tasks()[1].type, RenderType::result);
    EXPECT_EQ(tasks()[2].type, RenderType::screenshot);
    EXPECT_TRUE(tasks()[0].dataFormats.isEmpty());
    EXPECT_EQ(tasks()[1].dataFormats, QList<TrovOutputFormatV2>{TrovOutputFormatV2(FormatType::mathML)});
    EXPECT_EQ(tasks()[2].exportPreset, preset);
    // Neither the list image nor the screenshot asks for data formats, so there must be no
    // completion for them.
    EXPECT_FALSE(tasks()[0].formatsCompletion);
    EXPECT_FALSE(tasks()[2].formatsCompletion);

    const QImage image = solidImage(Qt::red);
    for (int i = 0; i < 3; ++i) {
        const RendererTask task = tasks()[i];
        // The rendering error is not handed on to the caller's completion.
        task.renderCompletion(image, task.trov, WebViewRenderingError());
    }
    const RendererTask result = tasks()[1];
    // Here the error does reach the caller, unlike in the image completion. A formats result can
    // thus say why it is missing, while a missing image shows only as an empty field.
    result.formatsCompletion(std::nullopt, trov, WebViewRenderingError());
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered[0].renderedListImage, image);
    EXPECT_EQ(delivered[1].renderedResultImage, image);
    EXPECT_EQ(delivered[2].renderedScreenshot, image);
    // Each kind of rendering fills its own field and leaves the others empty, so a list image
    // cannot be taken for a result image.
    EXPECT_TRUE(delivered[0].renderedResultImage.isNull());
    EXPECT_EQ(formatsCalls, 1);
    EXPECT_TRUE(formatsError);

    // Without an image the field is left empty.
    delivered.clear();
    tasks()[0].renderCompletion(std::nullopt, trov, std::nullopt);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_TRUE(delivered[0].renderedListImage.isNull());
}

TEST_F(RecognitionFacade, SolveAndSearchFillTheItemOrSayWhy)
{
    using SE = ServiceError::ErrorType;
    struct Answer {
        Trov trov;
        std::optional<TrovServiceError> error;
    };
    // Empty until the completion has run. Resetting it before each search case makes a completion
    // that is never called show up as a failure instead of passing on the last answer.
    std::optional<Answer> answer;
    const auto keep = [&](const Trov &trov, const std::optional<TrovServiceError> &error) {
        answer = Answer{trov, error};
    };
    // Gives nothing in three cases: no answer yet, an answer without an error, or an error of
    // another kind. The tests below therefore check separately whether an error is there at all.
    const auto serviceErrorOf = [&]() -> std::optional<SE> {
        if (!answer || !answer->error || !std::holds_alternative<ServiceError>(*answer->error))
            return std::nullopt;
        return std::get<ServiceError>(*answer->error).type;
    };

    // Nothing to send: no request.
    const Trov empty = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), QStringLiteral("e")}}).value();
    // The item has only an id, so solving finds no LaTeX and searching finds no text. Each has its
    // own error, and the service is not called.
    facade->solve(empty, keep);
    EXPECT_EQ(serviceErrorOf(), SE::latexMissing);
    facade->search(empty, keep);
    EXPECT_EQ(serviceErrorOf(), SE::textMissing);
    EXPECT_TRUE(solver->texts.isEmpty());
    EXPECT_TRUE(searcher->texts.isEmpty());

    const Trov trov = makeTrov(QStringLiteral("s"), QStringLiteral("some text"), QStringLiteral("x+1=2"));
    solver->answer = QStringLiteral("x = 1");
    facade->solve(trov, keep);
    // Solving sends the item's LaTeX and not its text. Searching, further down, sends the text.
    EXPECT_EQ(solver->texts, QStringList{QStringLiteral("x+1=2")});
    EXPECT_EQ(answer->trov.resolve, QStringLiteral("x = 1"));
    EXPECT_FALSE(answer->error);

    // No solution and no error: resolve stays absent, no error.
    solver->answer.reset();
    facade->solve(trov, keep);
    EXPECT_FALSE(answer->trov.resolve);
    EXPECT_FALSE(answer->error);
    solver->error = ApiError(NetworkError::connectionLost());
    facade->solve(trov, keep);
    ASSERT_TRUE(answer->error);
    // The network error arrives as one of the alternatives of TrovServiceError directly, not
    // wrapped inside an ApiError, so callers can test for it in one step.
    EXPECT_TRUE(std::holds_alternative<NetworkError>(*answer->error));

    struct SearchCase {
        const char *name;
        std::optional<QString> text;
        std::optional<ApiError> error;
        std::optional<QString> searchResult;
        std::optional<SE> serviceError;
        // True where an error must be there but is not a ServiceError, which serviceErrorOf cannot
        // show.
        bool otherError;
    } cases[] = {
        {"a text", QStringLiteral("found"), std::nullopt, QStringLiteral("found"), std::nullopt, false},
        {"an empty text", QStringLiteral(""), std::nullopt, std::nullopt, SE::noResults, false},
        {"no text, no error", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"an error", std::nullopt, ApiError(VantrelApiError()), std::nullopt, std::nullopt, true},
    };
    for (const SearchCase &c : cases) {
        searcher->answer = c.text;
        searcher->error = c.error;
        answer.reset();
        facade->search(trov, keep);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(searcher->texts.last(), QStringLiteral("some text")) << c.name;
        EXPECT_EQ(answer->trov.searchResult, c.searchResult) << c.name;
        EXPECT_EQ(serviceErrorOf(), c.serviceError) << c.name;
        // For "an error" this gives false or true, so an error must be present although
        // serviceErrorOf found none. For "no text, no error" both are false, so the answer must
        // come without one. An empty text, by contrast, counts as no results.
        EXPECT_EQ(answer->error.has_value(), c.serviceError.has_value() || c.otherError) << c.name;
    }
}

TEST_F(RecognitionFacade, CopyingPutsEachFormatsTextOnThePasteboard)
{
    QJsonObject json{{QStringLiteral("id"), QStringLiteral("c")},
                     {QStringLiteral("text"), QStringLiteral("the text")},
                     {QStringLiteral("latex"), QStringLiteral("x^2")},
                     {QStringLiteral("images"),
                      QJsonObject{{QStringLiteral("original"),
                                   QJsonObject{{QStringLiteral("fullsize"),
                                                QJsonObject{{QStringLiteral("url"),
                                                             QStringLiteral("https://img.example/o.png")}}}}}}}};
    // The original image has only an address here and no pixels in memory, which is enough for the
    // two link formats.
    Trov trov = Trov::initFromDictionary(json).value();
    trov.resolve = QStringLiteral("solved");
    trov.searchResult = QStringLiteral("searched");
    trov.chatResult = QStringLiteral("chatted");
    // Has an id and nothing else, to show that copying a missing text still writes to the
    // clipboard, going through the template with an empty input.
    const Trov noText = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), QStringLiteral("n")}}).value();

    struct Case {
        const char *name;
        Trov item;
        TrovOutputFormatV2 format;
        // For LaTeX and text the expected value is made with applyTemplate itself. The test thus
        // proves that the copy goes through the format's template, not what the template produces.
        QString copied;
    } cases[] = {
        {"latex", trov, TrovOutputFormatV2(FormatType::latex), TrovOutputFormatV2(FormatType::latex).applyTemplate(QStringLiteral("x^2"), false)},
        {"text", trov, TrovOutputFormatV2(FormatType::text), TrovOutputFormatV2(FormatType::text).applyTemplate(QStringLiteral("the text"), false)},
        {"text of an item without text", noText, TrovOutputFormatV2(FormatType::text),
         TrovOutputFormatV2(FormatType::text).applyTemplate(QString(), false)},
        {"markdown url", trov, TrovOutputFormatV2(FormatType::urlMarkdown), QStringLiteral("![](https://img.example/o.png)")},
        {"html url", trov, TrovOutputFormatV2(FormatType::urlHTML), QStringLiteral("<img src=\"https://img.example/o.png\" />")},
        {"resolve", trov, TrovOutputFormatV2(FormatType::resolve), QStringLiteral("solved")},
        {"research", trov, TrovOutputFormatV2(FormatType::research), QStringLiteral("searched")},
        {"chat", trov, TrovOutputFormatV2(FormatType::trovChat), QStringLiteral("chatted")},
        {"a data format", trov, TrovOutputFormatV2(FormatType::mathML, LatexDelimiters(), QStringLiteral("<math/>")),
         QStringLiteral("<math/>")},
    };
    for (const Case &c : cases) {
        clipboard->texts.clear();
        facade->copyToClipboard(c.item, c.format);
        EXPECT_EQ(clipboard->texts, QStringList{c.copied}) << c.name;
        ASSERT_FALSE(analytics->preSelections.isEmpty()) << c.name;
        EXPECT_EQ(analytics->preSelections.last().first, c.format) << c.name;
        // Text formats leave the source tab absent. Only the image formats name one.
        EXPECT_FALSE(analytics->preSelections.last().second) << c.name;
    }

    // DOCX and XLSX are exported, not copied: nothing changes.
    analytics->preSelections.clear();
    clipboard->texts.clear();
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::docxMSWord));
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::xlsx));
    // Neither a write, a recorded choice nor a queued rendering may come from these two formats,
    // so the facade has to leave before it does any of the three.
    EXPECT_EQ(clipboard->writes(), 0);
    EXPECT_TRUE(analytics->preSelections.isEmpty());
    EXPECT_TRUE(tasks().isEmpty());
}

TEST_F(RecognitionFacade, CopyingTheOriginalImageLoadsItWhenItIsNotInMemory)
{
    Trov trov = makeTrov(QStringLiteral("o"), QStringLiteral("t"));
    const QImage inMemory = solidImage(Qt::cyan);
    trov.originImage = inMemory;
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::originImage));
    EXPECT_EQ(clipboard->images, QList<QImage>{inMemory});
    // With the picture in memory the copy is written at once and the loader is not asked.
    EXPECT_TRUE(loader->copies.isEmpty());
    EXPECT_EQ(analytics->preSelections.last().second, VantrelAnalytics::SourceTab::original);

    // Not in memory: the image cache loads it and puts it on the pasteboard
    // itself (the store's copyOriginImageToClipboard), the choice is kept.
    trov.originImage = QImage();
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::originImage));
    EXPECT_EQ(loader->copies, QStringList{trov.id});
    // Still the one picture from the first copy. The facade writes nothing itself on this road and
    // leaves it all to the copier.
    EXPECT_EQ(clipboard->images.size(), 1);
    // One entry for each copy: the choice is recorded at the time of asking, whether or not the
    // picture has been loaded.
    EXPECT_EQ(analytics->preSelections.size(), 2);
    EXPECT_EQ(analytics->preSelections.last().second, VantrelAnalytics::SourceTab::original);
}

TEST_F(RecognitionFacade, CopyingTheRenderedImageEncodesItAsTheActivePresetSays)
{
    const Trov trov = makeTrov(QStringLiteral("p"), QStringLiteral("t"));
    // At 600 pixels wide the expected widths are 144 points at 300 dpi, 300 points at 144 dpi and
    // 600 points at 72 dpi, far enough apart that a wrong dpi cannot pass.
    const QImage rendered = solidImage(Qt::red, {600, 300});
    struct Case {
        const char *name;
        std::optional<ImageExportPreset::FileType> fileType; // none: no active preset
        double dpi;
        const char *mime;
        const char *format;
    } cases[] = {
        {"TIFF at 300 dpi", ImageExportPreset::FileType::tiff, 300, "image/tiff", "tiff"},
        {"PNG at 144 dpi", ImageExportPreset::FileType::png, 144, "image/png", "png"},
        {"no active preset", std::nullopt, 72, "image/png", "png"},
    };
    for (const Case &c : cases) {
        tasks().clear();
        clipboard->data.clear();
        // Removes the preset of the previous case, so that the last case really runs without one.
        presets->preset.reset();
        if (c.fileType) {
            ImageExportPreset preset;
            preset.fileType = *c.fileType;
            preset.dpiValue = c.dpi;
            presets->preset = preset;
        }
        facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::renderedImage));
        EXPECT_EQ(analytics->preSelections.last().second, VantrelAnalytics::SourceTab::ocr) << c.name;
        ASSERT_EQ(tasks().size(), 1) << c.name;
        EXPECT_EQ(tasks()[0].type, RenderType::screenshot) << c.name;
        // Without an active preset the facade falls back to a default-constructed one instead of
        // giving up on the copy.
        EXPECT_EQ(tasks()[0].exportPreset, presets->preset.value_or(ImageExportPreset())) << c.name;
        EXPECT_FALSE(tasks()[0].formatsCompletion) << c.name;
        EXPECT_EQ(clipboard->writes(), 0) << c.name; // only once the image is there

        // A failed rendering writes nothing, so whatever was on the clipboard before stays there.
        finishRender(0, std::nullopt);
        EXPECT_EQ(clipboard->writes(), 0) << c.name;
        finishRender(0, rendered);
        ASSERT_EQ(clipboard->data.size(), 1) << c.name;
        EXPECT_EQ(clipboard->data[0].second, QString::fromLatin1(c.mime)) << c.name;
        // A copy of its own, because QBuffer takes a pointer to a byte array it may change, and
        // that array has to live as long as the reader uses it.
        QByteArray bytes = clipboard->data[0].first;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, c.format);
        const QImage decoded = reader.read();
        ASSERT_FALSE(decoded.isNull()) << c.name;
        EXPECT_EQ(decoded.size(), rendered.size()) << c.name;
        // The recorded size in points is the pixel size times 72 / dpi.
        const double widthInPoints = decoded.width() * 72.0 / (decoded.dotsPerMeterX() * 0.0254);
        // The dots per metre are whole numbers, so the dpi read back is slightly off and the check
        // allows one point either way. For the TIFF case, 600 pixels at 300 dpi must come out near
        // 144 points.
        EXPECT_NEAR(widthInPoints, rendered.width() * 72.0 / c.dpi, 1.0) << c.name;
    }
}

// The clipboard holds the latest copy the person asked for: a rendered or
// an original image that arrives for an earlier copy leaves the later text
// on the pasteboard, whether the facade, a Data-tab row, a text field's
// copy or another program put it there.
TEST_F(RecognitionFacade, AnImageOfAnEarlierCopyLeavesTheLaterTextOnThePasteboard)
{
    // The recording fake ignores generations. Only the real writer can refuse an outdated copy, so
    // this test needs it and reads the actual pasteboard.
    facade->setClipboard(std::make_shared<ClipboardServiceWriter>()); // the pasteboard itself
    const Trov trov = makeTrov(QStringLiteral("p"), QStringLiteral("the text"));
    // The item itself stays without its picture, so that copying the original takes the loader's
    // road. This second copy has the picture and stands for the finished load.
    Trov loaded = trov; // as the image cache hands it back
    loaded.originImage = solidImage(Qt::green);
    const TrovOutputFormatV2 row(FormatType::asciiMath, LatexDelimiters(), QStringLiteral("x^2"));
    auto rows = std::make_shared<FormatsContentController>();
    rows->contentRows = {row};
    DataFormatRowActions dataTab(rows);
    dataTab.setTrov(trov);
    const Pasteboard &pasteboard = Pasteboard::general();
    QLineEdit field(QStringLiteral("typed in an editor"));
    // Looks for PNG data as well as for an image, because the rendered copy is written as encoded
    // bytes under its MIME type.
    const auto holdsImage = [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && (data->hasImage() || data->hasFormat(QStringLiteral("image/png")));
    };

    // Four ways a newer text can get onto the pasteboard. The last two do not pass through the
    // app's own copy code, so a counter raised only by the app's writers would miss them.
    struct LaterCopy {
        const char *name;
        std::function<void()> copy;
        QString text;
    } laterCopies[] = {
        {"a text copy", [&] { facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::text)); },
         TrovOutputFormatV2(FormatType::text).applyTemplate(QStringLiteral("the text"), false)},
        {"a Data-tab row", [&] { dataTab.didSelectCellAt(IndexPath{0, 0}, true); }, DataFormatRowActions::copiedValue(row)},
        {"a text field's Ctrl+C", [&] { field.selectAll(); field.copy(); }, field.text()},
        {"another program's copy", [] { QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere")); },
         QStringLiteral("from elsewhere")},
    };
    for (const LaterCopy &later : laterCopies) {
        SCOPED_TRACE(later.name);
        tasks().clear();
        // The order matters: the image copy is asked for first, the text copy follows, and only
        // then does the image arrive. Its generation is the older one by then, so it has to be
        // dropped.
        facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::renderedImage));
        later.copy();
        finishRender(0, solidImage(Qt::red));
        EXPECT_EQ(pasteboard.string(), later.text);
        EXPECT_FALSE(holdsImage());

        facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::originImage)); // not in memory
        ASSERT_TRUE(loader->lastCopy);
        later.copy();
        // Passes the generation recorded when the copy was asked for. Taking the current one here
        // would make the late image look like the newest copy and overwrite the text.
        copyOriginImageToClipboard(loaded, true, *loader->lastCopy);
        EXPECT_EQ(pasteboard.string(), later.text);
        EXPECT_FALSE(holdsImage());
    }

    // With no later copy, each image lands.
    tasks().clear();
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::renderedImage));
    finishRender(0, solidImage(Qt::red));
    EXPECT_TRUE(holdsImage());
    // Puts a text in place of the rendered image first. Both test pictures are 30 by 20, so the
    // size check at the end could otherwise pass on the rendered image left from before.
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::text));
    facade->copyToClipboard(trov, TrovOutputFormatV2(FormatType::originImage));
    copyOriginImageToClipboard(loaded, true, *loader->lastCopy);
    EXPECT_EQ(pasteboard.image().size(), loaded.originImage.size());
}

TEST(RecognitionErrorValue, EveryKindComesBackFromItsErrorValue)
{
    // Covers each of the three kinds of error. The entries include one with neither id nor
    // message, so absent values must survive the way there and back too.
    const RecognitionError cases[] = {
        NetworkError::requestTimeout(QStringLiteral("slow"), NetworkError::UserInfo{{QStringLiteral("k"), QStringLiteral("v")}}),
        NetworkError::requestCanceled(),
        VantrelApiError(QStringLiteral("too_many_requests_day"), QStringLiteral("Later"),
                        VantrelApiError::ErrorType::tooManyRequestsDay),
        VantrelApiError(std::nullopt, std::nullopt, VantrelApiError::ErrorType::unknownError),
        RecognitionApiError(QStringLiteral("image_max_size"), QStringLiteral("Too big"),
                            RecognitionApiError::ErrorType::imageMaxSize),
    };
    for (const RecognitionError &error : cases) {
        const Error value = toError(error);
        const auto back = recognitionErrorFromError(value);
        ASSERT_TRUE(back);
        // The kind has to be the same before the contents are compared, since std::get below would
        // throw on another alternative.
        ASSERT_EQ(back->index(), error.index());
        if (const auto *network = std::get_if<NetworkError>(&error)) {
            EXPECT_EQ(std::get<NetworkError>(*back), *network); // every field
            EXPECT_EQ(value.description, network->message());
        } else {
            // With NetworkError dealt with above, only alternatives 1 and 2 are left. Both derive
            // from ApiBackendError, so a reference to that base lets the same checks serve the
            // two.
            const auto &backend = error.index() == 1 ? static_cast<const ApiBackendError &>(std::get<1>(error))
                                                     : static_cast<const ApiBackendError &>(std::get<2>(error));
            const auto &again = back->index() == 1 ? static_cast<const ApiBackendError &>(std::get<1>(*back))
                                                   : static_cast<const ApiBackendError &>(std::get<2>(*back));
            EXPECT_EQ(again.id, backend.id);
            EXPECT_EQ(again.message, backend.message);
            EXPECT_EQ(value.description, backend.description());
            EXPECT_EQ(*back, error);
        }
    }
    // An error from outside recognition must give nothing, and not be forced into one of the three
    // kinds.
    EXPECT_FALSE(recognitionErrorFromError(CaptureScreenError::otherActionRunning().toError()));
    // The name fits a network error but the number 99 matches none of them, so the name alone is
    // not enough to turn it back.
    EXPECT_FALSE(recognitionErrorFromError(Error{QStringLiteral("NetworkError"), 99, {}, {}}));
}
