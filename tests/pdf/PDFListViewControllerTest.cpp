// The list of the account's PDFs with a scripted service, a real export
// coordinator over a scripted export service and a manual clock: paging,
// the rows and their buttons, the export menu and banner, deletion.
#include <QApplication>
#include <QScrollBar>

#include "PdfTestSupport.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Alerts.h"
#include "pdf/PDFListViewController.h"
#include "pdf/PDFScenes.h"
#include "platform/Bundle.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "ui/RoundedColoredButton.h"
#include "session/SessionFakes.h"
#include "support/RecordingAnalytics.h"

using namespace vtt;
using namespace vtt::test;
using ListState = PDFListViewController::PdfListState;
using Nav = NavigationAction::Case;

namespace {

// The screen's service: every call waits for the test's answer.
class FakeListService final : public PDFApiServicing {
public:
    // One recorded request: the cursor it was made with, and the completion that the test calls to
    // answer it. No cursor means the first page.
    struct Page {
        std::optional<PDFListPagination> pagination;
        PdfListCompletion completion;
    };
    struct Deletion {
        PdfItem item;
        PdfErrorCompletion completion;
    };
    std::vector<Page> pages;
    std::vector<Deletion> deletions;

    // Nothing is answered here, so a test can look at the screen while the request is still
    // running.
    void fetchPdfList(const std::optional<PDFListPagination> &pagination, PdfListCompletion completion) override
    {
        pages.push_back({pagination, std::move(completion)});
    }
    void deletePdf(const PdfItem &item, PdfErrorCompletion completion) override
    {
        deletions.push_back({item, std::move(completion)});
    }
    // Returns no handle and drops the completion, so a status request made through this fake would
    // stay unanswered.
    PdfRequestHandle fetchPdfStatus(const PdfItem &, PdfItemCompletion) override { return nullptr; }

    // Answers the newest page request with `count` items named from `first`
    // and a cursor to the next page unless it is the last.
    void answerPage(int first, int count, bool last)
    {
        // The numbering lets a test compute names and cursor by hand: answerPage(1, 20, false)
        // gives Paper 1 to Paper 20 and a cursor that ends in 20.
        QList<PdfItem> items;
        for (int i = first; i < first + count; ++i) {
            PdfItem item;
            item.pdfID = QStringLiteral("pdf-%1").arg(i);
            item.fileName = QStringLiteral("Paper %1").arg(i);
            item.state = PdfItemState::uploaded;
            item.status = PdfStatus::completed;
            items.append(item);
        }
        PDFListPagination pagination;
        if (!last)
            pagination.olderQuery = QStringLiteral("modified_before=page-after-%1").arg(first + count - 1);
        // Copied out before the call. The answer may make the screen request again, which grows
        // pages and could destroy the stored function while it runs.
        auto completion = pages.back().completion;
        completion(items, pagination, std::nullopt);
    }
};

// A delivery without a disk: the items stay in a list, and the save reports whatever outcome the
// test has set.
class FakeListDelivery final : public PDFExportDelivering {
public:
    QList<PdfItem> items;
    PDFDeliveryOutcome outcome = PDFDeliveryOutcome::saved(QStringLiteral("/tmp")); // what the save reports
    QList<PdfItem> &pdfItems() override { return items; }
    void storeConvertedItem(const PdfItem &item, ConversionFormat) override { items.append(item); }
    void clearTempDirectory() override {}
    void saveToDisk(const std::optional<QString> &, ConversionFormat, SaveCompletion completion, SaveProgress) override
    {
        // The batch is emptied before the answer, as the real storage has it by the time it
        // answers. The answer comes inside the call and not later, unlike the real one.
        items.clear();
        completion(outcome);
    }
};

class RecordingDelegate final : public PDFListViewControllerDelegate {
public:
    QList<NavigationAction> actions;
    void pdfListDidRequest(const NavigationAction &action) override { actions.append(action); }
    // The kinds alone, in the order of the requests, for tests that do not care about a request's
    // address or folder.
    QList<Nav> kinds() const
    {
        QList<Nav> list;
        for (const NavigationAction &action : actions)
            list << action.kind();
        return list;
    }
};

ApiError serviceError(std::optional<QString> message)
{
    return ApiError(VantrelApiError(std::nullopt, std::move(message), VantrelApiError::ErrorType::unknownError));
}

// The screen is real and so is the coordinator; the list service, the export service and the
// delivery are fakes shared with the test. Time moves only when a test pumps the manual clock.
class PDFListScreenTest : public ::testing::Test {
protected:
    PdfServiceFixture fixture;
    ScopedManualClock time;
    ScopedRecordingAnalytics analytics;
    std::shared_ptr<FakeListService> service = std::make_shared<FakeListService>();
    std::shared_ptr<FakeExportService> exports = std::make_shared<FakeExportService>();
    std::shared_ptr<FakeListDelivery> delivery = std::make_shared<FakeListDelivery>();
    // The lambda reads the delivery member at the moment it is called, so the coordinator gets the
    // same fake whose outcome the test changes between exports.
    std::shared_ptr<PDFExportCoordinator> coordinator =
        std::make_shared<PDFExportCoordinator>(exports, [this] { return delivery; });
    RecordingDelegate delegate;
    std::unique_ptr<PDFListViewController> screen;

    void SetUp() override
    {
        // The scenes are registered before the controller is built, so that it can find the ones
        // it needs.
        pdf::registerScenes();
        screen = std::make_unique<PDFListViewController>(service, coordinator);
        screen->setDelegate(&delegate);
        // A fixed size makes the layout repeatable: a page of 20 rows is longer than the visible
        // area, three rows are not.
        screen->view()->resize(720, 560);
    }
    void TearDown() override
    {
        // The screen goes first, while the session and the fakes it refers to are still there;
        // then the session is cleared so that the next test starts signed out.
        screen.reset();
        UserSession::setCurrent(nullptr);
    }

    void show()
    {
        screen->view()->show();
        // Showing the view leads to the first page request, so the events are handled before a
        // test counts the requests.
        QApplication::processEvents();
    }
    PDFListItemsViewController &rows() { return *screen->pdfListItemsViewController(); }
    TableView &table() { return *rows().tableView; }
    QStringList rowNames()
    {
        QStringList names;
        for (int row = 0; row < table().numberOfRows(); ++row)
            names << rows().cellAt(row)->label->text();
        return names;
    }
    void scrollToBottom()
    {
        // The new rows have to be laid out first, or the scroll bar would still have its old
        // maximum and the jump would fall short of the end.
        QApplication::processEvents();
        table().widget()->adjustSize();
        QApplication::processEvents();
        table().verticalScrollBar()->setValue(table().verticalScrollBar()->maximum());
        // Called by hand because a bar that already stands at its maximum reports no change when
        // it is set again.
        screen->boundsChanged();
    }
    // A shown screen with one page of `count` PDFs and no further page.
    void showList(int count)
    {
        show();
        service->answerPage(1, count, true);
    }
    void press(int row, PdfListCellAction action)
    {
        ActionablePdfListCell *cell = rows().cellAt(row);
        // Ends just this helper when the row has no cell; the test that called it goes on with the
        // failure recorded.
        ASSERT_NE(cell, nullptr);
        QToolButton *button = action == PdfListCellAction::download ? cell->downloadButton
                              : action == PdfListCellAction::open   ? cell->openInTrovWebButton
                                                                    : cell->removeButton;
        button->click();
    }
    QAction *menuEntry(const QString &title)
    {
        // The entries are padded with spaces, hence the trim before comparing. Returns null when
        // the menu has no such entry.
        for (QAction *action : screen->exportMenu()->actions())
            if (action->text().trimmed() == title)
                return action;
        return nullptr;
    }
    // The banner is shown or hidden by the value of its top constraint, so this compares that
    // value and does not ask a widget whether it is visible.
    bool bannerShown() const { return screen->topDowloadingContainer == PDFListViewController::bannerShown; }
    // Answers every export request at once: the PDF's own file downloads.
    void exportsSucceed()
    {
        exports->autoAnswer = [](FakeExportService::Call &call) {
            // A call without an item completion is a conversion lookup. Returning false leaves it
            // unanswered for the test to deal with.
            if (!call.itemCompletion)
                return false;
            PdfItem item = call.item;
            item.convertedFile = downloadedFile("%PDF-1.7");
            call.itemCompletion(item, std::nullopt);
            return true;
        };
    }
    void runExportTo(const std::function<bool()> &done)
    {
        // Moves the manual clock until the condition holds. Delays inside the coordinator and the
        // screen pass in this way without real waiting.
        ASSERT_TRUE(pumpUntil(time.clock, done, [] { return true; }, 30, 0.1));
    }
};

} // namespace

TEST_F(PDFListScreenTest, TheFirstVisitLoadsTheFirstPageAndScrollingAppendsTheNextUntilTheLast)
{
    show();
    ASSERT_EQ(service->pages.size(), 1u);
    EXPECT_FALSE(service->pages[0].pagination); // the newest PDFs
    EXPECT_TRUE(screen->isRequstedNextPage());
    EXPECT_TRUE(screen->fetchingActivityIndicator->isVisible());
    // No second request while one runs, whatever scrolls.
    screen->boundsChanged();
    EXPECT_EQ(service->pages.size(), 1u);

    service->answerPage(1, 20, false);
    // The answer ends the request and its indicator together; from now on scrolling may ask again.
    EXPECT_FALSE(screen->isRequstedNextPage());
    EXPECT_FALSE(screen->fetchingActivityIndicator->isVisible());
    EXPECT_EQ(table().numberOfRows(), 20);
    EXPECT_EQ(rowNames().first(), "Paper 1");

    // The top of a long list asks for nothing; its end asks for the next
    // page with the cursor of the last one.
    QApplication::processEvents();
    table().verticalScrollBar()->setValue(0);
    screen->boundsChanged();
    EXPECT_EQ(service->pages.size(), 1u);
    scrollToBottom();
    ASSERT_EQ(service->pages.size(), 2u);
    ASSERT_TRUE(service->pages[1].pagination);
    // The cursor comes from the first answer: 20 items from number 1 end at 1 + 20 - 1 = 20.
    EXPECT_EQ(service->pages[1].pagination->olderQuery, "modified_before=page-after-20");

    service->answerPage(21, 20, true);
    EXPECT_EQ(table().numberOfRows(), 40);
    // Rows count from 0, so index 20 is the first row of the second page; the pages are joined
    // without a gap or a repeat.
    EXPECT_EQ(rowNames().at(20), "Paper 21");
    EXPECT_EQ(screen->pdfItems().size(), 40);

    // After the last page nothing more is asked, by scrolling or by a reload.
    scrollToBottom();
    // The last answer carried no older query, so the screen has no cursor to go on with and even
    // an explicit reload stays quiet.
    screen->onReloadList();
    EXPECT_EQ(service->pages.size(), 2u);
}

TEST_F(PDFListScreenTest, AShortListAsksForTheNextPageAtTheFirstMoveOfItsVisibleArea)
{
    show();
    service->answerPage(1, 3, false);
    // Three rows do not fill the view, yet the answer alone does not ask for more. It takes a
    // change of the visible area.
    EXPECT_EQ(service->pages.size(), 1u);
    screen->boundsChanged();
    ASSERT_EQ(service->pages.size(), 2u);
    // An empty last page: the three rows stay as they are and the paging ends, which the unchanged
    // count of requests below confirms.
    service->answerPage(4, 0, true);
    EXPECT_EQ(table().numberOfRows(), 3);
    // An account without PDFs shows an empty table.
    screen->boundsChanged();
    EXPECT_EQ(service->pages.size(), 2u);
}

TEST_F(PDFListScreenTest, AFailedPageHidesTheListShowsTheTextAndTheReloadAsksForTheSamePage)
{
    show();
    service->answerPage(1, 20, false);
    scrollToBottom();
    ASSERT_EQ(service->pages.size(), 2u);
    // The answer has neither items nor a cursor. The screen must keep the cursor it already had,
    // or the reload could not ask for the same page.
    service->pages.back().completion({}, std::nullopt, serviceError(QStringLiteral("Too many requests")));
    EXPECT_FALSE(rows().view()->isVisible());
    EXPECT_TRUE(screen->reloadListButton->isVisible());
    EXPECT_TRUE(screen->fetchingErrorLabel->isVisible());
    EXPECT_EQ(screen->fetchingErrorLabel->text(), "Too many requests");
    // Only the view is hidden; the 20 loaded items are still held and come back into view once the
    // reload succeeds.
    EXPECT_EQ(screen->pdfItems().size(), 20); // kept

    screen->reloadListButton->click();
    ASSERT_EQ(service->pages.size(), 3u);
    EXPECT_EQ(service->pages[2].pagination->olderQuery, "modified_before=page-after-20");
    EXPECT_FALSE(screen->reloadListButton->isVisible());
    EXPECT_FALSE(screen->fetchingErrorLabel->isVisible());
    service->answerPage(21, 5, true);
    EXPECT_TRUE(rows().view()->isVisible());
    // The 20 rows kept through the failure and the five of the repeated page.
    EXPECT_EQ(table().numberOfRows(), 25);
}

TEST_F(PDFListScreenTest, ErrorTextsForEveryKindOfFailure)
{
    // A message from the service is shown as it stands. A missing one, an empty one and any of the
    // network errors here give the general text.
    const struct {
        ApiError error;
        QString text;
    } cases[] = {
        {serviceError(QStringLiteral("File is locked")), "File is locked"},
        {serviceError(std::nullopt), PDFListViewController::genericErrorText},
        {serviceError(QString()), PDFListViewController::genericErrorText},
        {ApiError(NetworkError::notConnectedToInternet()), PDFListViewController::genericErrorText},
        {ApiError(NetworkError::requestCanceled()), PDFListViewController::genericErrorText},
    };
    for (const auto &row : cases)
        EXPECT_EQ(PDFListViewController::errorText(row.error), row.text);
}

TEST_F(PDFListScreenTest, ALaterVisitReloadsFromTheFirstPageAndDropsAnAnswerForTheEmptiedList)
{
    show();
    service->answerPage(1, 20, false);
    scrollToBottom();
    ASSERT_EQ(service->pages.size(), 2u);
    // Kept before the list is left, because the next visit adds a request of its own and
    // pages.back() will then be another one.
    auto stale = service->pages.back().completion;

    screen->view()->hide();
    show();
    ASSERT_EQ(service->pages.size(), 3u);
    // A later visit asks for the newest PDFs again, without the old cursor, and the rows of the
    // last visit are gone before the answer arrives.
    EXPECT_FALSE(service->pages[2].pagination);
    EXPECT_EQ(table().numberOfRows(), 0);
    // The second page of the old list arrives late: nothing is added.
    stale({PdfItem()}, PDFListPagination(), std::nullopt);
    EXPECT_EQ(table().numberOfRows(), 0);
    // The late answer must not end the new request either. If it did, scrolling could start a
    // second request beside the one still open.
    EXPECT_TRUE(screen->isRequstedNextPage());
    service->answerPage(1, 2, true);
    EXPECT_EQ(rowNames(), QStringList({"Paper 1", "Paper 2"}));
}

TEST_F(PDFListScreenTest, HoveringAnEnabledRowShowsItsThreeButtonsInOrder)
{
    showList(2);
    ActionablePdfListCell *cell = rows().cellAt(0);
    // Mouse events carry the name of the area they belong to, and the cell reacts to the events of
    // its main container alone.
    const QVariantMap body{{QStringLiteral("btnName"), ActionablePdfListCell::mainContainerName}};
    EXPECT_TRUE(cell->arrangedButtons().isEmpty());
    cell->mouseEntered(body);
    EXPECT_EQ(cell->state(), PdfListItemState::active);
    // The buttons are taken into the layout during the hover and out of it afterwards, so the list
    // is empty in the normal state and has a fixed order in the active one.
    EXPECT_EQ(cell->arrangedButtons(),
              QList<QToolButton *>({cell->downloadButton, cell->openInTrovWebButton, cell->removeButton}));
    EXPECT_EQ(cell->mainContainerView->palette().color(QPalette::Window), QColor(246, 246, 248));
    EXPECT_EQ(cell->downloadButton->toolTip(), "Download file");
    EXPECT_EQ(cell->openInTrovWebButton->toolTip(), "Open PDF in Trov Web");
    EXPECT_EQ(cell->removeButton->toolTip(), "Remove file");
    cell->mouseExited(body);
    EXPECT_EQ(cell->state(), PdfListItemState::normal);
    EXPECT_TRUE(cell->arrangedButtons().isEmpty());
    EXPECT_EQ(cell->mainContainerView->palette().color(QPalette::Window), QColor(Qt::white));
    // Another area's events change nothing.
    cell->mouseEntered({{QStringLiteral("btnName"), QStringLiteral("elsewhere")}});
    EXPECT_EQ(cell->state(), PdfListItemState::normal);
}

TEST_F(PDFListScreenTest, ChoosingAFormatVeilsTheRowsExportsAndReportsCompletion)
{
    showList(3);
    delivery->outcome = PDFDeliveryOutcome::saved(fixture.home.path());
    // Row 1 is the second row, the PDF with the id pdf-2, which is what the export request must
    // name further down.
    press(1, PdfListCellAction::download);
    QMenu *menu = screen->exportMenu();
    ASSERT_NE(menu, nullptr);
    // A separator, then the nine formats in their order, each padded.
    const QList<QAction *> entries = menu->actions();
    // One separator and nine formats make 10 entries.
    ASSERT_EQ(entries.size(), 10);
    EXPECT_TRUE(entries[0]->isSeparator());
    QStringList titles;
    for (int i = 1; i < entries.size(); ++i) {
        titles << entries[i]->text().trimmed();
        EXPECT_TRUE(entries[i]->text().endsWith(QString(30, ' ')));
    }
    EXPECT_EQ(titles, QStringList({"Original PDF", "Markdown", "Markdown (with images)", "Vantrel Markdown",
                                   "Vantrel Markdown (with images)", "DOCX", "LaTeX", "HTML", "XLSX (Tables only)"}));
    menu->hide();

    // The entry can be triggered with the menu already hidden. The state changes inside the call,
    // so no events have to be handled before the checks below.
    menuEntry("Original PDF")->trigger();
    EXPECT_EQ(screen->processingState(), ListState::processing);
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(screen->downloadCompletedLabel->text(), "Converting PDF...");
    EXPECT_TRUE(screen->processingProgress->isVisible());
    // The bar starts from 0 and follows the batch: short of the end until
    // the file is in.
    EXPECT_LT(screen->processingProgress->value(), 100);
    // During an export the rows are blocked twice: a cover lies over them, and the rows themselves
    // are disabled.
    EXPECT_TRUE(screen->listItemsCoverView->isVisible());
    EXPECT_TRUE(screen->processingActivityIndicator->isAnimating());
    EXPECT_FALSE(rows().isEnabled);
    // The rows are rebuilt inert: no highlight, disabled buttons.
    ActionablePdfListCell *cell = rows().cellAt(0);
    EXPECT_EQ(cell->state(), PdfListItemState::disabled);
    EXPECT_FALSE(cell->downloadButton->isEnabled());
    // A disabled row ignores the hover, or its buttons would appear under the cover.
    cell->mouseEntered({{QStringLiteral("btnName"), ActionablePdfListCell::mainContainerName}});
    EXPECT_EQ(cell->state(), PdfListItemState::disabled);
    // No page request starts during an export.
    screen->onReloadList();
    EXPECT_EQ(service->pages.size(), 1u);

    // The PDF's own file arrives.
    runExportTo([&] { return !exports->calls.empty(); });
    // A copy of the call is answered, so later changes to the recorded calls do not touch it.
    FakeExportService::Call download = exports->calls.back();
    PdfItem downloaded = download.item;
    downloaded.convertedFile = downloadedFile("%PDF-1.7");
    download.itemCompletion(downloaded, std::nullopt);
    // The bar reaches its end as soon as the file is in, while the state is still processing: the
    // banner announces the end after the save, once the clock has moved on.
    EXPECT_EQ(screen->processingProgress->value(), 100);
    EXPECT_EQ(screen->processingState(), ListState::processing); // the end shows a moment later
    runExportTo([&] { return screen->processingState() == ListState::ready; });
    ASSERT_EQ(exports->calls.size(), 1u);
    EXPECT_EQ(exports->calls.front().item.pdfID, "pdf-2");
    EXPECT_EQ(exports->calls.front().format, ConversionFormat::originalPdf);
    EXPECT_EQ(screen->downloadCompletedLabel->text(), "Download completed");
    EXPECT_TRUE(screen->downloadCompletedCheckmark->isVisible());
    EXPECT_TRUE(screen->closeDownloadContainerButton->isVisible());
    EXPECT_EQ(screen->processingProgress->value(), 100);
    EXPECT_FALSE(screen->listItemsCoverView->isVisible());
    EXPECT_TRUE(rows().isEnabled);
    EXPECT_EQ(rows().cellAt(0)->state(), PdfListItemState::normal);

    // The saved folder is revealed; a visit while the banner shows keeps the list.
    runExportTo([&] { return delegate.kinds().contains(Nav::openFolder); });
    const auto folders = delegate.kinds().count(Nav::openFolder);
    EXPECT_EQ(folders, 1);
    screen->view()->hide();
    show();
    // Still the single request from the first visit. With the banner closed a new visit would load
    // the list from the start, and the news of the finished export would be lost with it.
    EXPECT_EQ(service->pages.size(), 1u);

    // Closing the banner hides it and resets the progress.
    screen->closeDownloadContainerButton->click();
    // Closing resets the bar to 0, so the next export does not begin with a full one.
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(screen->processingProgress->value(), 0);
    EXPECT_EQ(screen->processingState(), ListState::ready);
}

TEST_F(PDFListScreenTest, TheSaveSettingsDecideWhichRequestsReachTheBar)
{
    // Each row gives the two settings and the delivery's outcome, then tells whether the folder
    // should be opened. That depends on the show setting and on a real save, not on whether the
    // user is asked.
    struct Row {
        bool askEachFile;
        bool showDownloads;
        PDFDeliveryOutcome saved;
        bool folderRequested;
    } cases[] = {
        {true, true, PDFDeliveryOutcome::saved(QStringLiteral("/tmp")), true},
        {true, false, PDFDeliveryOutcome::saved(QStringLiteral("/tmp")), false},
        {false, true, PDFDeliveryOutcome::saved(QStringLiteral("/tmp")), true},
        {true, true, PDFDeliveryOutcome::cancelled(), false}, // nothing saved
    };
    for (const Row &row : cases) {
        SCOPED_TRACE(row.saved.folder.toStdString());
        auto &defaults = ApplicationController::userDefaults();
        defaults.setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), row.askEachFile);
        defaults.setBool(QString(DefaultsKey::shouldShowDownloadsKey), row.showDownloads);
        // The delegate keeps its record across the cases, so it is emptied before each export to
        // keep the counts at 0 or 1.
        delegate.actions.clear();
        delivery->outcome = row.saved;
        exportsSucceed();
        // The list is loaded once, for the first case; the later ones export from the same screen.
        if (service->pages.empty())
            showList(1);
        screen->exportItem(screen->pdfItems().first(), ConversionFormat::originalPdf);
        // The ready state alone is not enough: the batch must have ended and nothing may be
        // waiting to be flushed, so that every request has reached the delegate before it is
        // counted.
        runExportTo([&] { return screen->processingState() == ListState::ready && coordinator->batchCount() == 0 &&
                                 coordinator->pendingFlushCount() == 0; });
        EXPECT_EQ(delegate.kinds().contains(Nav::openFolder), row.folderRequested);
        // The two notices around the save window come as a pair when the user is asked for a
        // place, also when the save is cancelled, and not at all otherwise.
        EXPECT_EQ(delegate.kinds().count(Nav::willOpenFileWindow), row.askEachFile ? 1 : 0);
        EXPECT_EQ(delegate.kinds().count(Nav::didCLoseFileWindow), row.askEachFile ? 1 : 0);
        screen->onCloseDownloadContainer();
    }
}

TEST_F(PDFListScreenTest, TheBannerSaysDownloadCompletedOnlyOnceTheFileIsWrittenAndOnlyAFailedSaveAlerts)
{
    // The file itself arrives in each case; only what the save reports differs. Cancelling is no
    // error: no banner and no alert, and the rows are ready again.
    struct Case {
        PDFDeliveryOutcome saved;
        ListState state;
        bool banner;
        QString completedText; // empty: not shown
        QString errorText;     // empty: not shown
        int alerts;
    } cases[] = {
        {PDFDeliveryOutcome::saved(QStringLiteral("/tmp")), ListState::ready, true, "Download completed", {}, 0},
        {PDFDeliveryOutcome::cancelled(), ListState::ready, false, {}, {}, 0},
        {PDFDeliveryOutcome::failed(QStringLiteral("No space left on device")), ListState::errorProcessing, true, {},
         "No space left on device", 1},
    };
    showList(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.saved.kind));
        std::vector<Alert> alerts;
        // Records the alert and answers at once, so a failed save does not stop the test at a
        // dialog that nobody closes.
        ScopedAlertResponder responder([&](const Alert &alert) {
            alerts.push_back(alert);
            return 0;
        });
        delivery->outcome = c.saved;
        exportsSucceed();
        screen->exportItem(screen->pdfItems().first(), ConversionFormat::originalPdf);
        // Waits for the end of processing and not for ready, because the failed save ends in
        // errorProcessing.
        runExportTo([&] { return screen->processingState() != ListState::processing && coordinator->pendingFlushCount() == 0; });
        // The item's file came in, but the banner waits for the save.
        QApplication::processEvents();
        EXPECT_EQ(screen->processingState(), c.state);
        EXPECT_EQ(bannerShown(), c.banner);
        // Three conditions in one: the label is not hidden, its checkmark is visible and the text
        // is the one for success. Together they must match whether a text is expected.
        EXPECT_EQ(!screen->downloadCompletedLabel->isHidden() && screen->downloadCompletedCheckmark->isVisible() &&
                      screen->downloadCompletedLabel->text() == "Download completed",
                  !c.completedText.isEmpty());
        if (!c.errorText.isEmpty()) {
            EXPECT_EQ(screen->processingErrorLabel->text(), c.errorText);
        }
        // One alert for the failed save and none for the others, which also keeps the index in the
        // check below within range.
        ASSERT_EQ(int(alerts.size()), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(alerts[0].informativeText, "No space left on device");
        }
        screen->onCloseDownloadContainer();
    }
}

TEST_F(PDFListScreenTest, AFailedOrCancelledExportShowsItsTextInTheBannerAndFreesTheRows)
{
    const struct {
        ApiError error;
        QString text;
    } cases[] = {
        {serviceError(QStringLiteral("Conversion failed on the service")), "Conversion failed on the service"},
        {ApiError(NetworkError::requestCanceled()), PDFListViewController::genericErrorText},
    };
    showList(2);
    for (const auto &row : cases) {
        // Replaced on each pass so that it answers with that pass's error. It refers to the row of
        // the loop and is needed while that row exists.
        exports->autoAnswer = [&](FakeExportService::Call &call) {
            if (!call.itemCompletion)
                return false;
            call.itemCompletion(call.item, row.error);
            return true;
        };
        screen->exportItem(screen->pdfItems().first(), ConversionFormat::originalPdf);
        runExportTo([&] { return screen->processingState() == ListState::errorProcessing; });
        EXPECT_TRUE(bannerShown());
        // A message from the service appears unchanged; a cancelled request has no text of its own
        // and gets the general one.
        EXPECT_EQ(screen->processingErrorLabel->text(), row.text);
        EXPECT_TRUE(screen->errorCheckmark->isVisible());
        EXPECT_TRUE(screen->closeDownloadContainerButton->isVisible());
        EXPECT_FALSE(screen->processingProgress->isVisible());
        EXPECT_FALSE(screen->listItemsCoverView->isVisible());
        EXPECT_TRUE(rows().isEnabled);
        screen->onCloseDownloadContainer();
        // The next pass exports from this very state, so a failed export that has been dismissed
        // does not block a new one.
        EXPECT_EQ(screen->processingState(), ListState::errorProcessing); // closing keeps the state
    }
}

TEST_F(PDFListScreenTest, DeletingAsksFirstAndRemovesEveryRowOfThatPdfOnlyWhenTheServiceAgrees)
{
    enum class Answer { close, confirmFails, confirmSucceeds };
    // Three ways through the confirmation: dismissed, confirmed but refused by the service, and
    // confirmed with success. Each begins with a new screen and a fresh list of three.
    for (Answer answer : {Answer::close, Answer::confirmFails, Answer::confirmSucceeds}) {
        SCOPED_TRACE(int(answer));
        service->pages.clear();
        service->deletions.clear();
        // The service is shared by the passes, which is why its records are emptied above before
        // the new screen makes its first request.
        screen = std::make_unique<PDFListViewController>(service, coordinator);
        screen->setDelegate(&delegate);
        screen->view()->resize(720, 560);
        showList(3);
        press(1, PdfListCellAction::remove);
        ASSERT_TRUE(screen->confirmView);
        // The confirmation covers the whole screen, so nothing beneath it can be clicked while the
        // question is open.
        EXPECT_EQ(screen->confirmView->geometry(), screen->view()->rect());
        EXPECT_TRUE(service->deletions.empty());

        if (answer == Answer::close) {
            screen->confirmView->closeButton->click();
            EXPECT_FALSE(screen->confirmView);
            EXPECT_TRUE(service->deletions.empty());
            EXPECT_EQ(table().numberOfRows(), 3);
            continue;
        }
        screen->confirmView->confirmButton->click();
        EXPECT_FALSE(screen->confirmView);
        ASSERT_EQ(service->deletions.size(), 1u);
        EXPECT_EQ(service->deletions[0].item.pdfID, "pdf-2");
        // The answer is still out: the rows are covered and disabled as in an export, but without
        // a banner, which appears here only for an error.
        EXPECT_EQ(screen->processingState(), ListState::removingItem);
        EXPECT_TRUE(screen->listItemsCoverView->isVisible());
        EXPECT_FALSE(rows().isEnabled);
        EXPECT_FALSE(bannerShown());

        if (answer == Answer::confirmFails) {
            service->deletions[0].completion(serviceError(QStringLiteral("PDF not found")));
            EXPECT_EQ(screen->processingState(), ListState::errorRemoving);
            EXPECT_TRUE(bannerShown());
            EXPECT_EQ(screen->processingErrorLabel->text(), "PDF not found");
            // The row is not taken out in advance, so a refusal needs nothing put back.
            EXPECT_EQ(rowNames(), QStringList({"Paper 1", "Paper 2", "Paper 3"}));
            EXPECT_TRUE(rows().isEnabled);
        } else {
            // No error means the service has deleted the PDF. Only now does pdf-2 leave the list,
            // and the other two keep their order.
            service->deletions[0].completion(std::nullopt);
            EXPECT_EQ(screen->processingState(), ListState::ready);
            EXPECT_EQ(rowNames(), QStringList({"Paper 1", "Paper 3"}));
            EXPECT_FALSE(screen->listItemsCoverView->isVisible());
        }
    }
}

TEST_F(PDFListScreenTest, OpenAsksForTheWebPageOnlyWhenThePdfHasOneAndRowsOutsideTheListDoNothing)
{
    showList(2);
    // The address of the page contains the user's name, so without a session there is none, and
    // the click leads to no request.
    press(0, PdfListCellAction::open); // nobody signed in: no address
    EXPECT_TRUE(delegate.actions.isEmpty());

    SessionRecords::Info info;
    info.username = QStringLiteral("ada");
    // The session is made current after the list was loaded. The address is worked out at the
    // click, so the existing rows need no reload.
    UserSession::setCurrent(UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {},
                                                {true, true}, info, std::nullopt, std::nullopt,
                                                std::make_shared<ApplicationControllerStorage>(),
                                                std::make_shared<FakeUserApi>()));
    press(1, PdfListCellAction::open);
    ASSERT_EQ(delegate.kinds(), QList<Nav>({Nav::openTrovWebURL}));
    // Built from the user name ada and the id of row 1, pdf-2.
    EXPECT_EQ(delegate.actions[0].url().toString(), "https://web.example/ada/pdfs/pdf-2/view");

    delegate.actions.clear();
    // The list has rows 0 and 1. Tried are the row before the first, the one just past the end and
    // one far beyond, each with all three actions.
    for (int row : {-1, 2, 99})
        for (int action : {0, 1, 2})
            screen->didClickActionCellAt(row, action, nullptr);
    // No request, no confirmation and no menu: the row is checked before any of the actions
    // starts.
    EXPECT_TRUE(delegate.actions.isEmpty());
    EXPECT_FALSE(screen->confirmView);
    EXPECT_FALSE(screen->exportMenu());

    // The upload button asks for the conversion screen.
    screen->addPdfNewButton->click();
    EXPECT_EQ(delegate.kinds(), QList<Nav>({Nav::pdfConversion}));
}

TEST_F(PDFListScreenTest, TheNavigationBarFindsTheScreenUnderItsStoryboardName)
{
    Storyboard *board = Storyboard::named(QStringLiteral("PDFList"));
    ASSERT_NE(board, nullptr);
    auto made = board->instantiateAs<ViewController>(QStringLiteral("PDFListViewController"));
    // The scene is made under the general controller type, as the navigation does it, and the cast
    // shows that the name leads to the real list screen.
    EXPECT_NE(dynamic_cast<vtt::PDFListScreen *>(made.get()), nullptr);
    EXPECT_TRUE(board->instantiateAs<PDFListItemsViewController>(QStringLiteral("PDFListItemsViewController")));
}

// Pictures of the screen in its three banner states, for a person to look
// at (VTT_SNAPSHOT_DIR, else the temporary folder); the banner hangs over
// the top of the screen in each.
TEST_F(PDFListScreenTest, PicturesOfTheBannerWhileExportingAfterwardsAndAfterAFailure)
{
    const QDir folder(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath()));
    // Handles the waiting events so that the layout is finished, then takes the picture and checks
    // one pixel: x 360 is the middle of the width of 720 and y 5 lies near the top, where the
    // banner hangs.
    const auto picture = [&](const char *name) {
        QApplication::processEvents();
        const QImage image = screen->view()->grab().toImage();
        EXPECT_EQ(image.pixelColor(360, 5), QColor(246, 246, 248)) << name; // the banner's background
        EXPECT_TRUE(image.save(folder.filePath(QString::fromLatin1(name))));
    };
    // The build's images, in the settings' resources folder of this test.
    QFile::link(qEnvironmentVariable("VTT_RESOURCES_DIR") + QStringLiteral("/images"),
                Bundle::main().resourcePath() + QStringLiteral("/images"));
    // Built again now that the link is there, since the screen from SetUp was made before the
    // images could be found.
    screen = std::make_unique<PDFListViewController>(service, coordinator);
    screen->view()->resize(720, 560);
    showList(12);
    screen->exportItem(screen->pdfItems().at(2), ConversionFormat::docx);
    picture("pdf-list-converting.png");

    ASSERT_FALSE(exports->calls.empty());
    FakeExportService::Call lookup = exports->calls.back();
    // DOCX has to be converted, so the first call is a lookup with a conversion completion. The
    // original PDF further down has an item completion instead.
    ASSERT_TRUE(lookup.conversionCompletion);
    // Failing the lookup ends the export before any file is fetched, and the banner shows this
    // text in the second picture.
    lookup.conversionCompletion(std::nullopt, serviceError(QStringLiteral("The conversion service is busy.")));
    picture("pdf-list-export-failed.png");

    screen->onCloseDownloadContainer();
    // Set after the failed case, because that one needed its lookup left open while the first
    // picture was taken.
    exportsSucceed();
    screen->exportItem(screen->pdfItems().at(0), ConversionFormat::originalPdf);
    runExportTo([&] { return screen->processingState() == ListState::ready; });
    picture("pdf-list-download-completed.png");
}
