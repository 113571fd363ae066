/*
 * Turns an item's text into a DOCX or XLSX file through the conversion service: one request
 * creates the conversion, timed status requests follow it, and a last request fetches the bytes.
 * Each request goes through send, which numbers it, so an answer that is stale or follows the end
 * of the task is dropped. The steps share the last readable conversion record, which has to exist
 * before polling begins. finish and cancel are the two ways to end, and the first of them to run
 * takes the completion, so it is called at most once.
 */
#include "export/TrovExportApiService.h"

#include <QJsonObject>
#include <algorithm>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/VantrelApiError.h"
#include "platform/MainQueue.h"

namespace vtt {
namespace {

void logPdf(const QString &message)
{
    AppLogger::log(message, AppLogger::PDF);
}

QString fileNameFor(ConversionFormat format)
{
    return format == ConversionFormat::xlsx ? QStringLiteral("Doc.xlsx") : QStringLiteral("Doc.docx");
}

// The error of an export whose output the service marked failed, when the
// service gave no reason.
const QString failedConversionMessage = QStringLiteral("The service could not convert the item to ");

// The output of that format when the service marks it failed (asked only
// once no output of that format has completed).
const OutputConversionFormat *failedOutput(ConversionFormat format, const QList<OutputConversionFormat> &outputs)
{
    const auto found = std::find_if(outputs.begin(), outputs.end(), [format](const OutputConversionFormat &output) {
        return output.format == format && output.status == ConversionStatus::error;
    });
    return found == outputs.end() ? nullptr : &*found;
}

} // namespace

const QString ExportTask::timeoutMessage = QString::fromUtf8(
    "Unexpected error: pdf was uploaded but \u0441onversion took too long time. Please, try again later. If the issue "
    "persists - contact support");

ExportTask::ExportTask(PrivateTag, HttpSession *session, QString vmd, ConversionFormat format,
                       ExportCompletion completion)
    : m_session(session), m_vmd(std::move(vmd)), m_format(format), m_completion(std::move(completion))
{
}

// The task has to be owned by a shared_ptr from birth, because send and schedulePoll take weak and
// shared pointers to it; the private tag keeps other code from constructing one directly.
std::shared_ptr<ExportTask> ExportTask::make(HttpSession *session, QString vmd, ConversionFormat format,
                                             ExportCompletion completion)
{
    return std::make_shared<ExportTask>(PrivateTag{}, session, std::move(vmd), format, std::move(completion));
}

void ExportTask::start()
{
    logPdf(QStringLiteral("Create new ") + ConversionFormats::apiKey(m_format) + QStringLiteral(" conversion for trov"));
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/conversions")));
    request.setJsonBody(QJsonObject{
        {QStringLiteral("vmd"), m_vmd},
        {QStringLiteral("formats"), ConversionFormats::requestFormatsObject({m_format})},
        {QStringLiteral("filename"), fileNameFor(m_format)},
    });
    send(std::move(request), &ExportTask::handleCreateAnswer);
}

// The session's callback holds the task weakly, so whoever starts an export has to keep its handle
// while a request is in flight; once the task is gone, the answer goes nowhere and the completion
// is not called.
void ExportTask::send(HttpRequest request, std::function<void(ExportTask &, const HttpDataResponse &)> handler)
{
    const quint64 number = ++m_requestNumber;
    const std::weak_ptr<ExportTask> weakSelf = weak_from_this();
    m_currentRequest = m_session->request(std::move(request), [weakSelf, number, handler](const HttpDataResponse &response) {
        MainQueue::async([weakSelf, number, handler, response] {
            const auto self = weakSelf.lock();
            // Only the answer of the current request of a running task counts.
            if (!self || self->m_hasFinished || self->m_requestNumber != number)
                return;
            // Cleared before the handler runs, because the handler may send the next request;
            // clearing afterwards would drop that new one.
            self->m_currentRequest.reset();
            handler(*self, response);
        });
    });
}

void ExportTask::handleCreateAnswer(const HttpDataResponse &response)
{
    std::optional<ApiError> error;
    std::optional<Conversion> conversion;
    // Three ends are possible: a failed response gives an error, a readable body starts the
    // polling, and a successful response with an unreadable body finishes with neither data nor
    // error.
    if (!response.isSuccess())
        error = APIClient::mapError(response);
    else
        conversion = Conversion::initFromResponseData(response.data);
    if (!error && conversion) {
        m_conversion = conversion;
        m_attempt = 1;
        schedulePoll(firstPollDelay);
        return;
    }
    logPdf(QStringLiteral("Error create conversion operation for trov"));
    finish(std::nullopt, error);
}

void ExportTask::schedulePoll(double delay)
{
    // The timer keeps the task alive until it fires.
    auto self = shared_from_this();
    // Task and timer hold each other until poll or cancel lets the timer go.
    m_pollingTimer = Timer::scheduled(delay, false, [self](Timer &) { self->poll(); });
}

void ExportTask::poll()
{
    if (m_hasFinished)
        return;
    m_pollingTimer.reset();
    const QString id = m_conversion->id;
    const int attempt = m_attempt;
    logPdf(QStringLiteral("start fetch conversion repeatedly operation #") + QString::number(attempt) +
           QStringLiteral(" for ") + id);
    // Encoding the id keeps it one path segment: an id such as a/b becomes a%2Fb rather than two
    // segments.
    HttpRequest request(HttpMethod::Get,
                        serviceUrl(QStringLiteral("/v1/conversions/") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(id))));
    send(std::move(request), [attempt](ExportTask &task, const HttpDataResponse &response) {
        task.handleStatusAnswer(response, attempt);
    });
}

void ExportTask::handleStatusAnswer(const HttpDataResponse &response, int attempt)
{
    const QString id = m_conversion->id;
    const QString suffix = QStringLiteral(" for ") + id;
    // A failed status request ends the export here, with no further poll; only successful answers
    // lead to another attempt.
    if (!response.isSuccess()) {
        const ApiError error = APIClient::mapError(response);
        logPdf(QStringLiteral("error fetch conversion repeatedly operation #") + QString::number(attempt) + suffix);
        finish(std::nullopt, error);
        return;
    }
    const std::optional<Conversion> conversion = Conversion::initFromResponseData(response.data);
    // An unreadable body leaves the earlier record in place, so the id stays available, and the
    // attempt still counts.
    if (conversion)
        m_conversion = conversion;
    if (conversion && Conversion::completedRoute(m_format, conversion->outputFormats)) {
        logPdf(QStringLiteral("success fetch conversion repeatedly operation #") + QString::number(attempt) + suffix);
        download();
        return;
    }
    // An output marked failed is asked for again (the service may still
    // retry it), but a few such answers in a row end the export with the
    // service's reason rather than waiting for the time-out.
    const OutputConversionFormat *failed = conversion ? failedOutput(m_format, conversion->outputFormats) : nullptr;
    // An unreadable answer or one not marked failed starts the count again: failed, failed,
    // pending, failed counts 1, 2, 0, 1 and polling goes on, while three failed answers in a row
    // reach 3 and end the export.
    m_failedAnswersInARow = failed ? m_failedAnswersInARow + 1 : 0;
    if (failed && m_failedAnswersInARow >= failedAnswersLimit) {
        logPdf(QStringLiteral("failed fetch conversion repeatedly operation #") + QString::number(attempt) + suffix);
        const QString reason = failed->message.isEmpty() ? failedConversionMessage + ConversionFormats::apiKey(m_format)
                                                         : failed->message;
        finish(std::nullopt, VantrelApiError(std::nullopt, reason, VantrelApiError::ErrorType::unexpectedServerError));
        return;
    }
    logPdf(QStringLiteral("try new fetch conversion repeatedly operation #") + QString::number(m_attempt + 1) + suffix);
    // Checked before the increment, so the answer to request 20 still leads to request 21, and the
    // answer to 21 ends in the time-out. The waits add up to 0.3 s plus 20 times 2.5 s, or 50.3 s,
    // answer times not included.
    if (m_attempt > attemptLimit) {
        finish(std::nullopt, VantrelApiError(std::nullopt, timeoutMessage, VantrelApiError::ErrorType::unexpectedServerError));
        return;
    }
    ++m_attempt;
    schedulePoll(pollInterval);
}

void ExportTask::download()
{
    const std::optional<QString> completed = Conversion::completedRoute(m_format, m_conversion->outputFormats);
    // A route is followed only as a path under the service's own address.
    const std::optional<QString> route = completed ? acceptedServiceRoute(*completed) : std::nullopt;
    // A missing route and one that is not accepted both end here, as the same missing format
    // error.
    if (!route) {
        failDownload(VantrelApiError(std::nullopt,
                                     QStringLiteral("missing required format: ") + ConversionFormats::apiKey(m_format),
                                     VantrelApiError::ErrorType::missingParameters));
        return;
    }
    HttpRequest request(HttpMethod::Get, serviceUrl(*route));
    send(std::move(request), [](ExportTask &task, const HttpDataResponse &response) {
        if (!response.isSuccess()) {
            task.failDownload(APIClient::mapError(response));
            return;
        }
        task.finish(response.data, std::nullopt);
    });
}

void ExportTask::failDownload(const ApiError &error)
{
    // Reads the conversion id, so it may be called only once a conversion has been stored.
    logPdf(QStringLiteral("Error getting format for conversion operation for ") + m_conversion->id +
           QStringLiteral(", error: ") + localizedDescription(error));
    finish(std::nullopt, error);
}

void ExportTask::finish(std::optional<QByteArray> data, std::optional<ApiError> error)
{
    if (m_hasFinished)
        return;
    m_hasFinished = true;
    // The flag is set and the completion moved out before the call, so a completion that calls
    // back into the task finds it already ended. The member is set to null because a moved-from
    // function has no specified value.
    ExportCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(data), std::move(error));
}

void ExportTask::cancel()
{
    if (m_hasFinished)
        return;
    // Keeps the task alive through its own report.
    const auto keepAlive = shared_from_this();
    m_hasFinished = true;
    if (m_pollingTimer) {
        m_pollingTimer->invalidate();
        m_pollingTimer.reset();
    }
    // A cancelled request may still answer; the new number and the finished flag both make send
    // drop it.
    ++m_requestNumber;
    if (const auto request = std::exchange(m_currentRequest, nullptr))
        request->cancel();
    ExportCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::nullopt, NetworkError::requestCanceled());
}

// The session is held as a plain pointer here and in each task, so it has to outlive them.
TrovExportApiService::TrovExportApiService(HttpSession *session)
    : m_session(session ? session : &APIClient::shared().authenticatedSession())
{
}

std::shared_ptr<ExportTaskHandle> TrovExportApiService::startExport(const QString &vmd, ConversionFormat format,
                                                                    ExportCompletion completion)
{
    auto task = ExportTask::make(m_session, vmd, format, std::move(completion));
    task->start();
    return task;
}

} // namespace vtt
