// The conversion screen and its rows on a loopback PDF service, with the
// real service client, export coordinator and file storage, on a manual clock.
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <algorithm>

#include "../e2e/support/PdfConversionService.h"
#include "PdfTestSupport.h"
#include "foundation/VantrelApiError.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFConversionViewController.h"
#include "pdf/PDFExportCoordinator.h"
#include "pdf/PDFFileStorage.h"
#include "pdf/PDFScenes.h"
#include "platform/Alerts.h"
#include "platform/OpenPanel.h"
#include "platform/SavePanel.h"
#include "support/RecordingAnalytics.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using State = PdfConversionControllerState;
using S = PdfItemState;

namespace {

// Keeps the screen's requests to its host in arrival order, with their payloads, so a test can
// check both which kinds came and, for instance, the folder URL carried by one of them.
struct RecordingHost final : PDFConversionViewControllerDelegate {
    QList<NavigationAction> actions;
    void pdfConversionDidRequest(const NavigationAction &action) override { actions << action; }
    // Reduces the recorded actions to their kinds, keeping order and repeats, so a whole sequence
    // can be compared with one list.
    QList<NavigationAction::Case> kinds() const
    {
        QList<NavigationAction::Case> list;
        for (const auto &action : actions)
            list << action.kind();
        return list;
    }
};

// Searches all descendants of the view for a push button with exactly this text and returns the
// first. A null view gives nullptr just as a missing button does, so a panel that never opened can
// be passed straight in and the caller's null check covers both.
QPushButton *buttonTitled(QWidget *view, const QString &title)
{
    if (view)
        for (QPushButton *button : view->findChildren<QPushButton *>())
            if (button->text() == title)
                return button;
    return nullptr;
}

// Object names of the buttons a row shows, in the order the row reports them; the expected lists
// depend on that order. A null row gives an empty list, so an absent row fails the comparison
// instead of crashing the test.
QStringList buttonNames(ActionablePdfCell *cell)
{
    QStringList names;
    if (cell)
        for (QWidget *button : cell->visibleButtons())
            names << button->objectName();
    return names;
}

// Look-ups and exports share the session of the loopback fixture, while the service script and the
// screen are made only in start(). Each test must therefore call start() before it touches
// pdfService or screen, which are null until then.
class PDFConversionScreenTest : public ::testing::Test, protected PdfServiceFixture {
protected:
    ScopedManualClock clock;
    ScopedRecordingAnalytics analytics;
    QTemporaryDir files;
    QTemporaryDir destination;
    std::unique_ptr<PdfConversionService> pdfService;
    std::shared_ptr<CountingLookups> lookups = std::make_shared<CountingLookups>(session);
    std::shared_ptr<PDFExportCoordinator> coordinator =
        std::make_shared<PDFExportCoordinator>(std::make_shared<PDFApiService>(session), &PDFExportCoordinator::makeFileStorage);
    std::unique_ptr<PDFConversionViewController> screen;
    RecordingHost host;
    // Filled by the handler connected in start() with each bar value that arrives while the
    // banner's text is anything but "Saving...".
    QList<int> progress;       // the batch's bar
    // Kept apart from the batch's values because the bar starts over for the archive; in a single
    // list the check that progress never goes back would fail.
    QList<int> savingProgress; // the bar while the archive is written

    // The defaults are set before any screen exists: no panel for each file, and a temporary
    // export folder. Tests that need other answers overwrite them later.
    PDFConversionScreenTest()
    {
        pdf::registerScenes();
        auto &defaults = ApplicationController::userDefaults();
        defaults.setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), false);
        defaults.setBool(QString(DefaultsKey::shouldShowDownloadsKey), true);
        defaults.setString(QString(DefaultsKey::pdfExportLocationKey), destination.path());
    }

    // Builds the scripted service first, then the screen with the recording host. The script is an
    // argument because known names and failures have to be in place before the first file is added
    // and looked up.
    void start(PdfConversionService::Script script = {})
    {
        pdfService = std::make_unique<PdfConversionService>(service, std::move(script));
        screen = std::make_unique<PDFConversionViewController>(lookups, coordinator);
        screen->setDelegate(&host);
        screen->view()->resize(720, 640);
        // The bar signals only when its value changes, so repeated values are not recorded. The
        // label is read at that moment, which makes the banner's text decide the list: 40 under
        // "Processing..." goes to progress, 40 under "Saving..." to savingProgress.
        QObject::connect(screen->processingProgress.data(), &QProgressBar::valueChanged, [this](int value) {
            (screen->downloadCompletedLabel->text() == "Saving..." ? savingProgress : progress) << value;
        });
    }

    // A PDF file of that name (and size, sparse) in its own folder.
    QUrl file(const QString &name, std::optional<qint64> size = std::nullopt, const QString &folder = {})
    {
        QDir dir(files.path());
        // The folder must exist before the file can be opened for writing. Separate folders let
        // two files have the same name: "report" in "one" and in "two" become one/report.pdf and
        // two/report.pdf.
        dir.mkpath(folder.isEmpty() ? QStringLiteral(".") : folder);
        QFile out(dir.filePath((folder.isEmpty() ? QString() : folder + u'/') + name + QStringLiteral(".pdf")));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4 " + name.toUtf8());
        // Without a size the file is just its header, 14 bytes for "alpha". With one it is
        // stretched to that length without writing the bytes, so a file at the size limit costs
        // next to no time.
        if (size) {
            EXPECT_TRUE(out.resize(*size));
        }
        return QUrl::fromLocalFile(out.fileName());
    }

    // Tells the pump when the manual clock may move. If it moved while a look-up or a request was
    // still under way in real time, the code's timeouts could run out before the loopback service
    // had answered.
    bool idle() const
    {
        // An archive being written takes real time, not the test clock's.
        if (lookups->inFlight > 0 || coordinator->savingCount() > coordinator->pendingFlushCount())
            return false;
        // Saves that are only pending a flush do not count as busy above, and here a task holds
        // the clock only while it awaits an answer. Waits that depend on the clock itself must not
        // block it, or the test would stall.
        for (const auto &task : coordinator->runningTasks())
            if (task->isWaitingForAnswer())
                return false;
        return true;
    }

    // Pumps events and the manual clock until the condition holds, moving time only when idle()
    // allows it. The result has to be asserted, since a run that never gets there comes back as
    // false.
    bool settleInto(std::function<bool()> done, double seconds = 300)
    {
        return pumpUntil(clock.clock, done, [this] { return idle(); }, seconds);
    }

    // True for every state but processing and checking, prepare included, because a cancelled save
    // panel ends there. It is also true before a run starts, so it only means something once the
    // convert call has put the screen into processing.
    bool finished() const { return screen->state != State::processing && screen->state != State::checking; }

    // The index must be within the list, and the reference points into the screen's own rows, so
    // read it afresh after anything that adds, removes or replaces them.
    const PdfItem &row(int i) const { return screen->pdfItems.at(i); }
    ActionablePdfCell *cell(int i) const { return screen->pdfItemsViewController()->cellAt(i); }

    // A new QDir on every call reads the folder again, so a polling condition sees files as they
    // appear. The list comes sorted by name.
    QStringList savedFiles() const { return QDir(destination.path()).entryList(QDir::Files); }

    // Counts requests by exact path, so "/v1/conversions" matches the creation of conversions but
    // not the status or download requests below that path.
    int posts(const std::string &path) const
    {
        int count = 0;
        for (const auto &request : service.requests())
            count += request.method == "POST" && request.path == path;
        return count;
    }
};

} // namespace

// --- adding files -------------------------------------------------------------------------------

TEST_F(PDFConversionScreenTest, AnAddedFileIsCheckedAndFlaggedByItsKind)
{
    // One file and what it should lead to: the row's state, the screen's state, the look-ups
    // started, the buttons, the height of the rows area, and whether the host hears of an API
    // error.
    struct Case {
        const char *name;
        std::optional<qint64> size;
        S row;
        State screenState;
        int lookups;
        QStringList buttons;
        int height;
        bool apiError;
    };
    const QStringList remove{"RemoveBtnName"};
    // The size limit is exclusive: a file of exactly maxFileLength is blocked without a look-up,
    // one byte less is looked up and accepted. A failed look-up does not block the file either;
    // the row becomes prepare and only the host is told of the error.
    const std::vector<Case> cases{
        {"fresh", std::nullopt, S::prepare, State::prepare, 1, remove, 78, false},
        {"known", std::nullopt, S::warning, State::prepare, 1, {"WarningBtnName", "RemoveBtnName"}, 78, false},
        {"huge", PdfItem::maxFileLength, S::maxFileSizeError, State::blocked, 0, remove, 98, false},
        {"edge", PdfItem::maxFileLength - 1, S::prepare, State::prepare, 1, remove, 78, false},
        {"broken", std::nullopt, S::prepare, State::prepare, 1, remove, 78, true},
    };
    PdfConversionService::Script script;
    script.known = {"known"};
    script.failLookup = {"broken"};
    start(script);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one screen, so the rows and the recorded actions of the previous one are
        // cleared first. Otherwise the error reported for one file would count for the next.
        screen->onRemoveAllItems();
        host.actions.clear();
        // The counter runs on through all cases, so only the difference from here is compared with
        // the expected number.
        const int before = lookups->started;
        screen->addPdfItem(file(c.name, c.size));
        ASSERT_EQ(screen->pdfItems.size(), 1);
        // Checked before any event is processed, since the answer could already have ended the
        // checking state. The file too large starts no look-up and skips this part.
        if (c.lookups > 0) {
            // While the look-up runs nothing can be used.
            EXPECT_EQ(screen->state, State::checking);
            EXPECT_EQ(screen->controlsMode(), ControlsMode::disabled);
            EXPECT_FALSE(screen->convertButton->isEnabled());
        }
        ASSERT_TRUE(settleInto([&] { return screen->state != State::checking; }));
        EXPECT_EQ(lookups->started - before, c.lookups);
        EXPECT_EQ(row(0).state, c.row);
        EXPECT_EQ(screen->state, c.screenState);
        EXPECT_EQ(buttonNames(cell(0)), c.buttons);
        // An ordinary row is 50 high and a row with the size error 70, plus 28 for the area: 50 +
        // 28 = 78 and 70 + 28 = 98.
        EXPECT_EQ(screen->itemsHeight(), c.height);
        EXPECT_EQ(screen->convertButton->isEnabled(), c.screenState == State::prepare);
        EXPECT_EQ(host.kinds().contains(NavigationAction::Case::didGetApiError), c.apiError);
    }
    // The grey name and the red line of the file too large.
    screen->onRemoveAllItems();
    screen->addPdfItem(file("huge", PdfItem::maxFileLength));
    // No pumping is needed here: the size is judged inside addPdfItem, so the row already has its
    // error line when the call returns.
    EXPECT_FALSE(cell(0)->maxFileSizeErrorLabel->isHidden());
    EXPECT_EQ(cell(0)->maxFileSizeErrorLabel->text(), "File size must be less than 1 GB");
    EXPECT_EQ(cell(0)->label->palette().color(QPalette::WindowText), QColor(186, 189, 201));
    EXPECT_EQ(screen->pdfItemsViewController()->heightOfRow(0), 70);
}

// Rows are told apart by file name and not by path, so the second "report" is dropped even though
// it lies in another folder, and it starts no look-up of its own.
TEST_F(PDFConversionScreenTest, TheSameNameTwiceGivesOneRowAndRemovingTheBlockedRowFreesTheScreen)
{
    start();
    screen->addPdfItem(file("report", std::nullopt, "one"));
    screen->addPdfItem(file("report", std::nullopt, "two"));
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare; }));
    EXPECT_EQ(screen->pdfItems.size(), 1);
    EXPECT_EQ(lookups->started, 1);

    screen->addPdfItem(file("huge", PdfItem::maxFileLength));
    EXPECT_EQ(screen->state, State::blocked);
    // One ordinary row, one blocked row and the area's 28 make 148.
    EXPECT_EQ(screen->itemsHeight(), 50 + 70 + 28);
    // A single blocked row stops conversion for the whole list, but adding and removing must stay
    // possible, as removing that row is the way out of this state.
    EXPECT_EQ(screen->controlsMode(), ControlsMode::enabledExceptConvert);
    EXPECT_FALSE(screen->convertButton->isEnabled());
    EXPECT_TRUE(screen->addPdfButton->isEnabled());
    // The blocked row goes first, while it is still at index 1. The screen's state is then worked
    // out from the rows left, at once and without another look-up; with no row left it falls back
    // to initial.
    cell(1)->removeButton->click();
    EXPECT_EQ(screen->state, State::prepare);
    EXPECT_EQ(screen->itemsHeight(), 78);
    cell(0)->removeButton->click();
    EXPECT_EQ(screen->state, State::initial);
    EXPECT_EQ(screen->itemsHeight(), 0);
    EXPECT_TRUE(screen->removeAllItemsButton->isHidden());
}

// The height is the sum of the rows plus 28, capped at 228, and 0 without rows. Three ordinary
// rows give 3 * 50 + 28 = 178; seven would give 378 and are cut to 228.
TEST(PDFConversionScreen, TheRowsAreaGrowsWithTheRowsUpToItsLimit)
{
    const auto rows = [](int normal, int blocked) {
        QList<PdfItem> items;
        for (int i = 0; i < normal + blocked; ++i) {
            PdfItem item;
            item.state = i < normal ? S::prepare : S::maxFileSizeError;
            items << item;
        }
        return items;
    };
    EXPECT_EQ(PDFConversionViewController::itemsContainerHeight(rows(0, 0)), 0);
    EXPECT_EQ(PDFConversionViewController::itemsContainerHeight(rows(1, 1)), 148);
    EXPECT_EQ(PDFConversionViewController::itemsContainerHeight(rows(3, 0)), 178);
    EXPECT_EQ(PDFConversionViewController::itemsContainerHeight(rows(7, 0)), 228);
}

// Raw values 0 to 6 are the valid range, checked at both ends; the numbers just outside it give no
// state instead of a wrong one.
TEST(PDFConversionScreen, StatesHaveTheirRawValues)
{
    EXPECT_EQ(pdfConversionControllerStateFromRawValue(0), State::initial);
    EXPECT_EQ(pdfConversionControllerStateFromRawValue(6), State::blocked);
    EXPECT_FALSE(pdfConversionControllerStateFromRawValue(7));
    EXPECT_FALSE(pdfConversionControllerStateFromRawValue(-1));
}

// --- converting ---------------------------------------------------------------------------------

TEST_F(PDFConversionScreenTest, ConvertSendsEveryRowAndSavesOneArchiveWithProgress)
{
    PdfConversionService::Script script;
    // The service already holds "beta", so its row comes back from the look-up as a warning. A
    // warning does not stop the batch: the row is converted along with the others.
    script.known = {"beta"};
    start(script);
    for (const char *name : {"alpha", "beta", "gamma"})
        screen->addPdfItem(file(name));
    // Both conditions matter: the screen has to be ready and no look-up may still be running, so
    // that the rows have their final states before the button is clicked.
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare && lookups->inFlight == 0; }));
    EXPECT_EQ(row(1).state, S::warning);

    screen->convertButton->click();
    EXPECT_EQ(screen->state, State::processing);
    // The banner's offset shows its three positions: 0 while processing, -25 once the run has
    // ended, -70 when it is out of view.
    EXPECT_EQ(screen->bannerOffset(), 0);
    EXPECT_EQ(screen->downloadCompletedLabel->text(), "Processing...");
    EXPECT_FALSE(screen->processingProgress->isHidden());
    EXPECT_EQ(screen->controlsMode(), ControlsMode::disabled);
    EXPECT_FALSE(cell(0)->removeButton->isEnabled());

    ASSERT_TRUE(settleInto([&] { return finished(); }));
    EXPECT_EQ(screen->state, State::completed);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i).state, S::converted) << i;
        EXPECT_EQ(buttonNames(cell(i)), (QStringList{"OpenPDFBtnName", "RemoveBtnName"}));
        EXPECT_TRUE(cell(i)->removeButton->isEnabled());
    }
    // The file the service held already is converted from its copy.
    EXPECT_EQ(pdfService->uploaded(), (std::set<std::string>{"alpha", "gamma"}));
    // Three conversions but only two uploads: the row the service knew skips the upload and
    // nothing else.
    EXPECT_EQ(posts("/v1/conversions"), 3);
    // Progress went up to 100 without going back.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.back(), 100);
    // More than two values means the bar passed through steps in between and did not just jump to
    // its end.
    EXPECT_GT(progress.size(), 2);
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
    // Then the archive's own progress, written off the main thread.
    ASSERT_FALSE(savingProgress.isEmpty());
    EXPECT_EQ(savingProgress.back(), 100);
    EXPECT_TRUE(std::is_sorted(savingProgress.begin(), savingProgress.end()));
    // The banner says so, with its close button.
    EXPECT_EQ(screen->bannerOffset(), -25);
    EXPECT_EQ(screen->downloadCompletedLabel->text(), "Completed");
    EXPECT_FALSE(screen->downloadCompletedCheckmark->isHidden());
    EXPECT_FALSE(screen->closeDownloadContainerButton->isHidden());
    EXPECT_TRUE(screen->processingProgress->isHidden());

    // One archive in the chosen folder, and the folder is shown.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return !savedFiles().isEmpty(); }, [this] { return idle(); }, 10));
    ASSERT_EQ(savedFiles(), QStringList{"PDF_Export_" + PDFFileStorage::exportDateString() + ".zip"});
    // Several converted rows are packed into one archive, each under its own name with the
    // format's extension. A batch with a single converted DOCX is saved as the plain file instead,
    // as the test of the failed row shows.
    EXPECT_EQ(zipEntries(QDir(destination.path()).filePath(savedFiles().first())),
              (std::map<std::string, std::string>{{"alpha.docx", "converted alpha"},
                                                  {"beta.docx", "converted beta"},
                                                  {"gamma.docx", "converted gamma"}}));
    // The folder is announced after the file has appeared, so this needs a wait of its own. No
    // request is open any more, so the clock may move freely.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return host.kinds().contains(NavigationAction::Case::openFolder); },
                          [] { return true; }, 5));
    for (const auto &action : host.actions)
        if (action.kind() == NavigationAction::Case::openFolder) {
            EXPECT_EQ(action.url().toLocalFile(), destination.path());
        }
    // No save panel is asked for.
    EXPECT_FALSE(host.kinds().contains(NavigationAction::Case::willOpenFileWindow));

    // Leaving the finished screen empties it.
    screen->resetIfFinished();
    EXPECT_EQ(screen->state, State::initial);
    EXPECT_TRUE(screen->pdfItems.isEmpty());
    EXPECT_EQ(screen->bannerOffset(), -70);
}

// The four ways a save can end. Both a cancelled panel and a confirmed panel without a file return
// the screen to prepare without an alert; only a real write failure gives the error state and one
// alert. Files cannot be created in /proc, so that case fails whatever rights the test runs with.
TEST_F(PDFConversionScreenTest, CompletedIsShownOnlyOnceTheFilesAreWrittenAndOnlyAFailedSaveAlerts)
{
    struct Case {
        const char *name;
        bool ask;
        SavePanelResult panel;
        QString destination;
        State end;
        int alerts;
    } cases[] = {
        {"written", false, {}, destination.path(), State::completed, 0},
        {"panel cancelled", true, SavePanelResult{}, destination.path(), State::prepare, 0},
        {"panel confirmed without a file", true, SavePanelResult{modalResponseOK, QUrl()}, destination.path(),
         State::prepare, 0},
        {"archive not writable", false, {}, QStringLiteral("/proc"), State::error, 1},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults change while the screen already exists, so the cases work only as long as
        // the export reads them at the time of the run and not when the screen is built.
        auto &defaults = ApplicationController::userDefaults();
        defaults.setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), c.ask);
        defaults.setString(QString(DefaultsKey::pdfExportLocationKey), c.destination);
        // The panel runner and the alert responder last for one pass of the loop, so each case
        // answers its own panel and counts only its own alerts.
        ScopedSavePanelRunner panel([&](const SavePanelOptions &) { return c.panel; });
        std::vector<Alert> alerts;
        ScopedAlertResponder responder([&](const Alert &alert) {
            alerts.push_back(alert);
            return 0;
        });
        screen->onRemoveAllItems();
        for (const char *name : {"one", "two"})
            screen->addPdfItem(file(name));
        ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare && lookups->inFlight == 0; }));
        screen->onConvertAndDownload();
        ASSERT_TRUE(settleInto([&] { return finished(); }));
        // Delivers what is still queued, so an alert posted just after the state changed is
        // counted as well.
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->state, c.end);
        // The label may keep its text while hidden, so "Completed" counts as shown only if both
        // hold. isHidden reads the widget's own flag and does not need the window to be on screen.
        EXPECT_EQ(!screen->downloadCompletedLabel->isHidden() && screen->downloadCompletedLabel->text() == "Completed",
                  c.end == State::completed);
        EXPECT_EQ(!screen->downloadCompletedCheckmark->isHidden(), c.end == State::completed);
        ASSERT_EQ(int(alerts.size()), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(alerts[0].messageText, "The converted files could not be saved");
            EXPECT_FALSE(alerts[0].informativeText.isEmpty());
        }
    }
}

// One failed row puts the whole screen into the error state, yet the rows that succeeded are still
// saved. The retry then runs for the failed row alone and can bring the screen to completed.
TEST_F(PDFConversionScreenTest, AFailedRowShowsItsFailureAndIsRetriedAlone)
{
    PdfConversionService::Script script;
    script.failCreate = {"beta"};
    start(script);
    for (const char *name : {"alpha", "beta"})
        screen->addPdfItem(file(name));
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare && lookups->inFlight == 0; }));
    screen->onConvertAndDownload();
    ASSERT_TRUE(settleInto([&] { return finished(); }));
    EXPECT_EQ(screen->state, State::error);
    EXPECT_EQ(row(0).state, S::converted);
    EXPECT_EQ(row(1).state, S::conversionError);
    EXPECT_EQ(buttonNames(cell(1)), (QStringList{"RetryBtnName", "ConversionFailedBtnName", "RemoveBtnName"}));
    EXPECT_EQ(cell(1)->errorConversionButton->toolTip(), "Conversion failed");
    // The banner keeps only its close button; closing it keeps the state.
    EXPECT_EQ(screen->bannerOffset(), -25);
    EXPECT_TRUE(screen->downloadCompletedLabel->isHidden());
    EXPECT_TRUE(screen->downloadCompletedCheckmark->isHidden());
    // Closing the banner only moves it out of view, from -25 to -70. The state has to stay error,
    // because the failed row is still there to be retried.
    screen->closeDownloadContainerButton->click();
    EXPECT_EQ(screen->state, State::error);
    EXPECT_EQ(screen->bannerOffset(), -70);
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return savedFiles().size() == 1; }, [this] { return idle(); }, 10));
    EXPECT_EQ(savedFiles(), QStringList{"alpha.docx"});

    // The failure's panel.
    cell(1)->errorConversionButton->click();
    ASSERT_NE(screen->presentedPanelView(), nullptr);
    screen->dismissPanel();

    // Retried once the service works again: only that row goes.
    pdfService->setFailCreate({});
    // The first run already sent creations for both rows, so the retry is measured from here:
    // exactly one more.
    const int conversionsBefore = posts("/v1/conversions");
    cell(1)->retryButton->click();
    EXPECT_EQ(screen->state, State::processing);
    ASSERT_TRUE(settleInto([&] { return finished(); }));
    EXPECT_EQ(screen->state, State::completed);
    EXPECT_EQ(row(1).state, S::converted);
    EXPECT_EQ(posts("/v1/conversions") - conversionsBefore, 1);
    EXPECT_EQ(pdfService->uploaded(), (std::set<std::string>{"alpha", "beta"}));
    // The retry writes its own file next to the one from the first run, so the folder then holds
    // two.
    ASSERT_TRUE(pumpUntil(clock.clock, [&] { return savedFiles().size() == 2; }, [this] { return idle(); }, 10));
    EXPECT_TRUE(savedFiles().contains("beta.docx"));
    // The retry is reported with the failure's code.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &event : analytics.events())
            if (event.value(MetadataKey::dataKind) == "user_retry")
                return true;
        return false;
    }));
}

// A known file can go two ways. "Upload anyway" turns the row from warning to prepare, so it is
// sent like a new file; "Use existing file" turns it to uploaded, so the conversion starts from
// the service's copy.
TEST_F(PDFConversionScreenTest, TheWarningPanelChoosesHowAKnownFileIsConverted)
{
    PdfConversionService::Script script;
    script.known = {"again", "reuse"};
    start(script);
    for (const char *name : {"again", "reuse"})
        screen->addPdfItem(file(name));
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare && lookups->inFlight == 0; }));
    ASSERT_EQ(row(0).state, S::warning);

    cell(0)->warningButton->click();
    auto *panel = screen->presentedPanelView();
    ASSERT_NE(panel, nullptr);
    auto *upload = buttonTitled(panel, QStringLiteral("Upload anyway"));
    ASSERT_NE(upload, nullptr);
    upload->click();
    // The choice closes the panel and changes the row within the click, so nothing is pumped
    // before the checks.
    EXPECT_EQ(screen->presentedPanelView(), nullptr);
    EXPECT_EQ(row(0).state, S::prepare);

    cell(1)->warningButton->click();
    auto *existing = buttonTitled(screen->presentedPanelView(), QStringLiteral("Use existing file"));
    ASSERT_NE(existing, nullptr);
    existing->click();
    EXPECT_EQ(row(1).state, S::uploaded);
    EXPECT_EQ(buttonNames(cell(1)), (QStringList{"OpenPDFBtnName", "RemoveBtnName"}));
    // Both panels are gone with their views.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A widget released with deleteLater stays in its parent's tree until its deferred delete is
    // delivered, and processEvents may not do that here; the explicit call above makes this search
    // meaningful.
    EXPECT_TRUE(screen->view()->findChildren<QWidget *>(QStringLiteral("PDFWarningViewController")).isEmpty());

    screen->onConvertAndDownload();
    ASSERT_TRUE(settleInto([&] { return finished(); }));
    EXPECT_EQ(screen->state, State::completed);
    // "Upload anyway" sends the file again; "Use existing file" does not.
    EXPECT_EQ(pdfService->uploaded(), std::set<std::string>{"again"});
}

TEST_F(PDFConversionScreenTest, SigningOutCancelsTheRunningExportAndNothingIsSaved)
{
    start();
    // A delay of 60 seconds keeps the download open, so the export can be caught in its
    // downloading phase and cancelled there.
    pdfService->setDownloadDelay(std::chrono::milliseconds(60000));
    screen->addPdfItem(file("slow"));
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare; }));
    screen->onConvertAndDownload();
    ASSERT_TRUE(pumpUntil(clock.clock, [&] {
        for (const auto &task : coordinator->runningTasks())
            if (task->phase() == PDFExportTask::Phase::downloading)
                return true;
        return false;
    }, [this] { return idle(); }, 120));

    // Called through the PDFExportCancelling interface and not on the concrete coordinator. The
    // running tasks must be gone when the call returns; the next line checks that before any event
    // is processed.
    static_cast<PDFExportCancelling &>(*coordinator).cancelAll();

    EXPECT_TRUE(coordinator->runningTasks().isEmpty());
    // The condition never holds, so this simply lets time pass and gives a late save or folder
    // announcement the chance to show up before the checks that none came.
    pumpUntil(clock.clock, [] { return false; }, [] { return true; }, 5, 0.5);
    EXPECT_NE(screen->state, State::completed);
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_FALSE(host.kinds().contains(NavigationAction::Case::openFolder));
}

// --- controls, banner and rows ------------------------------------------------------------------

TEST_F(PDFConversionScreenTest, EachStateSetsTheControlsAndTheBanner)
{
    struct Case {
        State state;
        ControlsMode mode;
        bool convert;
        int banner;
        bool removeAllShown;
    };
    // The "remove all" button follows the state and not the rows: it is hidden in initial even
    // though a row is present here. In blocked the rows stay usable, but the banner's close button
    // is off, as it needs the fully enabled mode.
    const std::vector<Case> cases{
        {State::initial, ControlsMode::enabled, true, -70, false},
        {State::checking, ControlsMode::disabled, false, -70, true},
        {State::prepare, ControlsMode::enabled, true, -70, true},
        {State::processing, ControlsMode::disabled, false, 0, true},
        {State::completed, ControlsMode::enabled, true, -25, true},
        {State::error, ControlsMode::enabled, true, -25, true},
        {State::blocked, ControlsMode::enabledExceptConvert, false, -70, true},
    };
    start();
    PdfItem item = PdfItem::initFromFileURL(file("one"));
    // Setting the rows and the state directly skips addPdfItem and its look-up, so each state is
    // tried by itself. applyState then has to be called by hand to bring the controls in line.
    screen->pdfItems = {item};
    for (const Case &c : cases) {
        SCOPED_TRACE(pdfConversionControllerStateName(c.state).toStdString());
        screen->state = c.state;
        screen->applyState();
        EXPECT_EQ(screen->controlsMode(), c.mode);
        EXPECT_EQ(screen->convertButton->isEnabled(), c.convert);
        EXPECT_EQ(screen->bannerOffset(), c.banner);
        EXPECT_EQ(!screen->removeAllItemsButton->isHidden(), c.removeAllShown);
        EXPECT_EQ(screen->closeDownloadContainerButton->isEnabled(), c.mode == ControlsMode::enabled);
        EXPECT_EQ(screen->pdfItemsViewController()->isEnabled, c.mode != ControlsMode::disabled);
    }
}

// Only completed is emptied and returned to initial. Error and prepare keep their rows and state,
// so failed files can still be retried later, but the banner and its close button are put away in
// all three cases.
TEST_F(PDFConversionScreenTest, LeavingTheScreenResetsOnlyAFinishedRun)
{
    start();
    const PdfItem item = PdfItem::initFromFileURL(file("one"));
    for (State state : {State::completed, State::error, State::prepare}) {
        SCOPED_TRACE(pdfConversionControllerStateName(state).toStdString());
        screen->pdfItems = {item};
        screen->state = state;
        screen->applyState();
        screen->resetIfFinished();
        EXPECT_EQ(screen->pdfItems.isEmpty(), state == State::completed);
        EXPECT_EQ(screen->state, state == State::completed ? State::initial : state);
        EXPECT_EQ(screen->bannerOffset(), -70);
        EXPECT_TRUE(screen->closeDownloadContainerButton->isHidden());
    }
}

TEST_F(PDFConversionScreenTest, TheFormatMenuOffersEightFormatsAndIgnoresOtherObjects)
{
    start();
    EXPECT_EQ(screen->selectedFormatLabel->text(), "DOCX");
    QMenu *menu = screen->makeFormatMenu();
    QStringList titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            titles << action->text().trimmed();
    EXPECT_TRUE(menu->actions().first()->isSeparator());
    EXPECT_EQ(titles, (QStringList{"Markdown", "Markdown (with images)", "Vantrel Markdown", "Vantrel Markdown (with images)",
                                   "DOCX", "LaTeX", "HTML", "XLSX (Tables only)"}));
    // The titles are padded with 120 trailing spaces, which is why they are trimmed before the
    // comparison above.
    EXPECT_TRUE(menu->actions().at(1)->text().endsWith(QString(120, u' ')));
    // Index 6 counts the leading separator as 0, so it is the sixth format, LaTeX.
    menu->actions().at(6)->trigger();
    EXPECT_EQ(screen->selectedFormat, ConversionFormat::tex);
    EXPECT_EQ(screen->selectedFormatLabel->text(), "LaTeX");
    // A plain string is not a format object, even if it spells a valid format, so the selection
    // has to stay at LaTeX.
    screen->didSelectFormat(QVariant(QStringLiteral("docx")));
    EXPECT_EQ(screen->selectedFormat, ConversionFormat::tex);
    // The menu belongs to the caller of makeFormatMenu, so it is deleted here.
    delete menu;
}

TEST(PDFConversionRows, EachStateShowsItsButtons)
{
    const std::vector<std::pair<S, QStringList>> cases{
        {S::uploaded, {"OpenPDFBtnName", "RemoveBtnName"}},
        {S::converted, {"OpenPDFBtnName", "RemoveBtnName"}},
        {S::uploadError, {"RetryBtnName", "UploadFailedBtnName", "RemoveBtnName"}},
        {S::conversionError, {"RetryBtnName", "ConversionFailedBtnName", "RemoveBtnName"}},
        {S::maxFileSizeError, {"RemoveBtnName"}},
        {S::warning, {"WarningBtnName", "RemoveBtnName"}},
        {S::prepare, {"RemoveBtnName"}},
        {S::downloading, {"RemoveBtnName"}},
        {S::converting, {"RemoveBtnName"}},
    };
    ActionablePdfCell cell;
    for (const auto &[state, names] : cases) {
        SCOPED_TRACE(pdfItemStateName(state).toStdString());
        // One cell serves all the states, so it is reset first; buttons left from the previous
        // state would otherwise end up in the list.
        cell.reset();
        cell.setState(state);
        EXPECT_EQ(buttonNames(&cell), names);
        EXPECT_EQ(cell.maxFileSizeErrorLabel->isHidden(), state != S::maxFileSizeError);
    }
    // Disabled rows neither react nor swap their images on hover.
    cell.setEnabledState(false);
    EXPECT_FALSE(cell.removeButton->isEnabled());
    // An icon's cache key changes when another icon is set, so an equal key after the hover shows
    // that the image was not swapped.
    const qint64 before = cell.removeButton->icon().cacheKey();
    cell.hover(QStringLiteral("RemoveBtnName"), true);
    EXPECT_EQ(cell.removeButton->icon().cacheKey(), before);
}

// The text falls back step by step: the API error's own message, a general API text if it has
// none, a network text for connection failures, and a last resort when the row carries no error at
// all.
TEST(PDFConversionRows, TheFailureTextNamesTheError)
{
    const VantrelApiError withMessage(QStringLiteral("x"), QStringLiteral("Quota reached"),
                                      VantrelApiError::ErrorType::unexpectedServerError);
    const VantrelApiError without(QStringLiteral("x"), std::nullopt, VantrelApiError::ErrorType::unexpectedServerError);
    EXPECT_EQ(PDFItemsViewController::failureText(ApiError(withMessage)), "Quota reached");
    EXPECT_EQ(PDFItemsViewController::failureText(ApiError(without)), "Vantrel API error");
    EXPECT_EQ(PDFItemsViewController::failureText(ApiError(NetworkError::connectionLost())), "Network error");
    EXPECT_EQ(PDFItemsViewController::failureText(std::nullopt), "Something went wrong");
}

TEST_F(PDFConversionScreenTest, TheOpenPanelOffersPdfsAndAddsEveryChosenFile)
{
    start();
    const QList<QUrl> chosen{file("first"), file("second")};
    std::optional<OpenPanelOptions> asked;
    // Stands in for the system dialog: it keeps the options it was asked with and confirms with
    // both files. It runs inside the click below, so the options can be checked right after it.
    ScopedOpenPanelRunner runner([&](const OpenPanelOptions &options) {
        asked = options;
        return OpenPanelResult{modalResponseOK, chosen};
    });
    screen->addPdfButton->click();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->allowsMultipleSelection);
    EXPECT_FALSE(asked->canChooseDirectories);
    EXPECT_EQ(asked->allowedContentTypes, QList<ContentType>{ContentType::pdf});
    // The host is told before the panel opens and again after it closes, and nothing else is
    // reported in between or after.
    EXPECT_EQ(host.kinds(), (QList<NavigationAction::Case>{NavigationAction::Case::willOpenFileWindow,
                                                           NavigationAction::Case::didCLoseFileWindow}));
    ASSERT_TRUE(settleInto([&] { return screen->state == State::prepare && lookups->inFlight == 0; }));
    ASSERT_EQ(screen->pdfItems.size(), 2);
    // The rows keep the order in which the panel returned the files.
    EXPECT_EQ(row(0).fileName, "first");
    EXPECT_EQ(row(1).fileName, "second");

    // A drag over the zone darkens it until it ends.
    screen->didStartDragSession();
    EXPECT_EQ(screen->addPdfSourceView->backgroundColor(), QColor(228, 228, 235));
    screen->didEndDragSession();
    EXPECT_EQ(screen->addPdfSourceView->backgroundColor(), QColor(246, 246, 248));
    // Back to the list.
    screen->backPDFListButton->click();
    EXPECT_EQ(host.kinds().back(), NavigationAction::Case::pdfList);
}
