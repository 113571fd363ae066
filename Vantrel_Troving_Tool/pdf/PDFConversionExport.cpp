// PDFConversionViewController: the checks, the export, the row buttons and the panels.
#include "pdf/PDFConversionViewController.h"

#include <algorithm>

#include "analytics/VantrelAnalytics.h"
#include "foundation/ApplicationController.h"
#include "pdf/PDFConversionShared.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace vtt {

using namespace pdfconversion;

namespace {

// A row over the size limit is not counted here: concludeBatchIfReady() tests maxFileSizeError on
// its own, because it ends in the blocked state and not in the error state.
bool failed(PdfItemState state)
{
    return state == PdfItemState::uploadError || state == PdfItemState::conversionError;
}

// The code a failure reports to the analytics: the error's kind, 0 without one.
qint64 errorCode(const std::optional<ApiError> &error)
{
    if (!error)
        return 0;
    // The kind and the type are numbered separately, so the same number can come from either
    // alternative. std::get throws if the variant holds neither, so a new alternative in ApiError
    // needs a branch here.
    if (const auto *network = std::get_if<NetworkError>(&*error))
        return static_cast<qint64>(network->kind());
    return static_cast<qint64>(std::get<VantrelApiError>(*error).type);
}

// A row as the export takes it: failed uploads start again from the file,
// rows the service holds are converted from its copy.
PdfItem preparedForExport(PdfItem row)
{
    using S = PdfItemState;
    // Converted rows go back to uploaded too, so a second export in another format needs no new
    // upload. States not listed, such as prepare or maxFileSizeError, pass through unchanged. The
    // old error stays in the row; both callers clear it themselves.
    switch (row.state) {
    case S::uploadError:
        row.state = S::prepare;
        row.status = PdfStatus::undetermined;
        break;
    case S::converted:
    case S::conversionError:
    case S::warning:
        row.state = S::uploaded;
        row.status = PdfStatus::completed;
        break;
    default: break;
    }
    return row;
}

} // namespace

// --- checks and export --------------------------------------------------------------------------

void PDFConversionViewController::checkPdfItems(bool refreshFailedRows, const QList<State> &skipStates,
                                                const std::optional<QSet<QUuid>> &uids, CheckCompletion completion)
{
    // Without `uids` all rows are checked, otherwise just the named ones. The rows are copied
    // because replies arrive later, when pdfItems may have changed.
    QList<PdfItem> rows;
    for (const PdfItem &row : std::as_const(pdfItems))
        if (!uids || uids->contains(row.uid))
            rows.append(row);
    // With nothing to check the completion runs at once, before this method returns, so callers
    // must have set their state beforehand.
    if (rows.isEmpty() || skipStates.contains(state)) {
        if (completion)
            completion();
        return;
    }
    log(QStringLiteral("Start background checking %1 pdf items").arg(rows.size()));
    // The counter is shared by the reply handlers, which outlive this call. With three rows the
    // completion runs on the third answer, whatever order the replies come in.
    auto answered = std::make_shared<int>(0);
    const int total = static_cast<int>(rows.size());
    const auto answer = [answered, total, completion] {
        if (++*answered == total) {
            log(QStringLiteral("Finish background checking pdf items"));
            if (completion)
                completion();
        }
    };
    QPointer<PDFConversionViewController> self(this);
    for (const PdfItem &row : rows) {
        // A row over the limit gets no request but still counts as answered; without that the
        // count would never reach the total.
        if (tooLarge(row)) {
            answer();
            continue;
        }
        m_pdfApiService->fetchPdfStatus(
            row, [self, row, refreshFailedRows, skipStates, answer](const PdfItem &result, const std::optional<ApiError> &error) {
                // Once the screen is gone the answer is not counted either, so the completion does
                // not run.
                if (!self)
                    return;
                // A failed look-up keeps the row as it is.
                const PdfItem &found = error ? row : result;
                // After a failed look-up `found` is the row itself, so both comparisons are false
                // and nothing is written. The skip states are tested again because the screen may
                // have moved on while the request ran. Rows that had failed are refreshed just
                // when the caller asks for it.
                const bool changes = found.state != row.state && found.status != row.status &&
                                     !skipStates.contains(self->state) && (!failed(row.state) || refreshFailedRows);
                if (changes) {
                    PdfItem updated = row;
                    takeLookup(updated, found);
                    log(QStringLiteral("Update pdf item ") + updated.fileName + QStringLiteral(" -- to state: ") +
                        pdfItemStateName(updated.state));
                    // The row is found by uid, so a reply for a row removed in the meantime
                    // changes nothing.
                    self->replacePdfItem(updated);
                }
                // Counted after the row is replaced, so that the completion of the last answer
                // sees the updated list.
                answer();
            });
    }
}

// Starts a full run: the look-ups of checkPdfItems(), then startExport(), then exportRows(). From
// there the row completions and the end of the save both lead to concludeBatchIfReady(), which
// takes the screen out of processing.
void PDFConversionViewController::onConvertAndDownload()
{
    if (pdfItems.isEmpty())
        return;
    // Set before the check, so the controls are already disabled while the look-ups run, and
    // because the completion can run inside checkPdfItems().
    state = State::processing;
    applyState();
    QPointer<PDFConversionViewController> self(this);
    checkPdfItems(true, {}, std::nullopt, [self] {
        if (self)
            self->startExport();
    });
}

void PDFConversionViewController::startExport()
{
    // Loops over a copy, since replacePdfItem() writes to pdfItems during the loop.
    for (const PdfItem &row : QList<PdfItem>(pdfItems)) {
        PdfItem mapped = preparedForExport(row);
        // Rows whose state does not change keep their error and are not written back.
        if (mapped.state != row.state) {
            mapped.error.reset();
            replacePdfItem(mapped);
        }
    }
    // Passes the list after the loop above, so the coordinator gets the prepared rows and not the
    // old states.
    exportRows(pdfItems, selectedFormat, QStringLiteral("Error export"));
}

void PDFConversionViewController::exportRows(const QList<PdfItem> &rows, ConversionFormat format,
                                             const QString &errorPrefix)
{
    QPointer<PDFConversionViewController> self(this);
    // The save flags cover all exports that overlap. They are cleared just when no save is
    // outstanding, so an export started during another one's save does not wipe out its result.
    if (m_pendingSaves == 0)
        m_runSaved = m_runSaveFailed = false; // a new run
    // One save is expected for each exportBatch() call, and batchSaveDidEnd() takes it off again.
    // Counted before the call, so that a callback arriving early already finds it.
    ++m_pendingSaves;
    m_pdfExportCoordinator->exportBatch(
        rows, format, makeDeliveryConfig(),
        [self](const PdfItem &item, PDFExportStage stage) {
            // Other stages are not written to the row; its final state comes with the completion
            // below.
            if (self && stage == PDFExportStage::uploadFinished)
                self->replacePdfItem(item);
        },
        {},
        [self](double percent) {
            if (self && self->processingProgress)
                self->processingProgress->setValue(static_cast<int>(percent));
        },
        [self, errorPrefix](const PdfItem &item, const std::optional<ApiError> &error) {
            if (!self)
                return;
            // The row is stored before the delayed conclusion is scheduled, since that reads the
            // states from pdfItems.
            self->replacePdfItem(item);
            if (error)
                log(errorPrefix + QStringLiteral(" item ") + item.fileName + QStringLiteral(": ") +
                    localizedDescription(*error));
            if (self->processingProgress)
                self->processingProgress->update();
            // Every finished row schedules its own conclusion. That is harmless, because
            // concludeBatchIfReady() works everything out from the rows again and returns early
            // while something is still open.
            MainQueue::asyncAfter(concludeDelay, [self] {
                if (self)
                    self->concludeBatchIfReady();
            });
        });
}

// Derives the end state from the rows and the save flags alone, so it can be called at any moment
// of a run. It is reached from the row completions, from the end of a save and from a retry whose
// row has gone.
void PDFConversionViewController::concludeBatchIfReady()
{
    using S = PdfItemState;
    QStringList inFlight;
    int converted = 0;
    int errors = 0;
    bool blocked = false;
    for (const PdfItem &row : std::as_const(pdfItems)) {
        converted += row.state == S::converted;
        errors += failed(row.state);
        blocked = blocked || row.state == S::maxFileSizeError;
        // Every state other than converted, failed or too large counts as in flight and holds back
        // the end of the run.
        if (row.state != S::converted && !failed(row.state) && row.state != S::maxFileSizeError)
            inFlight << row.fileName + u':' + pdfItemStateName(row.state);
    }
    // The last arg() call takes two strings and Qt fills them in a single pass, so a percent sign
    // in a file name is not mistaken for a marker.
    log(QStringLiteral("ConversionVC concludeBatchIfReady: total=%1 converted=%2 error=%3 fileSizeBlocked=%4 inFlight=[%5]")
            .arg(pdfItems.size())
            .arg(converted)
            .arg(errors)
            .arg(blocked ? QStringLiteral("true") : QStringLiteral("false"), inFlight.join(QStringLiteral(", "))));
    // The end waits for the save too: "Completed" only once files are written.
    if (!inFlight.isEmpty() || m_pendingSaves > 0)
        return;
    // The order decides: a row that is too large outranks errors, and errors outrank a successful
    // save. Two converted rows and one conversionError end in error even if the two files were
    // saved. Two converted rows whose save was cancelled set neither flag and end in prepare.
    if (blocked)
        state = State::blocked;
    else if (errors > 0 || m_runSaveFailed)
        state = State::error;
    else if (m_runSaved)
        state = State::completed;
    else
        state = pdfItems.isEmpty() ? State::initial : State::prepare; // cancelled, or nothing to save
    applyState();
}

void PDFConversionViewController::batchSaveDidEnd(const PDFDeliveryOutcome &outcome)
{
    // Lowered before the conclusion below, which returns early while a save is pending. It never
    // drops under zero, even if an outcome arrives without a matching export.
    m_pendingSaves = std::max(0, m_pendingSaves - 1);
    switch (outcome.kind) {
    case PDFDeliveryOutcome::Kind::saved:
        m_runSaved = true;
        if (ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldShowDownloadsKey)))
            send(NavigationAction::openFolder(QUrl::fromLocalFile(outcome.folder)));
        break;
    case PDFDeliveryOutcome::Kind::failed:
        m_runSaveFailed = true;
        showSaveFailedAlert(outcome.reason);
        break;
    case PDFDeliveryOutcome::Kind::cancelled:
    // Neither flag is set, so unless a row failed or another save set one, the screen goes back to
    // prepare.
    case PDFDeliveryOutcome::Kind::nothingToSave:
        break;
    }
    // The rows' delayed conclusions may have come before the save ended and returned early, so the
    // end is tried again here.
    concludeBatchIfReady();
}

void PDFConversionViewController::saveDidProgress(double fraction)
{
    // Late progress must not overwrite the banner of a finished run, and the label and bar exist
    // only once the view is loaded.
    if (state != State::processing || !isViewLoaded())
        return;
    downloadCompletedLabel->setText(pdfLocalized({}, QStringLiteral("Saving...")));
    // The fraction runs from 0 to 1 and the bar in percent: 0.426 shows 42, and 1.3 is cut to 100.
    processingProgress->setValue(static_cast<int>(qBound(0.0, fraction, 1.0) * 100));
}

PDFExportDeliveryConfig PDFConversionViewController::makeDeliveryConfig()
{
    PDFExportDeliveryConfig config;
    config.destination = ApplicationController::pdfExportLocation();
    QPointer<PDFConversionViewController> self(this);
    // Read each time a panel opens or closes, not once per run, so a changed setting takes effect
    // during the export.
    const auto askEachFile = [] {
        return ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldAskSaveEachFileKey));
    };
    config.onWillOpenSavePanel = [self, askEachFile] {
        if (self && askEachFile())
            self->send(NavigationAction::plain(NavigationAction::Case::willOpenFileWindow));
    };
    config.onDidCloseSavePanel = [self, askEachFile] {
        if (self && askEachFile())
            self->send(NavigationAction::plain(NavigationAction::Case::didCLoseFileWindow));
    };
    // This is the call that lowers m_pendingSaves. Without it the run could not leave processing.
    config.onBatchSaved = [self](const PDFDeliveryOutcome &outcome) {
        if (self)
            self->batchSaveDidEnd(outcome);
    };
    config.onSaveProgress = [self](double fraction) {
        if (self)
            self->saveDidProgress(fraction);
    };
    return config;
}

// --- row buttons --------------------------------------------------------------------------------

void PDFConversionViewController::didClickActionCellAt(int row, int action, QWidget *button)
{
    log(QStringLiteral("did click action %1 on cell %2").arg(action).arg(row));
    const auto kind = pdfCellActionFromRawValue(action);
    // Both numbers come from the table, so an unknown action or a row outside the list is ignored.
    if (!kind || row < 0 || row >= pdfItems.size())
        return;
    // A copy, because the branches below can change the list.
    const PdfItem item = pdfItems.at(row);
    switch (*kind) {
    case PdfCellAction::open: {
        log(QStringLiteral("did click open on cell %1").arg(row));
        if (const auto url = item.webURL())
            send(NavigationAction::openTrovWebURL(*url));
        return;
    }
    case PdfCellAction::uploadError:
    case PdfCellAction::conversionError: {
        log(QStringLiteral("did click error on cell %1").arg(row));
        auto panel = conversionScene<PDFErrorViewController>(QStringLiteral("PDFErrorViewController"));
        if (!panel)
            return;
        panel->setDelegate(this);
        panel->pdfItem = item;
        // presentPanel() takes ownership from here on.
        presentPanel(panel.release(), button);
        return;
    }
    case PdfCellAction::warning: {
        log(QStringLiteral("did click warning on cell %1").arg(row));
        auto panel = conversionScene<PDFWarningViewController>(QStringLiteral("PDFWarningViewController"));
        if (!panel)
            return;
        panel->setDelegate(this);
        // The panel gets just the uid, since setItemState() looks the row up again when the user
        // chooses. Setting presentingViewController is what makes that method close the panel.
        panel->pdfUID = item.uid;
        panel->presentingViewController = this;
        presentPanel(panel.release(), button);
        return;
    }
    case PdfCellAction::remove:
        log(QStringLiteral("did click remove on cell %1").arg(row));
        pdfItems.removeAt(row);
        refreshItemsTable();
        updateItemsContainerHeight(true);
        // refreshItemsTable() updates the state just in initial, prepare and blocked. This call
        // also covers a removal after a completed or failed run.
        updateStateAfterCheck();
        return;
    case PdfCellAction::retry:
        log(QStringLiteral("did click retry on cell %1").arg(row));
        retryItem(row);
        return;
    }
}

void PDFConversionViewController::retryItem(int row)
{
    // The index must be valid; didClickActionCellAt() has checked it.
    const PdfItem item = pdfItems.at(row);
    VantrelAnalytics::shared()->trackPdfUploadTimeout(VantrelAnalytics::PdfTimeoutKind::userRetry,
                                                      item.fileLength.value_or(0), 0, errorCode(item.error), 1);
    state = State::processing;
    applyState();
    // The index may shift while the look-up runs, so the row is remembered by uid and searched for
    // again afterwards.
    const QUuid uid = item.uid;
    QPointer<PDFConversionViewController> self(this);
    checkPdfItems(true, {}, QSet<QUuid>{uid}, [self, uid] {
        if (!self)
            return;
        for (int i = 0; i < self->pdfItems.size(); ++i)
            if (self->pdfItems.at(i).uid == uid) {
                self->exportSingleItem(i);
                return;
            }
        // The row was removed during the look-up. The remaining rows now decide the state,
        // otherwise the screen would stay in processing.
        self->concludeBatchIfReady();
    });
}

void PDFConversionViewController::exportSingleItem(int row)
{
    if (row < 0 || row >= pdfItems.size())
        return;
    PdfItem mapped = preparedForExport(pdfItems.at(row));
    // Cleared even if the state did not change, unlike in startExport(), so a retried row never
    // shows its old error.
    mapped.error.reset();
    replacePdfItem(mapped);
    ConversionFormat format = selectedFormat;
    // A row that already has a conversion is retried in that conversion's first format. If the
    // menu now says docx but the row was converted to tex, the retry asks for tex.
    if (mapped.conversion && !mapped.conversion->outputFormats.isEmpty())
        format = mapped.conversion->outputFormats.first().format;
    exportRows({mapped}, format, QStringLiteral("Error retry"));
}

// --- panels -------------------------------------------------------------------------------------

void PDFConversionViewController::presentPanel(ViewController *panel, QWidget *anchor)
{
    // One panel at a time. The old one has to go through dismissPanel(), because reset() would
    // delete it at once, perhaps inside its own handler.
    dismissPanel();
    m_presentedPanel.reset(panel);
    QWidget *panelView = panel->view();
    panelView->setParent(view());
    // A child widget does not paint its own background by default, so the screen would show
    // through the panel.
    panelView->setAutoFillBackground(true);
    QPalette white = panelView->palette();
    white.setColor(QPalette::Window, Qt::white);
    panelView->setPalette(white);
    // Must come before the placement, which uses the panel's width and height.
    panelView->adjustSize();
    // Left of the button, vertically centred on it, kept inside the screen.
    QPoint at(0, 0);
    if (anchor) {
        const QPoint corner = anchor->mapTo(view(), QPoint(0, anchor->height() / 2));
        // With the button's left edge at 400, its middle at 120 and a panel of 240 by 100, the
        // panel goes to 154, 70.
        at = QPoint(corner.x() - panelView->width() - 6, corner.y() - panelView->height() / 2);
    }
    // std::clamp needs an upper bound not below the lower one; the inner max gives 0 when the
    // panel is wider than the screen, and the next line does the same for the height.
    at.setX(std::clamp(at.x(), 0, std::max(0, view()->width() - panelView->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, view()->height() - panelView->height())));
    panelView->move(at);
    // setParent() hides a widget, so it has to be shown again.
    panelView->show();
    panelView->raise();
}

QWidget *PDFConversionViewController::presentedPanelView() const
{
    return m_presentedPanel && m_presentedPanel->isViewLoaded() ? m_presentedPanel->view() : nullptr;
}

void PDFConversionViewController::dismissPanel()
{
    if (!m_presentedPanel)
        return;
    // Released first, so the member is already empty while the panel is taken down and nothing
    // deletes it a second time.
    ViewController *panel = m_presentedPanel.release();
    if (auto *warning = qobject_cast<PDFWarningViewController *>(panel))
        warning->presentingViewController = nullptr;
    // The panel may be inside one of its own handlers. Its view belongs to
    // the screen's view now, so it goes with the panel explicitly.
    if (panel->isViewLoaded()) {
        panel->view()->hide();
        panel->view()->deleteLater();
    }
    panel->deleteLater();
}

void PDFConversionViewController::dismissWarningPanel(PDFWarningViewController &panel)
{
    // A panel that has already been replaced must not close its successor.
    if (m_presentedPanel.get() == &panel)
        dismissPanel();
}

void PDFConversionViewController::dismissErrorPanel(PDFErrorViewController &panel)
{
    if (m_presentedPanel.get() == &panel)
        dismissPanel();
}

void PDFConversionViewController::didChooseUploadAnyway(PDFWarningViewController &panel, const QUuid &pdfUID)
{
    // A row in prepare is exported from the file, with a new upload.
    setItemState(panel, pdfUID, PdfItemState::prepare);
}

void PDFConversionViewController::didChooseUseExistingFile(PDFWarningViewController &panel, const QUuid &pdfUID)
{
    setItemState(panel, pdfUID, PdfItemState::uploaded);
}

void PDFConversionViewController::setItemState(PDFWarningViewController &panel, const QUuid &pdfUID,
                                               PdfItemState newState)
{
    if (panel.presentingViewController)
        dismissWarningPanel(panel);
    // `pdfUID` may refer to the panel's own field. It is still valid after the dismissal, because
    // the panel is deleted later from the event loop.
    for (const PdfItem &row : std::as_const(pdfItems))
        if (row.uid == pdfUID) {
            PdfItem updated = row;
            updated.state = newState;
            replacePdfItem(updated);
            log(QStringLiteral("Updated item: ") + updated.fileName + QStringLiteral("  state: ") +
                pdfItemStateName(newState));
            // Returns at once, since replacePdfItem() has modified the list this loop runs over.
            return;
        }
}

} // namespace vtt
