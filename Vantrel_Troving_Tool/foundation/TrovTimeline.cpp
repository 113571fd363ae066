/*
 * Collects the timings of one recognition and prints them. responseHead reduces an HTTP answer to
 * its status and headers, readResponse takes the request id and status from that, and
 * readServerTimings adds the service's own durations. Absent input leaves the fields as they were.
 * summary() gives three durations, description() the raw fields.
 */
#include "foundation/TrovTimeline.h"

#include <charconv>

#include "foundation/JsonValues.h"
#include "platform/HttpSession.h"

namespace vtt {

std::optional<HttpResponseHead> responseHead(const std::optional<HttpResponse> &response)
{
    if (!response)
        return std::nullopt;
    HttpResponseHead head;
    head.statusCode = response->statusCode;
    for (const auto &[name, value] : response->headers.fields())
        head.headers.append({name, value});
    return head;
}

void TrovTimeline::readResponse(const std::optional<HttpResponseHead> &response)
{
    if (!response)
        return;
    for (const auto &[name, value] : response->headers) {
        // Compares case-sensitively, and the first match wins. Without a match the earlier
        // requestId stays, while the status code is still updated.
        if (name == "vantrel-request-id") {
            requestId = QString::fromUtf8(value);
            break;
        }
    }
    serverResponseStatusCode = response->statusCode;
}

void TrovTimeline::readServerTimings(const std::optional<QJsonObject> &parsed)
{
    if (!parsed)
        return;
    const QJsonValue timings = parsed->value(QStringLiteral("time_ms"));
    if (!timings.isObject())
        return;
    // Each timing is read on its own, so a missing or mistyped one keeps its previous value and
    // does not block the other.
    if (const auto v = json::integer(timings.toObject().value(QStringLiteral("read_request_body"))))
        serverReadRequestBody = *v;
    if (const auto v = json::integer(timings.toObject().value(QStringLiteral("ocr_api_response"))))
        serverOcrApiResponse = *v;
}

QString shortestFloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the length has to come from the returned
    // pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 5 becomes "5.0", while "0.25", "1e+20", "inf" and "nan" stay unchanged.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

QString TrovTimeline::summary() const
{
    // The subtraction is done in double and only the difference is narrowed, which keeps small
    // intervals between large clock values exact enough to print.
    const auto f = [](double difference) { return shortestFloatText(static_cast<float>(difference)); };
    return QStringLiteral("request time: ") + f(requestToAPICompletedTime - requestToAPIStartTime)
           + QStringLiteral("  render time: ") + f(trovRenderCompletedTime - requestToAPICompletedTime)
           + QStringLiteral("  total time: ") + f(trovRenderCompletedTime - screenshotStartTime);
}

QString TrovTimeline::description() const
{
    const auto seconds = [](double value) { return QString::number(value, 'f', 6); };
    // The id is inserted last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("TrovTimeline(timestamp: %1, screenshotStartTime: %2, selectedAreaCalculateCompletedTime: %3, "
                          "selectedUICloseCompletedTime: %4, screenshotImageRenderCompletedTime: %5, "
                          "requestToAPIStartTime: %6, requestToAPICompletedTime: %7, trovRenderCompletedTime: %8, "
                          "serverReadRequestBody: %9, serverOcrApiResponse: %10, serverResponseStatusCode: %11, "
                          "requestId: \"%12\")")
        .arg(seconds(timestamp), seconds(screenshotStartTime), seconds(selectedAreaCalculateCompletedTime),
             seconds(selectedUICloseCompletedTime), seconds(screenshotImageRenderCompletedTime),
             seconds(requestToAPIStartTime), seconds(requestToAPICompletedTime), seconds(trovRenderCompletedTime),
             QString::number(serverReadRequestBody))
        .arg(serverOcrApiResponse)
        .arg(serverResponseStatusCode)
        .arg(requestId);
}

} // namespace vtt
