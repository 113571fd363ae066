// PDF exports against a loopback service with the real service client and
// file storage, on a manual clock.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <mutex>
#include <regex>
#include <set>
#include <zip.h>

#include "PdfTestSupport.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFExportCoordinator.h"
#include "pdf/PDFFileStorage.h"
#include "support/HeldQueue.h"
#include "support/RecordingAnalytics.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;
using Request = LoopbackService::Request;

namespace {

// Drops as many characters as `prefix` has, without comparing them, so callers pass text already
// known to start with it: between("id-doc2", "id-") gives "doc2". Text shorter than the prefix
// makes substr throw std::out_of_range.
std::string between(const std::string &text, const std::string &prefix)
{
    return text.substr(prefix.size());
}

// A service that uploads, processes and converts every PDF to docx. Names in
// `failCreate` get a 500 when their conversion is created; names in
// `hangDownload` never answer their download.
void scriptService(LoopbackService &service, std::set<std::string> failCreate = {},
                   std::set<std::string> hangDownload = {})
{
    // The id is built from the uploaded file's name, and the later routes read the item's name
    // back out of it: "Report.pdf" loses its last four characters and becomes "id-Report". A
    // request without a file part falls back to "none.pdf", which keeps the subtraction from the
    // size in range.
    service.route("POST", "/v1/pdfs", LoopbackService::Handler([](const Request &r) {
                      const auto *file = r.part("file");
                      std::string name = file ? file->filename : "none.pdf";
                      name = name.substr(0, name.size() - 4);
                      return Response::json(R"({"pdf":{"id":"id-)" + name + R"(","status":"pending"}})");
                  }));
    // The listing rebuilds the same id from the `input_file` query, so no state is kept between
    // requests. It says completed at once, which lets a single status check end the wait for
    // processing.
    service.route("GET", "/v1/pdfs/", LoopbackService::Handler([](const Request &r) {
                      std::string name = r.queryValue("input_file").value_or("x.pdf");
                      name = name.substr(0, name.size() - 4);
                      return Response::json(R"({"pdfs":[{"id":"id-)" + name + R"(","status":"completed"}]})");
                  }));
    // The lookup of a conversion by PDF id. The 404 is what sends the client on to create one. The
    // anchors keep this pattern away from its neighbours: "c-id-Report" does not start with "id-",
    // and a path ending in "/docx" has one slash too many.
    service.route("GET", "^/v1/conversions/id-[^/]+$",
                  Response::json(R"({"errors":[{"id":"unknown_conversion_id","message":"none"}]})", 404),
                  LoopbackService::Match::Regex);
    // `failCreate` is captured by value because the handler runs long after this function has
    // returned and its parameters are gone.
    service.route("POST", "/v1/conversions", LoopbackService::Handler([failCreate](const Request &r) {
                      const QJsonObject body = jsonObjectOf(r.body);
                      const std::string id = body["pdf_uuid"].toString().toStdString();
                      if (failCreate.count(between(id, "id-")))
                          return Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"boom"}]})", 500);
                      // The conversion id is "c-" before the PDF id, as in "c-id-doc1". That
                      // prefix is what separates status requests for a conversion from lookups by
                      // PDF.
                      return Response::json(R"({"conversion":{"id":"c-)" + id +
                                            R"(","conversion_status":{"docx":{"status":"processing"}}}})");
                  }));
    // The pattern stops at the id, so the download path with "/docx" after it falls to the next
    // route.
    service.route("GET", "^/v1/conversions/c-id-[^/]+$", LoopbackService::Handler([](const Request &r) {
                      const std::string id = between(r.path, "/v1/conversions/");
                      return Response::json(R"({"conversion":{"id":")" + id +
                                            R"(","conversion_status":{"docx":{"status":"completed"}}}})");
                  }),
                  LoopbackService::Match::Regex);
    service.route("GET", "^/v1/conversions/c-id-[^/]+/docx$", LoopbackService::Handler([hangDownload](const Request &r) {
                      // The capture group brings back the item's name:
                      // "/v1/conversions/c-id-doc3/docx" yields "doc3", which is then looked up in
                      // `hangDownload` and written into the file's text. The pattern is static so
                      // that it is compiled once.
                      static const std::regex pattern("^/v1/conversions/c-id-([^/]+)/docx$");
                      std::smatch match;
                      std::regex_match(r.path, match, pattern);
                      const std::string name = match[1];
                      if (hangDownload.count(name))
                          return Response::hang();
                      Response file = Response::text("converted " + name);
                      file.contentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
                      return file;
                  }),
                  LoopbackService::Match::Regex);
}

// The files under the temporary root, without the running instances' locks.
QStringList filesUnder(const QString &root)
{
    QStringList found;
    // Hidden and system files are included, so a leftover dot file also counts as something not
    // cleaned up.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A lock is skipped only when it lies directly in the root. A file ending in ".lock"
        // inside a subfolder is still reported.
        if (!(path.endsWith(".lock") && QFileInfo(path).absolutePath() == QDir(root).absolutePath()))
            found << path;
    }
    return found;
}

// Exports run through the real client and storage, while the tests move the manual clock with
// pumpUntil and decide with an idle predicate when it may move. `service` and `session` come from
// the PdfServiceFixture base.
class PDFExportEndToEndTest : public ::testing::Test, protected PdfServiceFixture {
protected:
    // Members are built from the top down and destroyed in reverse, so the clock and the analytics
    // recorder exist before the coordinator is made and go after the fixture has let go of it.
    // Keep this order.
    ScopedManualClock clock;
    ScopedRecordingAnalytics analytics;
    QTemporaryDir destination;
    // The base class is built before the members, so `session` is ready when this initializer uses
    // it.
    std::shared_ptr<PDFExportCoordinator> coordinator =
        std::make_shared<PDFExportCoordinator>(std::make_shared<PDFApiService>(session), &PDFExportCoordinator::makeFileStorage);

    // Time may pass while no task waits for an answer, except the downloads
    // of the named items, whose answers never come.
    std::function<bool()> idleBut(std::set<QString> hanging = {})
    {
        // The set is copied into the returned predicate, which outlives the parameter. It also
        // holds `this`, so it must not be used after the fixture is gone.
        return [this, hanging] {
            // An archive being written takes real time, not the test clock's.
            if (coordinator->savingCount() > coordinator->pendingFlushCount())
                return false;
            for (const auto &task : coordinator->runningTasks()) {
                // Both parts matter. A named item still uploading or polling holds the clock like
                // the others, so it cannot time out before it has reached the download that hangs.
                const bool neverAnswered = task->phase() == PDFExportTask::Phase::downloading &&
                                           hanging.count(task->pdfItem().fileName);
                if (task->isWaitingForAnswer() && !neverAnswered)
                    return false;
            }
            return true;
        };
    }

    PDFExportEndToEndTest()
    {
        // Set for every test because the defaults are reached through a static accessor and are
        // not owned by the fixture.
        ApplicationController::userDefaults().setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), false);
    }

    // Names are given without an extension. The length is taken from the bytes so that the two
    // agree: "Report" gives nine bytes of header plus six of name, 15 in all.
    static QList<PdfItem> items(const QStringList &names)
    {
        QList<PdfItem> list;
        for (const QString &name : names) {
            PdfItem item;
            item.fileName = name;
            item.binary = "%PDF-1.4 " + name.toUtf8();
            item.fileLength = item.binary->size();
            list.append(item);
        }
        return list;
    }
};

} // namespace

TEST_F(PDFExportEndToEndTest, OnePdfFromUploadToTheSavedFile)
{
    scriptService(service);
    std::vector<PDFExportStage> stages;
    // Empty until the batch callback has run, so it also serves as the signal to stop pumping.
    std::optional<PDFDeliveryOutcome> saved;
    std::optional<PdfItem> finalItem;
    PDFExportDeliveryConfig config;
    config.destination = destination.path();
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { saved = outcome; };
    coordinator->exportBatch(
        items({"Report"}), ConversionFormat::docx, config, [&](const PdfItem &, PDFExportStage s) { stages.push_back(s); },
        {}, {}, [&](const PdfItem &item, const std::optional<ApiError> &error) {
            finalItem = item;
            EXPECT_FALSE(error) << (error ? localizedDescription(*error).toStdString() : "");
        });
    // Waits for the batch to be saved and not just for the item's completion, since the file and
    // the temporary folder are examined below. ASSERT is needed because `*saved` is read
    // afterwards.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return saved.has_value(); }, idleBut()));
    EXPECT_EQ(stages, (std::vector<PDFExportStage>{PDFExportStage::uploadFinished, PDFExportStage::conversionStarted,
                                                   PDFExportStage::conversionCompleted,
                                                   PDFExportStage::downloadCompleted}));
    EXPECT_EQ(*saved, PDFDeliveryOutcome::saved(destination.path()));
    ASSERT_TRUE(finalItem);
    // The item went in without an id, so this shows that the completion hands back the task's
    // updated copy.
    EXPECT_EQ(finalItem->pdfID, "id-Report");
    QFile file(QDir(destination.path()).filePath("Report.docx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "converted Report");

    QStringList paths;
    for (const Request &r : service.requests())
        paths << QString::fromStdString(r.method + " " + r.path);
    // The exact list also rules out extra traffic: one status check, one lookup, one creation, one
    // conversion check and one download, with no repeats.
    EXPECT_EQ(paths, (QStringList{"POST /v1/pdfs", "GET /v1/pdfs/", "GET /v1/conversions/id-Report",
                                  "POST /v1/conversions", "GET /v1/conversions/c-id-Report",
                                  "GET /v1/conversions/c-id-Report/docx"}));
    EXPECT_TRUE(filesUnder(PDFFileStorage::tempRoot()).isEmpty());
}

TEST_F(PDFExportEndToEndTest, AFailureAndATimeOutEndOnlyTheirRows)
{
    // doc2 is refused with a 500 when its conversion is created, and doc3's download gets no
    // answer. The other three must finish untouched by either.
    scriptService(service, {"doc2"}, {"doc3"});
    std::map<QString, std::optional<ApiError>> results;
    std::optional<PDFDeliveryOutcome> saved;
    std::vector<double> progress;
    PDFExportDeliveryConfig config;
    config.destination = destination.path();
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { saved = outcome; };
    coordinator->exportBatch(items({"doc0", "doc1", "doc2", "doc3", "doc4"}), ConversionFormat::docx, config, {}, {},
                             [&](double p) { progress.push_back(p); },
                             [&](const PdfItem &item, const std::optional<ApiError> &error) { results[item.fileName] = error; });
    // doc3 has to be named here. Otherwise its open download would hold the clock still, and the
    // time-out that ends it would not come.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return saved.has_value(); }, idleBut({"doc3"}), 900, 0.5));
    ASSERT_EQ(results.size(), 5u);
    // operator[] adds an empty entry for a missing name, and an empty entry reads as success. The
    // check for five results above has to come first.
    for (const QString name : {"doc0", "doc1", "doc4"})
        EXPECT_FALSE(results[name]) << name.toStdString() << ": "
                                    << (results[name] ? localizedDescription(*results[name]).toStdString() : "");
    ASSERT_TRUE(results["doc2"]);
    // std::get throws when the variant holds another kind of error, so a wrong category fails the
    // test as surely as a wrong type does.
    EXPECT_EQ(std::get<VantrelApiError>(*results["doc2"]).type, VantrelApiError::ErrorType::unexpectedServerError);
    ASSERT_TRUE(results["doc3"]);
    EXPECT_EQ(std::get<NetworkError>(*results["doc3"]).kind(), NetworkError::Case::requestTimeout);
    EXPECT_EQ(progress.front(), 0);
    // Reaches 100 although two of the five rows failed, so a row that ends in an error counts
    // towards progress like a finished one.
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);

    EXPECT_EQ(*saved, PDFDeliveryOutcome::saved(destination.path()));
    const QStringList saved_files = QDir(destination.path()).entryList(QDir::Files);
    // Three files came through, and they are delivered as one dated archive instead of separately.
    // This is an ASSERT because first() below needs an entry.
    ASSERT_EQ(saved_files, QStringList{"PDF_Export_" + PDFFileStorage::exportDateString() + ".zip"});
    // The whole map is compared, so an entry for doc2 or doc3, even an empty one, would fail here.
    EXPECT_EQ(zipEntries(QDir(destination.path()).filePath(saved_files.first())),
              (std::map<std::string, std::string>{
                  {"doc0.docx", "converted doc0"}, {"doc1.docx", "converted doc1"}, {"doc4.docx", "converted doc4"}}));
    EXPECT_TRUE(filesUnder(PDFFileStorage::tempRoot()).isEmpty());
    // The download time-out is reported with its kind.
    ASSERT_TRUE(waitUntil([&] { return !analytics.events().isEmpty(); }));
    EXPECT_EQ(analytics.events().back().value(MetadataKey::dataKind), "download");
}

TEST_F(PDFExportEndToEndTest, CancellationAtSignOutStopsEveryTaskAndClearsTheTemporaryFolder)
{
    scriptService(service, {}, {"b1", "b2"});
    std::map<QString, std::optional<ApiError>> results;
    // A vector, not an optional, so that a second call of the batch callback would show.
    std::vector<PDFDeliveryOutcome> saved;
    PDFExportDeliveryConfig config;
    config.destination = destination.path();
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { saved.push_back(outcome); };
    auto record = [&](const PdfItem &item, const std::optional<ApiError> &error) { results[item.fileName] = error; };
    coordinator->exportBatch(items({"b0", "b1", "b2", "b3"}), ConversionFormat::docx, config, {}, {}, {}, record);
    // b0 and b3 finish (their files wait in the temporary folder); b1 and b2
    // hang in their downloads.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return results.count("b0") && results.count("b3"); }, idleBut({"b1", "b2"}), 120));
    // The results of b0 and b3 say nothing about how far the other two have come. This second wait
    // makes sure that the cancel meets both of them with a download open.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] {
        int downloading = 0;
        for (const auto &task : coordinator->runningTasks())
            downloading += task->phase() == PDFExportTask::Phase::downloading;
        return downloading == 2;
    }, idleBut({"b1", "b2"}), 60));
    // Without files here, the check for an empty folder after the cancel would prove nothing.
    EXPECT_FALSE(filesUnder(PDFFileStorage::tempRoot()).isEmpty());
    // Taken before the cancel and compared at the very end, so a retry or a queued item that
    // started late would be noticed.
    const size_t requestsBefore = service.requestCount();

    // The call goes through the PDFExportCancelling interface, not the coordinator's own type.
    static_cast<PDFExportCancelling &>(*coordinator).cancelAll();

    // Nothing is pumped between the cancel and these checks, so the tasks must have ended and
    // reported requestCanceled by the time cancelAll returns.
    EXPECT_TRUE(coordinator->runningTasks().isEmpty());
    EXPECT_EQ(coordinator->queuedCount(), 0);
    EXPECT_EQ(std::get<NetworkError>(*results["b1"]).kind(), NetworkError::Case::requestCanceled);
    EXPECT_EQ(std::get<NetworkError>(*results["b2"]).kind(), NetworkError::Case::requestCanceled);
    // The files go on the storage's file queue.
    EXPECT_TRUE(waitUntil([] { return filesUnder(PDFFileStorage::tempRoot()).isEmpty(); }));
    // The condition is never true, so this runs to its limit and the result is ignored on purpose.
    // It gives a late save, callback or request the time to appear before the last checks.
    pumpUntil(clock.clock, [] { return false; }, [] { return true; }, 30, 0.5);
    EXPECT_EQ(saved, std::vector<PDFDeliveryOutcome>{PDFDeliveryOutcome::cancelled()}); // heard once, nothing written
    EXPECT_TRUE(QDir(destination.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(service.requestCount(), requestsBefore);
}

namespace {

// A window that counts its paints.
class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    // Draws nothing. It is reached through the event loop after update(), so a rising count shows
    // that the loop is being served.
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

// The save of a finished batch waits for the storage's file queue, and while
// that queue is held (a slow disk) the main loop goes on: timers fire and a
// window repaints. Once the queue is free the file lands with its bytes.
TEST_F(PDFExportEndToEndTest, ASaveWaitsForTheHeldFileQueueWhileTheMainLoopRuns)
{
    // The two texts differ, so a case that fetched from the wrong route would fail on its bytes.
    const std::string original = "%PDF-1.7 the listed PDF itself";
    const std::string converted = "PK converted document";
    Response pdf = Response::text(original);
    pdf.contentType = "application/pdf";
    service.route("GET", "/v1/pdfs/p1/pdf", pdf);
    // The lookup by PDF id finds a completed conversion c1, so the docx case goes straight to its
    // download with no creation and no polling. The original PDF is fetched from the route above.
    service.route("GET", "/v1/conversions/p1",
                  Response::json(R"({"conversion":{"id":"c1","conversion_status":{"docx":{"status":"completed"}}}})"));
    service.route("GET", "/v1/conversions/c1/docx", Response::text(converted));

    PaintCounter window;
    window.resize(120, 80);
    window.show();
    int ticks = 0;
    // Declared after the window and the counter that its handler refers to, so it is destroyed,
    // and its connection with it, before they are.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
    });
    // A QTimer runs on real time, so it goes on ticking whether or not the manual clock is moved.
    timer.start(5);

    const struct {
        ConversionFormat format;
        QString file;
        std::string bytes;
    } cases[] = {{ConversionFormat::originalPdf, "Paper.pdf", original}, {ConversionFormat::docx, "Paper.docx", converted}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QTemporaryDir folder;
        // A new held queue for each case. It is declared before the coordinator, so the
        // coordinator's reference is dropped first when the round ends.
        HeldQueue files(QStringLiteral("test.pdf-files"));
        // files.queue() is read once, when the factory is made, and each storage the factory
        // builds gets that same queue.
        auto held = std::make_shared<PDFExportCoordinator>(
            std::make_shared<PDFApiService>(session), [queue = files.queue()] { return std::make_shared<PDFFileStorage>(queue); });
        PdfItem item;
        item.fileName = QStringLiteral("Paper");
        item.pdfID = QStringLiteral("p1");
        // With an id, the uploaded state and the completed status, the item needs neither an
        // upload nor a processing check.
        item.state = PdfItemState::uploaded;
        item.status = PdfStatus::completed;
        bool saving = false;
        std::optional<PDFDeliveryOutcome> saved;
        PDFExportDeliveryConfig config;
        config.destination = folder.path();
        // Used as a marker that the save is about to begin. It ends the pumping below at the point
        // where the queue starts to matter.
        config.onWillOpenSavePanel = [&] { saving = true; };
        config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { saved = outcome; };
        held->exportBatch({item}, c.format, config);
        // idleBut looks at the fixture's coordinator, while this case has its own, so the same
        // rule is written again for `held`.
        const auto idle = [&] {
            for (const auto &task : held->runningTasks())
                if (task->isWaitingForAnswer())
                    return false;
            return held->savingCount() == held->pendingFlushCount();
        };
        ASSERT_TRUE(pumpUntil(clock.clock, [&] { return saving; }, idle));

        const int ticksBefore = ticks;
        const int paintsBefore = window.paints;
        // Ends on either outcome: a save that got past the held queue, or five more ticks and a
        // repaint. With the first, the test fails at the next line without waiting out a time
        // limit.
        ASSERT_TRUE(waitUntil([&] { return saved || (ticks >= ticksBefore + 5 && window.paints > paintsBefore); }));
        EXPECT_FALSE(saved) << "the save ended while the storage's file queue was held: it wrote on the main thread";
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(c.file)));

        // From here the same save must complete. Since nothing else was changed, the held queue is
        // shown to be what it was waiting for.
        files.free();
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, PDFDeliveryOutcome::saved(folder.path()));
        QFile file(folder.filePath(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compares the full contents, so a file that was created but cut short does not pass.
        EXPECT_EQ(file.readAll().toStdString(), c.bytes);
    }
}
