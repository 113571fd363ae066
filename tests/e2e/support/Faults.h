#pragma once

// Faults a loopback endpoint answers in turn: a connection dropped before
// the service acts on the request, or acted on with the answer lost.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/LoopbackService.h"

namespace vtt::test::e2e {

// The service acts on the request, then drops the connection unanswered.
inline LoopbackService::Response appliedThenDropped()
{
    LoopbackService::Response response = LoopbackService::Response::close();
    response.status = 599; // read by the endpoints here, never sent
    return response;
}

inline bool isAppliedThenDropped(const std::optional<LoopbackService::Response> &fault)
{
    return fault && fault->closeConnection && fault->status == 599;
}

// The fault of each kind: applied with the answer dropped, or dropped before.
inline LoopbackService::Response droppedConnection(bool applied)
{
    return applied ? appliedThenDropped() : LoopbackService::Response::close();
}

// One POST endpoint that acts on a request through `apply` (or answers
// `ok`), or answers the next queued fault; it counts the requests it acted on.
class FaultyEndpoint {
public:
    FaultyEndpoint(LoopbackService &service, const std::string &path, LoopbackService::Response ok)
        : FaultyEndpoint(service, path, [ok = std::move(ok)](const LoopbackService::Request &) { return ok; })
    {
    }
    FaultyEndpoint(LoopbackService &service, const std::string &path, LoopbackService::Handler apply)
        : m_apply(std::move(apply))
    {
        service.route("POST", path, [this](const LoopbackService::Request &request) {
            std::optional<LoopbackService::Response> fault;
            {
                std::lock_guard lock(m_mutex);
                if (!m_faults.empty()) {
                    fault = m_faults.front();
                    m_faults.pop_front();
                }
                if (fault && !isAppliedThenDropped(fault))
                    return *fault;
                ++m_applied;
            }
            LoopbackService::Response answer = m_apply(request);
            return fault ? LoopbackService::Response::close() : answer;
        });
    }
    void inject(LoopbackService::Response fault)
    {
        std::lock_guard lock(m_mutex);
        m_faults.push_back(std::move(fault));
    }
    int applied() const
    {
        std::lock_guard lock(m_mutex);
        return m_applied;
    }

private:
    mutable std::mutex m_mutex;
    LoopbackService::Handler m_apply;
    std::deque<LoopbackService::Response> m_faults;
    int m_applied = 0;
};

} // namespace vtt::test::e2e
