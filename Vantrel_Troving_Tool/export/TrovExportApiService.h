#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ConversionRecords.h"
#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"

namespace vtt {

// The single report of one export: the file's bytes, or the error, or
// neither (the service's answer to the create request was no conversion).
using ExportCompletion = std::function<void(std::optional<QByteArray> data, std::optional<ApiError> error)>;

// A running export as its owner keeps it.
class ExportTaskHandle {
public:
    virtual ~ExportTaskHandle() = default;
    // Ends the export at once: the completion is called inside this call
    // with NetworkError::requestCanceled, and nothing else follows.
    virtual void cancel() = 0;
};

// How the export coordinator reaches the service's document conversions.
class TrovExportApiServicing {
public:
    virtual ~TrovExportApiServicing() = default;
    // Converts the text into a DOCX or XLSX file; the completion runs once,
    // on the main thread.
    virtual std::shared_ptr<ExportTaskHandle> startExport(const QString &vmd, ConversionFormat format,
                                                          ExportCompletion completion) = 0;
};

// One export from end to end: create the conversion, poll its status until
// the requested output is completed (at most 21 status requests, the first
// 0.3 s after the create answer, each further one 2.5 s after the previous
// answer), download the file once and report. At most one request is in
// flight; an answer that arrives after the task has reported is ignored.
// Main thread only.
class ExportTask final : public ExportTaskHandle, public std::enable_shared_from_this<ExportTask> {
    struct PrivateTag {};

public:
    static constexpr int attemptLimit = 20;
    static constexpr double firstPollDelay = 0.3;
    static constexpr double pollInterval = 2.5;
    // Status answers in a row that mark the output failed before the export
    // ends with the service's reason.
    static constexpr int failedAnswersLimit = 3;
    // The message of the time-out error (its "с" is a Cyrillic letter, as the
    // text has always been).
    static const QString timeoutMessage;

    ExportTask(PrivateTag, HttpSession *session, QString vmd, ConversionFormat format, ExportCompletion completion);
    static std::shared_ptr<ExportTask> make(HttpSession *session, QString vmd, ConversionFormat format,
                                            ExportCompletion completion);

    void start();
    void cancel() override;
    bool hasFinished() const { return m_hasFinished; }

private:
    // Sends the request as the current one; its answer reaches the handler
    // on the main queue unless the task has reported or moved on meanwhile.
    void send(HttpRequest request, std::function<void(ExportTask &, const HttpDataResponse &)> handler);
    void handleCreateAnswer(const HttpDataResponse &response);
    void schedulePoll(double delay);
    void poll();
    void handleStatusAnswer(const HttpDataResponse &response, int attempt);
    void download();
    void failDownload(const ApiError &error);
    void finish(std::optional<QByteArray> data, std::optional<ApiError> error);

    HttpSession *m_session;
    QString m_vmd;
    ConversionFormat m_format;
    ExportCompletion m_completion;
    std::shared_ptr<HttpTask> m_currentRequest;
    std::shared_ptr<Timer> m_pollingTimer;
    bool m_hasFinished = false;
    int m_attempt = 1;
    int m_failedAnswersInARow = 0;
    // Which request is current: an answer carrying another number is stale.
    quint64 m_requestNumber = 0;
    std::optional<Conversion> m_conversion;
};

// The service's document conversions over the service client's
// authenticated session (bearer token, user agent, retries).
class TrovExportApiService final : public TrovExportApiServicing {
public:
    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit TrovExportApiService(HttpSession *session = nullptr);

    std::shared_ptr<ExportTaskHandle> startExport(const QString &vmd, ConversionFormat format,
                                                  ExportCompletion completion) override;
    HttpSession *session() const { return m_session; }

private:
    HttpSession *m_session;
};

} // namespace vtt
