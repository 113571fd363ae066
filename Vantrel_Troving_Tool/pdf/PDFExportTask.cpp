/*
 * Takes one PDF item from upload to downloaded file as a chain of asynchronous steps, in which the
 * answer to one step starts the next. The path is start, upload, polling of the PDF's status,
 * lookup or creation of a conversion, polling of that conversion, and download; steps whose result
 * already exists are skipped. Success, failure, timeout and cancel all end in finish, which calls
 * the completion once. A request serial and m_hasFinished decide whether a late answer or timer
 * still counts. Handlers may cancel the task from inside a callback, so steps test m_hasFinished
 * again after calling out.
 */
#include "pdf/PDFExportTask.h"

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "pdf/PDFFileStorage.h"
#include "platform/Scheduler.h"

namespace vtt {

QString pdfExportStageName(PDFExportStage stage)
{
    switch (stage) {
    case PDFExportStage::uploadFinished: return QStringLiteral("uploadFinished");
    case PDFExportStage::conversionStarted: return QStringLiteral("conversionStarted");
    case PDFExportStage::conversionCompleted: return QStringLiteral("conversionCompleted");
    case PDFExportStage::downloadCompleted: return QStringLiteral("downloadCompleted");
    }
    return {};
}

QString PDFExportTask::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::queued: return QStringLiteral("queued");
    case Phase::uploading: return QStringLiteral("uploading");
    case Phase::pollingPdf: return QStringLiteral("pollingPdf");
    case Phase::findingOrCreatingConversion: return QStringLiteral("findingOrCreatingConversion");
    case Phase::pollingConversion: return QStringLiteral("pollingConversion");
    case Phase::downloading: return QStringLiteral("downloading");
    case Phase::finished: return QStringLiteral("finished");
    }
    return {};
}

namespace {

QString errorText(const std::optional<ApiError> &error)
{
    return error ? localizedDescription(*error) : QStringLiteral("nil");
}

// These formats need no conversion: findOrCreateConversion goes straight to the download and
// download fetches from the PDF. Both ask here, so they cannot disagree about the route.
bool servedByThePdfItself(ConversionFormat format)
{
    return format == ConversionFormat::originalPdf || format == ConversionFormat::vmd;
}

// The failure of a service result: its error, or the precondition error a
// request that could not be built leaves in the item (with `failedState`).
std::optional<ApiError> failureOf(const PdfItem &item, const std::optional<ApiError> &error, PdfItemState failedState)
{
    // A passed error wins. Otherwise the item's own error counts only in the state that belongs to
    // the current step, so one left by a different step is not taken for this one's.
    if (error)
        return error;
    return item.state == failedState ? item.error : std::nullopt;
}

bool hasCompletedOutput(const std::optional<Conversion> &conversion, ConversionFormat format)
{
    // A conversion that exists but has no completed output for the asked format counts as not
    // ready.
    return conversion && Conversion::completedRoute(format, conversion->outputFormats).has_value();
}

} // namespace

PDFExportTask::PDFExportTask(ConversionFormat format, PdfItem item, std::shared_ptr<PDFExportApiServicing> service,
                             PollingPolicy pdfPolling, PollingPolicy conversionPolling, bool verboseLogging,
                             Completion completion, StageHandler stageHandler, ProgressHandler progressHandler,
                             PhaseTransition onPhaseTransition)
    : m_format(format), m_pdfItem(std::move(item)), m_service(std::move(service)), m_pdfPolling(pdfPolling),
      m_conversionPolling(conversionPolling), m_verboseLogging(verboseLogging), m_completion(std::move(completion)),
      m_stageHandler(std::move(stageHandler)), m_progressHandler(std::move(progressHandler)),
      m_onPhaseTransition(std::move(onPhaseTransition))
{
    // A file an earlier export of this item downloaded is not this one's.
    m_pdfItem.convertedFile.reset();
}

PDFExportTask::~PDFExportTask()
{
    // Their callbacks hold the task weakly and could not reach it any more, but the timer and the
    // transfer would go on for nothing. The completion is not called from here; only finish does
    // that.
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    if (m_currentRequest)
        m_currentRequest->cancel();
}

VantrelApiError PDFExportTask::pdfProcessingTimeoutError()
{
    return VantrelApiError(
        std::nullopt,
        QStringLiteral("Unexpected error: pdf was uploaded but processing took too long. Please, try again later."),
        VantrelApiError::ErrorType::unexpectedServerError);
}

VantrelApiError PDFExportTask::conversionTimeoutError()
{
    return VantrelApiError(std::nullopt,
                           QStringLiteral("Unexpected error: conversion took too long. Please, try again later."),
                           VantrelApiError::ErrorType::unexpectedServerError);
}

double PDFExportTask::now() const { return Scheduler::current().now(); }

void PDFExportTask::log(const QString &message) const
{
    if (m_verboseLogging)
        AppLogger::log(QStringLiteral("PDFExportTask[") + m_pdfItem.fileName + QStringLiteral("]: ") + message,
                       AppLogger::PDF);
}

void PDFExportTask::setPhase(Phase phase)
{
    const Phase old = m_phase;
    // The new phase is stored before the callback, which gets the task itself and may read it. The
    // callback may also cancel the task, so callers check m_hasFinished afterwards. Setting the
    // same phase again is silent.
    m_phase = phase;
    if (old != phase && m_onPhaseTransition)
        m_onPhaseTransition(*this);
}

void PDFExportTask::emitStage(PDFExportStage stage)
{
    log(QStringLiteral("emit stage ") + pdfExportStageName(stage));
    if (m_stageHandler)
        m_stageHandler(m_pdfItem, stage);
}

// Raising the serial makes every callback that captured an earlier one stale. At most one answer
// or timer is therefore awaited at a time.
quint64 PDFExportTask::nextRequest() { return ++m_requestSerial; }

template <typename... Args>
std::function<void(Args...)> PDFExportTask::guarded(std::type_identity_t<std::function<void(PDFExportTask &, Args...)>> body)
{
    // Wraps a step's body so that it runs only while its request is the current one. For example,
    // a callback made with serial 3 is dropped once a timer has taken serial 4. The weak pointer
    // keeps the service from extending the task's life, and it requires that the task is owned by
    // a shared_ptr.
    std::weak_ptr<PDFExportTask> weak = weak_from_this();
    const quint64 serial = nextRequest();
    return [weak, serial, body = std::move(body)](Args... args) {
        auto self = weak.lock();
        if (!self || self->m_hasFinished || self->m_requestSerial != serial)
            return; // released, finished, or an answer nobody waits for any more
        // Cleared before the body runs, because the body may send the next request and store its
        // handle in the same member.
        self->m_currentRequest.reset();
        body(*self, args...);
    };
}

void PDFExportTask::start()
{
    if (m_hasFinished)
        return;
    if (m_format == ConversionFormat::unknown) {
        finish(ApiError(VantrelApiError(std::nullopt, QStringLiteral("unknown export format"),
                                        VantrelApiError::ErrorType::missingParameters)));
        return;
    }
    log(QStringLiteral("start format=") + ConversionFormats::apiKey(m_format) + QStringLiteral(" state=") +
        pdfItemStateName(m_pdfItem.state) + QStringLiteral(" status=") + pdfStatusName(m_pdfItem.status));
    if (m_pdfItem.state == PdfItemState::uploaded) {
        // An item uploaded earlier skips the upload but still reports the stage, so listeners see
        // the same sequence either way.
        emitStage(PDFExportStage::uploadFinished);
        beginPdfPolling();
        return;
    }
    setPhase(Phase::uploading);
    if (m_hasFinished)
        return;
    // Taken just before the request goes out; trackNetworkFailure measures the elapsed time from
    // it.
    m_uploadStartTime = now();
    auto completion = guarded<const PdfItem &, const std::optional<ApiError> &>(
        [](PDFExportTask &self, const PdfItem &item, const std::optional<ApiError> &error) {
            self.handleUpload(item, error);
        });
    m_currentRequest = m_service->uploadPdf(m_pdfItem, std::move(completion));
}

void PDFExportTask::handleUpload(const PdfItem &item, const std::optional<ApiError> &error)
{
    // The returned item is kept on failure too, so finish sees the state and error that the
    // service put into it.
    m_pdfItem = item;
    // A request that could not be built reports through the item.
    const std::optional<ApiError> failure = failureOf(item, error, PdfItemState::uploadError);
    if (failure) {
        trackNetworkFailure(true, *failure);
        finish(failure);
        return;
    }
    emitStage(PDFExportStage::uploadFinished);
    beginPdfPolling();
}

void PDFExportTask::beginPdfPolling()
{
    if (m_hasFinished)
        return;
    if (m_pdfItem.status == PdfStatus::completed) {
        findOrCreateConversion();
        return;
    }
    setPhase(Phase::pollingPdf);
    // Set once and shared by both polling loops. If the PDF had to be polled, a later conversion
    // timeout reports the time since that first loop began.
    if (!m_conversionPollingStartTime)
        m_conversionPollingStartTime = now();
    poll(Loop::pdf, 0);
}

void PDFExportTask::poll(Loop loop, int attempt)
{
    if (m_hasFinished)
        return;
    const PollingPolicy &policy = loop == Loop::pdf ? m_pdfPolling : m_conversionPolling;
    // attempt counts the checks already made. With maxAttempts 40, initialDelay 0.5 and interval
    // 3.5, the first check waits 0.5 seconds and the other 39 wait 3.5 each, so the waits add up
    // to 137 seconds plus the requests' own time. The call with attempt 40 then ends the task
    // without another wait.
    if (attempt >= policy.maxAttempts) {
        trackPollingTimeout(attempt);
        finish(ApiError(loop == Loop::pdf ? pdfProcessingTimeoutError() : conversionTimeoutError()));
        return;
    }
    const double wait = attempt == 0 ? policy.initialDelay : policy.interval;
    // A policy without a delay checks at once and needs no timer.
    if (wait <= 0) {
        check(loop, attempt + 1);
        return;
    }
    std::weak_ptr<PDFExportTask> weak = weak_from_this();
    const quint64 serial = nextRequest(); // an answer still travelling is no longer awaited
    m_pollingTimer = Timer::scheduled(wait, false, [weak, serial, loop, attempt](Timer &) {
        auto self = weak.lock();
        if (!self || self->m_hasFinished || self->m_requestSerial != serial)
            return;
        // The fired timer is dropped before check, which may lead to a new one being stored here.
        self->m_pollingTimer.reset();
        self->check(loop, attempt + 1);
    });
}

void PDFExportTask::check(Loop loop, int attempt)
{
    if (m_hasFinished)
        return;
    auto completion = guarded<const PdfItem &, const std::optional<ApiError> &>(
        [loop, attempt](PDFExportTask &self, const PdfItem &item, const std::optional<ApiError> &error) {
            self.m_pdfItem = item;
            // While the conversion is polled, an error left in the item counts as well. While the
            // PDF is polled, only an error passed with the answer does.
            const std::optional<ApiError> failure =
                loop == Loop::conversion ? failureOf(item, error, PdfItemState::conversionError) : error;
            if (failure) {
                self.finish(failure);
                return;
            }
            if (loop == Loop::pdf) {
                // Any status other than completed leads to another round, until poll runs out of
                // attempts.
                if (item.status == PdfStatus::completed)
                    self.findOrCreateConversion();
                else
                    self.poll(Loop::pdf, attempt);
                return;
            }
            if (hasCompletedOutput(item.conversion, self.m_format)) {
                self.emitStage(PDFExportStage::conversionCompleted);
                self.download();
            } else {
                self.poll(Loop::conversion, attempt);
            }
        });
    if (loop == Loop::pdf)
        m_currentRequest = m_service->fetchPdfStatus(m_pdfItem, std::move(completion));
    else
        m_currentRequest = m_service->fetchConversionStatus(m_pdfItem, std::move(completion));
}

void PDFExportTask::findOrCreateConversion()
{
    if (m_hasFinished)
        return;
    if (servedByThePdfItself(m_format)) {
        // Both stages are reported back to back, so listeners get the usual sequence although
        // nothing is converted. If a handler cancels here, the check at the top of download stops
        // the chain.
        emitStage(PDFExportStage::conversionStarted);
        emitStage(PDFExportStage::conversionCompleted);
        download();
        return;
    }
    setPhase(Phase::findingOrCreatingConversion);
    if (m_hasFinished)
        return;
    if (!m_conversionPollingStartTime)
        m_conversionPollingStartTime = now();
    emitStage(PDFExportStage::conversionStarted);
    if (m_hasFinished)
        return;
    auto completion = guarded<const std::optional<Conversion> &, const std::optional<ApiError> &>(
        [](PDFExportTask &self, const std::optional<Conversion> &conversion, const std::optional<ApiError> &error) {
            self.handleLookup(conversion, error);
        });
    m_currentRequest = m_service->findConversion(m_pdfItem, std::move(completion));
}

void PDFExportTask::handleLookup(const std::optional<Conversion> &conversion, const std::optional<ApiError> &error)
{
    if (error) {
        finish(error);
        return;
    }
    if (hasCompletedOutput(conversion, m_format)) {
        m_pdfItem.conversion = conversion; // an earlier conversion to this format is reused
        emitStage(PDFExportStage::conversionCompleted);
        download();
        return;
    }
    // Reached when the lookup found nothing, or found a conversion without completed output for
    // this format. After the creation is accepted, polling starts with a fresh count of attempts.
    auto completion = guarded<const PdfItem &, const std::optional<ApiError> &>(
        [](PDFExportTask &self, const PdfItem &item, const std::optional<ApiError> &error) {
            self.m_pdfItem = item;
            const std::optional<ApiError> failure = failureOf(item, error, PdfItemState::conversionError);
            if (failure) {
                self.finish(failure);
                return;
            }
            self.setPhase(Phase::pollingConversion);
            self.poll(Loop::conversion, 0);
        });
    m_currentRequest = m_service->createConversion(m_pdfItem, m_format, std::move(completion));
}

void PDFExportTask::download()
{
    if (m_hasFinished)
        return;
    setPhase(Phase::downloading);
    if (m_hasFinished)
        return;
    m_downloadStartTime = now();
    PdfProgressCallback progress;
    if (m_progressHandler) {
        // Not built with guarded, which would drop the request's handle at the first report and
        // take a new serial. Reports can come many times during one download, so only the task's
        // life and end are checked.
        std::weak_ptr<PDFExportTask> weak = weak_from_this();
        progress = [weak](const PdfTransferProgress &report) {
            auto self = weak.lock();
            if (self && !self->m_hasFinished && self->m_progressHandler)
                self->m_progressHandler(self->m_pdfItem, report);
        };
    }
    // Shared by the two callbacks below: the inner one sets it when its body really runs, and the
    // outer one reads it afterwards.
    auto taken = std::make_shared<bool>(false);
    auto accepted = guarded<const PdfItem &, const std::optional<ApiError> &>(
        [taken](PDFExportTask &self, const PdfItem &item, const std::optional<ApiError> &error) {
            *taken = true;
            self.m_pdfItem = item;
            const std::optional<ApiError> failure = failureOf(item, error, PdfItemState::conversionError);
            if (failure) {
                self.trackNetworkFailure(false, *failure);
                self.finish(failure);
                return;
            }
            self.emitStage(PDFExportStage::downloadCompleted);
            self.finish(std::nullopt);
        });
    // A file that arrives for a task that is gone or has finished goes again.
    auto completion = [accepted, taken](const PdfItem &item, const std::optional<ApiError> &error) {
        // The guard drops an unwanted answer silently, so the flag is the only sign of it. It must
        // be read after this call; before it, the flag is still false and a file just accepted
        // would be discarded.
        accepted(item, error);
        if (!*taken && item.convertedFile)
            PDFFileStorage::discardFile(*item.convertedFile);
    };
    if (servedByThePdfItself(m_format))
        m_currentRequest = m_service->downloadPdf(m_pdfItem, m_format, std::move(progress), std::move(completion));
    else
        m_currentRequest =
            m_service->downloadConversion(m_pdfItem, m_format, std::move(progress), std::move(completion));
}

void PDFExportTask::trackNetworkFailure(bool upload, const ApiError &error)
{
    const auto *network = std::get_if<NetworkError>(&error);
    if (!network)
        return;
    using C = NetworkError::Case;
    const C kind = network->kind();
    // Only these four connection failures are reported; other network errors and other kinds of
    // ApiError are left out.
    if (kind != C::requestTimeout && kind != C::notReachedServer && kind != C::notConnectedToInternet &&
        kind != C::connectionLost)
        return;
    const std::optional<double> &start = upload ? m_uploadStartTime : m_downloadStartTime;
    const qint64 elapsed = start ? VantrelAnalytics::milliseconds(now() - *start) : 0;
    VantrelAnalytics::shared()->trackPdfUploadTimeout(
        upload ? VantrelAnalytics::PdfTimeoutKind::upload : VantrelAnalytics::PdfTimeoutKind::download,
        m_pdfItem.fileLength.value_or(0), elapsed, static_cast<qint64>(kind), 1);
}

void PDFExportTask::trackPollingTimeout(int attempt)
{
    const qint64 elapsed =
        m_conversionPollingStartTime ? VantrelAnalytics::milliseconds(now() - *m_conversionPollingStartTime) : 0;
    // Both polling loops report under this one kind. The attempt passed is the number of checks
    // made before giving up.
    VantrelAnalytics::shared()->trackPdfUploadTimeout(VantrelAnalytics::PdfTimeoutKind::conversionPolling,
                                                      m_pdfItem.fileLength.value_or(0), elapsed, 0, attempt);
}

void PDFExportTask::cancel()
{
    if (m_hasFinished)
        return;
    log(QStringLiteral("cancel phase=") + phaseName(m_phase));
    // Cancelling is an ordinary end with an error, so the completion is still called and hears
    // that the request was cancelled. A second cancel does nothing.
    finish(ApiError(NetworkError::requestCanceled()));
}

void PDFExportTask::finish(const std::optional<ApiError> &error)
{
    if (m_hasFinished)
        return;
    // An error state set by the service keeps its own error. Any other state becomes
    // conversionError, so an item cancelled in the middle of its upload ends that way too.
    if (error && m_pdfItem.state != PdfItemState::uploadError && m_pdfItem.state != PdfItemState::conversionError) {
        m_pdfItem.state = PdfItemState::conversionError;
        m_pdfItem.error = error;
    }
    log(QStringLiteral("finish error=") + errorText(error) + QStringLiteral(" final state=") +
        pdfItemStateName(m_pdfItem.state));
    // The flag and the serial change before anything is cancelled. Should cancelling a request
    // call its completion right away, the guard drops that answer and finish is not entered twice.
    m_hasFinished = true;
    ++m_requestSerial;
    if (auto timer = std::exchange(m_pollingTimer, nullptr))
        timer->invalidate();
    if (auto request = std::exchange(m_currentRequest, nullptr))
        request->cancel();
    auto keepAlive = shared_from_this(); // the callbacks below may drop the last owner
    setPhase(Phase::finished);
    // Observers of the phase hear finished before the completion runs. Moving the completion out
    // of the member means it cannot be called again, and whatever it captured is released when
    // this block ends.
    if (auto completion = std::exchange(m_completion, nullptr))
        completion(m_pdfItem, error);
}

} // namespace vtt
