#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "foundation/DrawnStackV3.h"
#include "foundation/NetworkError.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/RecognitionErrorValue.h"
#include "foundation/Trov.h"
#include "foundation/TrovTimeline.h"
#include "foundation/VantrelApiError.h"
#include "platform/HttpSession.h"

namespace vtt {

using RecognitionCompletion =
    std::function<void(std::optional<Trov> trov, std::optional<RecognitionError> error, TrovTimeline timeline)>;
using BatchRecognitionCompletion = std::function<void(std::optional<Trov> trov, std::optional<RecognitionError> error)>;

// The recognition endpoints as the recognition facade reaches them. Every
// completion runs exactly once, on the main queue, in a later turn than the
// one that received the answer; a cancelled request completes with the
// cancellation error.
class TrovRecognitionApiServicing {
public:
    virtual ~TrovRecognitionApiServicing() = default;
    virtual void recognize(const QImage &image, const TrovTimeline &timeline, RecognitionCompletion completion) = 0;
    virtual void recognizeBatchImage(const QImage &image, BatchRecognitionCompletion completion) = 0;
    virtual void recognizeStrokes(const DrawnStackV3 &drawing, const TrovTimeline &timeline,
                                  RecognitionCompletion completion) = 0;
    virtual void establishConnection() = 0;
    // The recognition request in flight, which the facade cancels; batch
    // images are never held here.
    virtual std::shared_ptr<HttpTask> request() const = 0;
};

// Talks to the recognition endpoints of the service through the service
// client's authenticated session: images (multipart, or JSON when the image
// gives no JPEG), drawings, and a cheap request that keeps the connection
// warm while the service has been quiet. Main thread only; an image's JPEG
// is made on a serial queue of its own.
class TrovRecognitionApiService final : public QObject, public TrovRecognitionApiServicing {
    Q_OBJECT
public:
    // The session is shared, not owned; by default the service client's
    // authenticated one. The JPEG of an upload is made on `encodingQueue`
    // (serial), by default one of the service's own.
    explicit TrovRecognitionApiService(HttpSession *session = nullptr, QObject *parent = nullptr,
                                       std::shared_ptr<DispatchQueue> encodingQueue = nullptr);
    ~TrovRecognitionApiService() override;

    void recognize(const QImage &image, const TrovTimeline &timeline, RecognitionCompletion completion) override;
    void recognizeBatchImage(const QImage &image, BatchRecognitionCompletion completion) override;
    void recognizeStrokes(const DrawnStackV3 &drawing, const TrovTimeline &timeline,
                          RecognitionCompletion completion) override;
    void establishConnection() override;
    // Reached only when the multipart request cannot be built.
    void recognizeJSON(const QImage &image, const TrovTimeline &timeline, RecognitionCompletion completion);
    std::shared_ptr<HttpTask> request() const override { return m_request; }

    // Media-clock seconds of the last recognition or pre-warm answer; 0 at first.
    double lastUpdateTime() const { return m_lastUpdateTime; }
    bool isEstablishing() const { return m_isEstablishing; }

    // The bodies every request is built from; building the metadata advances
    // the stored request counter.
    static QJsonObject makeRecognitionConfig();
    static QJsonObject makeRecognitionMetadata();
    static QJsonObject makeOptions();
    static QJsonObject makeJSONBody(const QImage &image);
    static QJsonObject makeStrokesBody(const DrawnStackV3 &drawing);

private:
    void cancelRequest();
    // The multipart upload of an image with the options, its JPEG made off
    // the main thread; when the image gives none, `withoutJpeg` runs instead
    // (the caller then sends the JSON request).
    std::shared_ptr<HttpTask> startMultipart(const QImage &image,
                                             std::function<void(const HttpDataResponse &)> handler,
                                             std::function<void()> withoutJpeg);
    // A tracked JSON request (an image's when `image` is given, else a
    // drawing's), answered through handleRecognitionResponse.
    void startJsonRecognition(const QString &path, const QJsonObject &body, const TrovTimeline &timeline,
                              const std::optional<QImage> &image, RecognitionCompletion completion);
    static void handleRecognitionResponse(const HttpDataResponse &response, QPointer<TrovRecognitionApiService> service,
                                          double startTime, TrovTimeline timeline,
                                          const std::optional<QImage> &image, RecognitionCompletion completion);
    static void handleBatchResponse(const HttpDataResponse &response, const QImage &image,
                                    BatchRecognitionCompletion completion);

    HttpSession *m_session;
    std::shared_ptr<DispatchQueue> m_encodingQueue;
    std::shared_ptr<HttpTask> m_request;
    double m_lastUpdateTime = 0;
    bool m_isEstablishing = false;
};

// A short printed form of an answer's status line and identifying headers.
QString describeHttpResponse(const std::optional<HttpResponse> &response);

} // namespace vtt
