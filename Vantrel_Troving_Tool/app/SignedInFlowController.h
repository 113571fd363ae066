#pragma once

#include "app/AppFlow.h"

#include <memory>

namespace vtt {

// The flow of a signed-in user: hot keys, status menu, capture and the
// windows of the signed-in presenter.
class SignedInFlowController : public AppFlow, public std::enable_shared_from_this<SignedInFlowController> {
public:
    static std::shared_ptr<SignedInFlowController> make(AppFlowHost &host);
    explicit SignedInFlowController(AppFlowHost &host);
    ~SignedInFlowController() override;

    void start() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void handleURL(const QUrl &url) override;

private:
    AppFlowHost &m_host;
};

} // namespace vtt
