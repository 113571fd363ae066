#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"

namespace vtt {

using SearchCompletion = std::function<void(std::optional<QString> text, std::optional<ApiError> error)>;

// The search of the result window's search tab, as the recognition facade
// reaches it.
class TrovSearchApiServicing {
public:
    virtual ~TrovSearchApiServicing() = default;
    // Completes once, on the main queue; a new search cancels the one in
    // flight, which then completes with the cancellation error.
    virtual void search(const QString &text, SearchCompletion completion) = 0;
    virtual std::shared_ptr<HttpTask> request() const = 0;
};

// Asks the service about a text ("/v1/search") through the service client's
// authenticated session and answers with the "vmd" text. Main thread only.
class TrovSearchApiService final : public QObject, public TrovSearchApiServicing {
    Q_OBJECT
public:
    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit TrovSearchApiService(HttpSession *session = nullptr, QObject *parent = nullptr);

    void search(const QString &text, SearchCompletion completion) override;
    std::shared_ptr<HttpTask> request() const override { return m_request; }

private:
    HttpSession *m_session;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt
