#include "app/SignedInFlowController.h"

namespace vtt {

std::shared_ptr<SignedInFlowController> SignedInFlowController::make(AppFlowHost &host)
{
    return std::make_shared<SignedInFlowController>(host);
}

SignedInFlowController::SignedInFlowController(AppFlowHost &host) : m_host(host) {}

SignedInFlowController::~SignedInFlowController() = default;

void SignedInFlowController::start() {}

void SignedInFlowController::applicationDidBecomeActive() {}

void SignedInFlowController::applicationWillResignActive() {}

void SignedInFlowController::handleURL(const QUrl &) {}

} // namespace vtt
