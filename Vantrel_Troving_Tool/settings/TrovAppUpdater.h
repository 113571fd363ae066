#pragma once

#include <QList>
#include <QString>

#include "contracts/AppFlow.h"
#include "platform/SoftwareUpdater.h"

namespace vtt {

// The update feed's version comparison: numeric runs compared as numbers.
class VersionComparator final : public VersionComparison {
public:
    Order compareVersion(const QString &versionA, const QString &versionB) const override;
};

// The application's contact with the software updater: names the feed,
// rewrites the loaded releases (release notes gathered over every newer
// version, staging download addresses, the staged rollout by share of
// installations), and writes the update life cycle to the log and to
// analytics. Before any update alert the result window is hidden.
class TrovAppUpdater final : public AppUpdater, public SoftwareUpdaterDelegate {
public:
    // The values the rewriting of the releases depends on.
    struct RolloutContext {
        QString runningVersion;
        qint64 bucket = 0; // 1...100, 0 when never drawn
        bool userInitiated = false;
        bool useStagingApi = false;
        QString productionUpdateURL;
        QString stagingUpdateURL;
    };

    // Makes itself the updater's delegate (the shared one by default) and
    // starts its automatic checks.
    explicit TrovAppUpdater(SoftwareUpdater *updater = nullptr);
    ~TrovAppUpdater() override;

    // AppUpdater
    std::shared_ptr<AppFlow> activeFlow() const override { return m_activeFlow; }
    void setActiveFlow(std::shared_ptr<AppFlow> flow) override { m_activeFlow = std::move(flow); }
    // A check the user asked for: the rollout hold-back is off until it ends.
    void checkForUpdates() override;

    bool isUserInitiatedUpdate() const { return m_isUserInitiatedUpdate; }

    // The feed: the selected settings' "UpdateURL" followed by "/appcast.xml".
    static QString feedURLString(bool useStagingApi);
    // The releases as the updater judges them, in feed order.
    static QList<AppcastItem> filterAppcastItems(const QList<AppcastItem> &items, const RolloutContext &context);
    // The share "percent_distribution" gives; 100 when absent or unreadable.
    static qint64 rolloutShare(const QString &text);
    RolloutContext rolloutContext() const;

    // SoftwareUpdaterDelegate
    QString feedURLString() override;
    std::unique_ptr<VersionComparison> versionComparator() override;
    void didFinishLoadingAppcast(Appcast &appcast) override;
    void didFindValidUpdate(const AppcastItem &item) override;
    void didNotFindUpdate() override;
    void didAbortWithError(const Error &error) override;
    void failedToDownloadUpdate(const AppcastItem &item, const Error &error) override;
    void willShowModalAlert() override;
    void willInstallUpdate(const AppcastItem &item) override;
    void didExtractUpdate() override;
    void userDidSkipThisVersion(const AppcastItem &item) override;

private:
    // The active flow's result window, when the signed-in flow is active.
    bool hideResultWindow();

    SoftwareUpdater *m_updater;
    std::shared_ptr<AppFlow> m_activeFlow;
    bool m_isUserInitiatedUpdate = false;
};

} // namespace vtt
