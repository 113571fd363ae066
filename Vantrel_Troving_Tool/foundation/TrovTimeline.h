#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace vtt {

struct HttpResponse;

// The status line and header fields of an HTTP answer, as the timeline
// reads them.
struct HttpResponseHead {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names as received
};

// The head of an answer of an HTTP session (none without an answer).
std::optional<HttpResponseHead> responseHead(const std::optional<HttpResponse> &response);

// The moments of one capture and recognition (media-clock seconds unless
// noted) with the timings and ids the service reports.
struct TrovTimeline {
    double timestamp = 0;                          // seconds since 1970
    double screenshotStartTime = 0;
    double selectedAreaCalculateCompletedTime = 0;
    double selectedUICloseCompletedTime = 0;
    double screenshotImageRenderCompletedTime = 0;
    double requestToAPIStartTime = 0;
    double requestToAPICompletedTime = 0;
    double trovRenderCompletedTime = 0;
    qint64 serverReadRequestBody = 0;              // milliseconds
    qint64 serverOcrApiResponse = 0;               // milliseconds
    qint64 serverResponseStatusCode = 0;
    QString requestId;

    // "vantrel-request-id" (exact name) and the status code.
    void readResponse(const std::optional<HttpResponseHead> &response);
    // "time_ms"."read_request_body" / "ocr_api_response" of the item JSON.
    void readServerTimings(const std::optional<QJsonObject> &parsed);
    QString summary() const;
    // Every field as "name: value", comma-separated, in declaration order.
    QString description() const;

    bool operator==(const TrovTimeline &) const = default;
};

// The shortest decimal text that reads back as the same single-precision
// float, with ".0" for whole numbers.
QString shortestFloatText(float value);

} // namespace vtt
