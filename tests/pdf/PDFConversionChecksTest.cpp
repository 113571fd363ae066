// The conversion screen on a loopback PDF service: a failed conversion
// retried in the format it was made for, with the retry's report; the rows
// looked up again each time the screen is shown; and the screen's and the
// rows' texts in a new language.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <mutex>

#include "../e2e/support/PdfConversionService.h"
#include "PdfTestSupport.h"
#include "analytics/VantrelAnalytics.h"
#include "foundation/NetworkError.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFConversionViewController.h"
#include "pdf/PDFExportCoordinator.h"
#include "pdf/PDFListItemsViewController.h"
#include "pdf/PDFScenes.h"
#include "support/QtPrinters.h"
#include "support/RecordingAnalytics.h"
#include "support/ScopedLanguage.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using ChecksState = PdfConversionControllerState;

namespace {

class PDFConversionChecks : public ::testing::Test, protected PdfServiceFixture {
protected:
    PDFConversionChecks()
    {
        pdf::registerScenes();
        auto &defaults = ApplicationController::userDefaults();
        defaults.setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), false);
        defaults.setBool(QString(DefaultsKey::shouldShowDownloadsKey), false);
        defaults.setString(QString(DefaultsKey::pdfExportLocationKey), destination.path());
        pdfService = std::make_unique<PdfConversionService>(service);
        screen = std::make_unique<PDFConversionViewController>(lookupsInFlight, coordinator);
        screen->view()->resize(720, 640);
    }

    // A PDF file of that name and size (sparse).
    QUrl file(const QString &name, qint64 size = 4096)
    {
        QFile out(QDir(files.path()).filePath(name + QStringLiteral(".pdf")));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4 " + name.toUtf8());
        EXPECT_TRUE(out.resize(size));
        return QUrl::fromLocalFile(out.fileName());
    }
    int lookups() const { return lookupsInFlight->started; }
    // Virtual time moves only while no answer is awaited and no archive is
    // being written.
    bool idle() const
    {
        if (lookupsInFlight->inFlight > 0 || coordinator->savingCount() > coordinator->pendingFlushCount())
            return false;
        for (const auto &task : coordinator->runningTasks())
            if (task->isWaitingForAnswer())
                return false;
        return true;
    }
    bool settle(std::function<bool()> done, double seconds = 120)
    {
        return pumpUntil(clock.clock, done, [this] { return idle(); }, seconds);
    }
    void letTimePass(double seconds) { pumpUntil(clock.clock, [] { return false; }, [this] { return idle(); }, seconds); }
    QStringList saved() const { return QDir(destination.path()).entryList(QDir::Files); }
    const PdfItem &row(int i) const { return screen->pdfItems.at(i); }

    ScopedManualClock clock;
    ScopedRecordingAnalytics analytics;
    QTemporaryDir files;
    QTemporaryDir destination;
    std::unique_ptr<PdfConversionService> pdfService;
    std::shared_ptr<CountingLookups> lookupsInFlight = std::make_shared<CountingLookups>(session);
    std::shared_ptr<PDFExportCoordinator> coordinator =
        std::make_shared<PDFExportCoordinator>(std::make_shared<PDFApiService>(session), &PDFExportCoordinator::makeFileStorage);
    std::unique_ptr<PDFConversionViewController> screen;
};

} // namespace

TEST_F(PDFConversionChecks, AFailedConversionIsRetriedInItsOwnFormatAndTheRetryIsReported)
{
    // The service makes and delivers a LaTeX conversion of "gamma".
    std::mutex bodiesMutex;
    std::vector<QJsonObject> creations;
    service.route("POST", "/v1/conversions", LoopbackService::Handler([&](const LoopbackService::Request &r) {
                      std::lock_guard lock(bodiesMutex);
                      creations.push_back(jsonObjectOf(r.body));
                      return LoopbackService::Response::json(
                          R"({"conversion":{"id":"c-id-gamma","conversion_status":{"tex":{"status":"processing"}}}})");
                  }));
    service.route("GET", "/v1/conversions/c-id-gamma",
                  LoopbackService::Response::json(
                      R"({"conversion":{"id":"c-id-gamma","conversion_status":{"tex":{"status":"completed"}}}})"));
    service.route("GET", "/v1/conversions/c-id-gamma/tex", LoopbackService::Response::text("\\section{gamma}"));

    // A row whose LaTeX conversion failed after the connection was lost;
    // the screen offers DOCX now.
    PdfItem failed = PdfItem::initFromFileURL(file("gamma", 4096));
    failed.pdfID = QStringLiteral("id-gamma");
    failed.state = PdfItemState::conversionError;
    failed.status = PdfStatus::completed;
    failed.error = ApiError(NetworkError::connectionLost());
    failed.conversion = Conversion{QStringLiteral("c-id-gamma"),
                                   {OutputConversionFormat{ConversionFormat::tex, {}, ConversionStatus::error, {}}}};
    screen->pdfItems = {failed};
    screen->refreshItemsTable();
    screen->state = ChecksState::error;
    screen->applyState();
    ASSERT_EQ(screen->selectedFormat, ConversionFormat::docx);

    screen->didClickActionCellAt(0, int(PdfCellAction::retry), nullptr);
    EXPECT_EQ(screen->state, ChecksState::processing);
    ASSERT_TRUE(settle([&] { return screen->state == ChecksState::completed; })) << int(screen->state);

    // The conversion asked for and fetched is the row's own, LaTeX (asked
    // for as "tex.zip", saved as the archive the service makes of it).
    {
        std::lock_guard lock(bodiesMutex);
        ASSERT_EQ(creations.size(), 1u);
        EXPECT_EQ(creations[0].value("formats").toObject().keys(), QStringList{"tex.zip"});
    }
    int texDownloads = 0, docxRequests = 0;
    for (const auto &request : service.requests()) {
        texDownloads += request.path == "/v1/conversions/c-id-gamma/tex";
        docxRequests += request.path.find("docx") != std::string::npos;
    }
    EXPECT_EQ(texDownloads, 1);
    EXPECT_EQ(docxRequests, 0);
    EXPECT_EQ(row(0).state, PdfItemState::converted);
    ASSERT_TRUE(settle([&] { return !saved().isEmpty(); }, 10));
    EXPECT_EQ(saved(), QStringList{"gamma.zip"});

    // The retry's report: its kind, the file's size, no time, and the code
    // of the row's failure (a lost connection is the eighth network failure, 7).
    QList<VantrelEvent> retries;
    ASSERT_TRUE(waitUntil([&] {
        retries.clear();
        for (const auto &event : analytics.events())
            if (event.value(MetadataKey::dataKind) == "user_retry")
                retries << event;
        return !retries.isEmpty();
    }));
    ASSERT_EQ(retries.size(), 1);
    EXPECT_EQ(retries[0].value(MetadataKey::dataFileSizeBytes), std::optional<QString>("4096"));
    EXPECT_EQ(retries[0].value(MetadataKey::dataElapsedMs), std::optional<QString>("0"));
    EXPECT_EQ(retries[0].value(MetadataKey::dataErrorCode), std::optional<QString>("7"));
}

TEST_F(PDFConversionChecks, ARowWithoutAConversionIsRetriedInTheChosenFormatAndReportsCodeZeroWithoutAnError)
{
    PdfItem failed = PdfItem::initFromFileURL(file("delta", 2048));
    failed.state = PdfItemState::uploadError;
    screen->pdfItems = {failed};
    screen->refreshItemsTable();
    screen->selectedFormat = ConversionFormat::docx;
    screen->state = ChecksState::error;
    screen->applyState();

    screen->didClickActionCellAt(0, int(PdfCellAction::retry), nullptr);
    ASSERT_TRUE(settle([&] { return screen->state == ChecksState::completed; })) << int(screen->state);
    EXPECT_EQ(pdfService->uploaded(), std::set<std::string>{"delta"});
    ASSERT_TRUE(settle([&] { return !saved().isEmpty(); }, 10));
    EXPECT_EQ(saved(), QStringList{"delta.docx"});
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &event : analytics.events())
            if (event.value(MetadataKey::dataKind) == "user_retry")
                return event.value(MetadataKey::dataErrorCode) == QStringLiteral("0") &&
                       event.value(MetadataKey::dataFileSizeBytes) == QStringLiteral("2048");
        return false;
    }));
}

TEST_F(PDFConversionChecks, EachShowingLooksTheRowsUpAgainUnlessARunIsOn)
{
    screen->addPdfItem(file("epsilon"));
    ASSERT_TRUE(settle([&] { return screen->state == ChecksState::prepare; }));
    ASSERT_EQ(row(0).state, PdfItemState::prepare);
    const int afterAdding = lookups();

    // Meanwhile the account received a PDF of that name: shown again, the
    // screen finds it and the row says so.
    pdfService->setKnown({"epsilon"});
    screen->view()->show();
    ASSERT_TRUE(settle([&] { return row(0).state == PdfItemState::warning; }));
    EXPECT_EQ(lookups(), afterAdding + 1);
    screen->view()->hide();

    // While a run or a look-up is on, showing the screen asks nothing.
    for (ChecksState busy : {ChecksState::processing, ChecksState::checking}) {
        screen->state = busy;
        const int before = lookups();
        screen->view()->show();
        letTimePass(2);
        EXPECT_EQ(lookups(), before) << int(busy);
        screen->view()->hide();
    }

    // A failed row keeps its failure when the screen is shown again.
    PdfItem failed = row(0);
    failed.state = PdfItemState::uploadError;
    failed.status = PdfStatus::undetermined;
    screen->pdfItems = {failed};
    screen->state = ChecksState::error;
    const int before = lookups();
    screen->view()->show();
    ASSERT_TRUE(settle([&] { return lookups() == before + 1 && lookupsInFlight->inFlight == 0; }));
    letTimePass(2);
    EXPECT_EQ(row(0).state, PdfItemState::uploadError);
}

TEST_F(PDFConversionChecks, TheScreenAndTheRowsOfBothPdfScreensTakeANewLanguage)
{
    PdfItem failed = PdfItem::initFromFileURL(file("zeta"));
    failed.state = PdfItemState::uploadError;
    screen->pdfItems = {failed};
    screen->refreshItemsTable();
    PDFListItemsViewController list;
    PdfItem eta;
    eta.pdfID = QStringLiteral("id-eta");
    eta.fileName = QStringLiteral("eta");
    eta.state = PdfItemState::converted;
    list.pdfItems = {eta};
    list.view();
    list.reloadData();

    test::ScopedLanguage german(QStringLiteral("de"),
                                QJsonObject{{"placeholder_value", "Übersetzt"}, {"close", "Schließen"}});
    test::ScopedLanguage::announce();
    QCoreApplication::processEvents(); // the rows' tables hear it on the main queue

    for (QLabel *label : {screen->uploadPdfTitleLabel.data(), screen->uploadDragDropPdfLabel.data(),
                          screen->selectFormatTitleLabel.data(), screen->downloadCompletedLabel.data()})
        EXPECT_EQ(label->text(), "Übersetzt") << label->objectName().toStdString();
    EXPECT_EQ(screen->removeAllItemsButton->text(), "Übersetzt");
    EXPECT_EQ(screen->convertButton->text(), "Übersetzt");
    EXPECT_EQ(screen->closeDownloadContainerButton->text(), "Schließen");
    // The conversion rows are made again in the new language.
    ActionablePdfCell *cell = screen->pdfItemsViewController()->cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->errorUploadButton->text(), "Übersetzt");
    EXPECT_EQ(cell->removeButton->toolTip(), "Übersetzt");
    EXPECT_EQ(cell->retryButton->toolTip(), "Übersetzt");
    // So are the list's rows.
    ActionablePdfListCell *listed = list.cellAt(0);
    ASSERT_TRUE(listed);
    for (QToolButton *button : {listed->downloadButton.data(), listed->openInTrovWebButton.data(), listed->removeButton.data()})
        EXPECT_EQ(button->toolTip(), "Übersetzt") << button->objectName().toStdString();
}
