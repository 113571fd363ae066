#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Appcast.h"
#include "platform/Result.h"

namespace vtt {

class HttpSession;
class HttpTask;
class Timer;
class UserDefaults;

// Failures of an update check, in `SoftwareUpdater::kErrorDomain`.
enum class SoftwareUpdateError : int {
    appcastParseError = 1000, // the feed could not be read
    appcastError = 1002,      // the feed could not be loaded (address, transport, status)
    downloadError = 2001,     // the release's page could not be opened
    checkInProgress = 4002,   // a check was asked for while one is running
};

// Three-way version comparison the updater asks its delegate for.
class VersionComparison {
public:
    enum class Order { ascending = -1, same = 0, descending = 1 };
    virtual ~VersionComparison() = default;
    virtual Order compareVersion(const QString &versionA, const QString &versionB) const = 0;
};

// Compares two texts as the platform's numeric string comparison does: runs
// of digits as numbers (leading zeros aside), every other character by its
// code, over the whole texts and without a locale.
VersionComparison::Order numericCompare(const QString &a, const QString &b);

// What the updater tells and asks its delegate during a check, on the main
// thread. Every callback but the feed address has a default.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    virtual QString feedURLString() = 0;
    // None: a plain comparison of numeric runs.
    virtual std::unique_ptr<VersionComparison> versionComparator() { return nullptr; }
    // The feed was read; its items may be replaced before they are judged.
    virtual void didFinishLoadingAppcast(Appcast &appcast) { (void)appcast; }
    virtual void didFindValidUpdate(const AppcastItem &item) { (void)item; }
    virtual void didNotFindUpdate() {}
    virtual void didAbortWithError(const Error &error) { (void)error; }
    virtual void failedToDownloadUpdate(const AppcastItem &item, const Error &error) { (void)item, (void)error; }
    virtual void willShowModalAlert() {}
    // The user chose to get the release; its download page opens next.
    virtual void willInstallUpdate(const AppcastItem &item) { (void)item; }
    virtual void didExtractUpdate() {}
    virtual void userDidSkipThisVersion(const AppcastItem &item) { (void)item; }
};

// What the update alert shows, and the answer it gives.
struct UpdateAlertContent {
    QString applicationName;
    QString runningVersion; // short version of the running application
    QString newVersion;     // display version of the release
    QString releaseNotes;   // HTML
};

enum class UpdateAlertChoice { install, remindLater, skipVersion };

namespace UpdateAlert {
// The alert's texts.
QString messageText(const UpdateAlertContent &content);
QString informativeText(const UpdateAlertContent &content);
// Shows the alert modally (stay-on-top, release notes as rich text with
// links handed to the browser).
UpdateAlertChoice runModal(const UpdateAlertContent &content);
// Replaces the person answering (an empty function restores them).
void setResponder(std::function<UpdateAlertChoice(const UpdateAlertContent &)> responder);
// The dialog itself, not shown (screenshots); `choice` is set when it closes.
std::unique_ptr<QObject> makeDialog(const UpdateAlertContent &content, UpdateAlertChoice *choice);
} // namespace UpdateAlert

class ScopedUpdateAlertResponder {
public:
    explicit ScopedUpdateAlertResponder(std::function<UpdateAlertChoice(const UpdateAlertContent &)> responder)
    {
        UpdateAlert::setResponder(std::move(responder));
    }
    ~ScopedUpdateAlertResponder() { UpdateAlert::setResponder({}); }
    ScopedUpdateAlertResponder(const ScopedUpdateAlertResponder &) = delete;
    ScopedUpdateAlertResponder &operator=(const ScopedUpdateAlertResponder &) = delete;
};

// The application's software updater: loads the update feed from the
// delegate's address, finds the newest release whose version is newer than
// the running build, and offers it in the update alert. Getting a release
// opens its download page in the browser; nothing downloaded is run.
// Automatic checks run on the current scheduler once the updater is started;
// they are silent unless they find a release the user has not skipped. A
// check the user asks for also reports "up to date" and failures.
class SoftwareUpdater {
public:
    static inline const QString kErrorDomain = QStringLiteral("SoftwareUpdateErrorDomain");
    // User-defaults key of the version the user chose to skip.
    static inline const QString kSkippedVersionKey = QStringLiteral("SUSkippedVersion");

    struct Host {
        QString name;         // CFBundleName
        QString shortVersion; // CFBundleShortVersionString
        QString version;      // CFBundleVersion, the build compared with releases
    };
    struct Schedule {
        double firstCheckDelay = 60;  // seconds after start
        double checkInterval = 86400; // seconds between automatic checks
    };

    SoftwareUpdater(HttpSession &session, UserDefaults &defaults, Host host);
    SoftwareUpdater(HttpSession &session, UserDefaults &defaults, Host host, Schedule schedule);
    ~SoftwareUpdater();
    SoftwareUpdater(const SoftwareUpdater &) = delete;
    SoftwareUpdater &operator=(const SoftwareUpdater &) = delete;

    // The process's updater: the main bundle's versions, the standard user
    // defaults, a session of its own.
    static SoftwareUpdater &shared();

    const Host &host() const { return m_host; }
    void setDelegate(SoftwareUpdaterDelegate *delegate) { m_delegate = delegate; }
    SoftwareUpdaterDelegate *delegate() const { return m_delegate; }

    // Arms the automatic checks (once).
    void startUpdater();
    bool isStarted() const;
    // A check the user asked for, with its result alerts.
    void checkForUpdates();
    // An automatic check.
    void checkForUpdatesInBackground();
    bool sessionInProgress() const { return m_inProgress; }

private:
    void check(bool userInitiated);
    void finish(const QByteArray &data, bool userInitiated);
    void abort(SoftwareUpdateError code, const QString &description, bool userInitiated);
    void offer(const AppcastItem &item);
    void showAlert(const QString &message, const QString &informative, bool critical);

    HttpSession &m_session;
    UserDefaults &m_defaults;
    const Host m_host;
    const Schedule m_schedule;
    SoftwareUpdaterDelegate *m_delegate = nullptr;
    std::shared_ptr<Timer> m_firstCheck;
    std::shared_ptr<Timer> m_timer;
    std::shared_ptr<HttpTask> m_request;
    bool m_inProgress = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vtt
