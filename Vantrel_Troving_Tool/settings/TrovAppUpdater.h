#pragma once

#include "contracts/AppFlow.h"

namespace vtt {

// The application's updater. It keeps its own reference to the active flow;
// a check of the update feed is asked for with checkForUpdates.
class TrovAppUpdater final : public AppUpdater {
public:
    std::shared_ptr<AppFlow> activeFlow() const override { return m_activeFlow; }
    void setActiveFlow(std::shared_ptr<AppFlow> flow) override { m_activeFlow = std::move(flow); }
    // A user-initiated check of the update feed.
    void checkForUpdates() override;
    // How many checks were asked for (the feed reader is not wired yet).
    int checkCount() const { return m_checks; }

private:
    std::shared_ptr<AppFlow> m_activeFlow;
    int m_checks = 0;
};

} // namespace vtt
