#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/NetworkError.h"
#include "platform/HttpSession.h"

namespace vtt {

// What the result tabs' solve and search report when there is nothing to
// send or nothing came back.
struct ServiceError {
    enum class ErrorType {
        latexMissing, // the item has no LaTeX to solve
        textMissing,  // the item has no text to search for
        noResults,    // the search answered with an empty text
    };
    ErrorType type = ErrorType::latexMissing;
    bool operator==(const ServiceError &) const = default;
};

using SolveCompletion = std::function<void(std::optional<QString> solution, std::optional<ApiError> error)>;

// The solver as the recognition facade reaches it.
class TrovSolveApiServicing {
public:
    virtual ~TrovSolveApiServicing() = default;
    // Completes once, on the main queue; a new solve cancels the one in
    // flight, which then completes with the cancellation error.
    virtual void solve(const QString &latex, SolveCompletion completion) = 0;
    virtual std::shared_ptr<HttpTask> request() const = 0;
};

// Asks the service to solve a LaTeX text ("/v1/solve") through the service
// client's authenticated session. Main thread only.
class TrovSolveApiService final : public QObject, public TrovSolveApiServicing {
    Q_OBJECT
public:
    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit TrovSolveApiService(HttpSession *session = nullptr, QObject *parent = nullptr);

    void solve(const QString &latex, SolveCompletion completion) override;
    std::shared_ptr<HttpTask> request() const override { return m_request; }

private:
    HttpSession *m_session;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt
