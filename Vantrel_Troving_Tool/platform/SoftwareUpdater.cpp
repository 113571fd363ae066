/*
 * Compares version texts, loads a release feed and lets the user open the download page of a newer
 * release, skip it or put it off. Timed and manual checks both enter check(), which validates the
 * address and sends the request; the reply goes to finish(), which picks an item, and then to
 * offer(), which acts on the alert's answer. An in-progress flag spans that path so checks do not
 * overlap, and a shared token lets late callbacks notice that the updater is gone. A delegate must
 * be set first, since check() does nothing without one.
 */
#include "platform/SoftwareUpdater.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/Images.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace vtt {

// --- versions ------------------------------------------------------------------------

VersionComparison::Order numericCompare(const QString &a, const QString &b)
{
    using Order = VersionComparison::Order;
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Two digit runs are compared as whole numbers: for "1.10" and "1.9" the last runs are 10
        // and 9, so the first text is the later one. A digit facing a non-digit falls through to
        // the plain character comparison below.
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isDigit(a.at(endA)))
                ++endA;
            while (endB < b.size() && isDigit(b.at(endB)))
                ++endB;
            // Leading zeros do not change a number.
            qsizetype startA = i, startB = j;
            // Stopping one short of the end keeps a single digit, so "000" becomes "0" rather than
            // an empty run.
            while (startA + 1 < endA && a.at(startA) == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b.at(startB) == QLatin1Char('0'))
                ++startB;
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length order the same as text. Nothing is converted to an integer, so a run of any
            // length cannot overflow.
            const qsizetype lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? Order::ascending : Order::descending;
            const int order = QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (order != 0)
                return order < 0 ? Order::ascending : Order::descending;
            // Equal numbers may have runs of different length, as in "1.02" and "1.2", so each
            // index jumps to the end of its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? Order::ascending : Order::descending;
        ++i;
        ++j;
    }
    // One text is a prefix of the other as far as compared, and the one with characters left over
    // ranks later: "1.2.1" comes after "1.2", and "1.0" after "1".
    if (i < a.size())
        return Order::descending;
    if (j < b.size())
        return Order::ascending;
    return Order::same;
}

namespace {

// Lets finish() use numericCompare through the same interface as a comparator supplied by the
// delegate.
class NumericComparison final : public VersionComparison {
public:
    Order compareVersion(const QString &a, const QString &b) const override { return numericCompare(a, b); }
};

// The feed is read over https; plain http only from this machine.
bool isAcceptableFeed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

// Looser than the feed check: http is accepted from any host, because these addresses are handed
// to the browser and not read by the updater. Both the links in the notes and the download page
// pass through here.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

// --- the alert -----------------------------------------------------------------------

namespace UpdateAlert {

namespace {
// Returns a reference to one function-local object, so setResponder() can assign what runModal()
// later reads. It starts empty, which means the real dialog is shown.
std::function<UpdateAlertChoice(const UpdateAlertContent &)> &responder()
{
    static std::function<UpdateAlertChoice(const UpdateAlertContent &)> instance;
    return instance;
}

// The modal dialog behind runModal() and makeDialog(). Its answer travels through the caller's
// pointer, which must stay valid as long as a button can be clicked; closing the dialog any other
// way leaves that value as the caller set it.
class UpdateAlertDialog final : public QDialog {
public:
    UpdateAlertDialog(const UpdateAlertContent &content, UpdateAlertChoice *choice) : m_choice(choice)
    {
        setObjectName(QStringLiteral("UpdateAlert"));
        setWindowTitle(QStringLiteral("Software Update"));
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setMinimumSize(560, 400);

        auto *icon = new QLabel(this);
        icon->setPixmap(Images::named(QStringLiteral("StatusBarButtonImage2")).pixmap(56, 56));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        icon->setFixedWidth(72);

        auto *title = new QLabel(messageText(content), this);
        title->setObjectName(QStringLiteral("messageText"));
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPixelSize(14);
        title->setFont(bold);
        title->setWordWrap(true);
        auto *info = new QLabel(informativeText(content), this);
        info->setObjectName(QStringLiteral("informativeText"));
        info->setWordWrap(true);
        auto *notesTitle = new QLabel(QStringLiteral("Release Notes:"), this);
        QFont notesFont = notesTitle->font();
        notesFont.setBold(true);
        notesTitle->setFont(notesFont);

        // Rich text only: no scripts, nothing fetched; links go to the browser.
        auto *notes = new QTextBrowser(this);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        // With link opening off, the browser widget does not navigate away from the notes but
        // still emits anchorClicked, so the handler below decides what happens. Links with other
        // schemes, such as file, are ignored there.
        notes->setOpenLinks(false);
        notes->setOpenExternalLinks(false);
        notes->setHtml(content.releaseNotes);
        connect(notes, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
            if (isWebAddress(url))
                Workspace::openUrl(url);
        });

        auto *skip = new QPushButton(QStringLiteral("Skip This Version"), this);
        skip->setObjectName(QStringLiteral("skipButton"));
        auto *later = new QPushButton(QStringLiteral("Remind Me Later"), this);
        later->setObjectName(QStringLiteral("laterButton"));
        auto *install = new QPushButton(QStringLiteral("Download Update"), this);
        install->setObjectName(QStringLiteral("installButton"));
        // Pressing Enter picks the download unless another button has the focus.
        install->setDefault(true);
        connect(skip, &QPushButton::clicked, this, [this] { close(UpdateAlertChoice::skipVersion); });
        connect(later, &QPushButton::clicked, this, [this] { close(UpdateAlertChoice::remindLater); });
        connect(install, &QPushButton::clicked, this, [this] { close(UpdateAlertChoice::install); });

        auto *buttons = new QHBoxLayout;
        buttons->addWidget(skip);
        // The stretch pushes the skip button to the left, apart from the two on the right.
        buttons->addStretch(1);
        buttons->addWidget(later);
        buttons->addWidget(install);

        auto *column = new QVBoxLayout;
        column->addWidget(title);
        column->addWidget(info);
        column->addSpacing(6);
        column->addWidget(notesTitle);
        // The notes alone have a stretch factor in this column, so they take the extra height when
        // the dialog grows.
        column->addWidget(notes, 1);
        column->addLayout(buttons);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->addWidget(icon);
        row->addLayout(column, 1);
    }

private:
    // Hides QWidget::close() inside this class and serves only the three buttons. Escape and the
    // title bar do not come through here.
    void close(UpdateAlertChoice choice)
    {
        if (m_choice)
            *m_choice = choice;
        // Every button accepts, so the dialog's result code does not tell the answers apart; the
        // stored choice does.
        accept();
    }
    UpdateAlertChoice *m_choice;
};
} // namespace

QString messageText(const UpdateAlertContent &content)
{
    return QStringLiteral("A new version of %1 is available!").arg(content.applicationName);
}

QString informativeText(const UpdateAlertContent &content)
{
    // The three-argument form of arg() fills all places in one pass, so a "%1" inside a name or
    // version is not itself replaced.
    return QStringLiteral("%1 %2 is now available\u2014you have %3. Would you like to open its download page now?")
        .arg(content.applicationName, content.newVersion, content.runningVersion);
}

UpdateAlertChoice runModal(const UpdateAlertContent &content)
{
    // An installed responder answers in place of the dialog, which is then not created at all.
    if (responder())
        return responder()(content);
    // Closed with Escape or the title bar: asked again later.
    UpdateAlertChoice choice = UpdateAlertChoice::remindLater;
    UpdateAlertDialog dialog(content, &choice);
    dialog.exec();
    return choice;
}

void setResponder(std::function<UpdateAlertChoice(const UpdateAlertContent &)> replacement)
{
    responder() = std::move(replacement);
}

// The caller owns the dialog and can destroy it through the QObject pointer, whose destructor is
// virtual. Unlike runModal(), no default answer is written, so the caller should initialise the
// choice.
std::unique_ptr<QObject> makeDialog(const UpdateAlertContent &content, UpdateAlertChoice *choice)
{
    return std::make_unique<UpdateAlertDialog>(content, choice);
}

} // namespace UpdateAlert

// --- the updater ---------------------------------------------------------------------

SoftwareUpdater::SoftwareUpdater(HttpSession &session, UserDefaults &defaults, Host host)
    : SoftwareUpdater(session, defaults, std::move(host), Schedule{})
{
}

// Keeps references to the session and the defaults, so both must outlive the updater. Nothing is
// scheduled until startUpdater().
SoftwareUpdater::SoftwareUpdater(HttpSession &session, UserDefaults &defaults, Host host, Schedule schedule)
    : m_session(session), m_defaults(defaults), m_host(std::move(host)), m_schedule(schedule)
{
}

SoftwareUpdater::~SoftwareUpdater()
{
    *m_alive = false;
    // The timers and the request have callbacks that capture this updater, so they are stopped
    // here. Each pointer can be null: the repeating timer exists only after the first check has
    // fired, and the request only while one is out.
    if (m_firstCheck)
        m_firstCheck->invalidate();
    if (m_timer)
        m_timer->invalidate();
    if (m_request)
        m_request->cancel();
}

SoftwareUpdater &SoftwareUpdater::shared()
{
    // Declared before the updater, so it is destroyed after it; the updater's destructor may still
    // cancel a request.
    static HttpSession session;
    const Bundle &bundle = Bundle::main();
    static SoftwareUpdater updater(session, UserDefaults::standard(),
                                   Host{bundle.name(), bundle.shortVersion(), bundle.buildVersion()});
    return updater;
}

void SoftwareUpdater::startUpdater()
{
    if (isStarted())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // A one-shot timer runs the first check and then arms the repeating one. With the default
    // schedule the checks fall about 60 s after the start, then at 86460 s, and so on every 86400
    // s.
    m_firstCheck = Timer::scheduled(m_schedule.firstCheckDelay, false, [this, alive](Timer &) {
        if (!alive.lock())
            return;
        checkForUpdatesInBackground();
        m_timer = Timer::scheduled(m_schedule.checkInterval, true, [this, alive](Timer &) {
            if (alive.lock())
                checkForUpdatesInBackground();
        });
    });
}

bool SoftwareUpdater::isStarted() const
{
    // The first timer's pointer is kept after it fires, so this stays true and a second
    // startUpdater() arms nothing.
    return m_firstCheck != nullptr;
}

void SoftwareUpdater::checkForUpdates()
{
    check(true);
}

void SoftwareUpdater::checkForUpdatesInBackground()
{
    check(false);
}

void SoftwareUpdater::check(bool userInitiated)
{
    if (!m_delegate)
        return;
    if (m_inProgress) {
        // A manual request during a running check is reported to the delegate without an alert; an
        // automatic one is dropped silently.
        if (userInitiated)
            m_delegate->didAbortWithError(Error{kErrorDomain, int(SoftwareUpdateError::checkInProgress),
                                                QStringLiteral("An update check is already in progress."), {}});
        return;
    }
    const QUrl url(m_delegate->feedURLString());
    // Refused before the in-progress flag is set, so this early return has nothing to undo.
    if (!isAcceptableFeed(url)) {
        abort(SoftwareUpdateError::appcastError, QStringLiteral("The update feed address is not valid."),
              userInitiated);
        return;
    }
    m_inProgress = true;
    const std::weak_ptr<bool> alive = m_alive;
    m_request = m_session.request(HttpRequest(HttpMethod::Get, url), [this, alive,
                                                                      userInitiated](const HttpDataResponse &response) {
        // The updater owns the token, so the lock fails once it has been destroyed. This test must
        // come before any use of a member.
        if (!alive.lock())
            return;
        m_request.reset();
        // The check lasts until its alert is answered, so a timer that fires
        // while the alert is open starts no second one.
        struct EndOfCheck {
            // The flag is a reference into the updater, which may be destroyed while the alert
            // runs its event loop, so the token is tested before writing. Being a destructor, it
            // also covers the early return on a failed response.
            std::weak_ptr<bool> alive;
            bool &inProgress;
            ~EndOfCheck()
            {
                if (alive.lock())
                    inProgress = false;
            }
        } endOfCheck{alive, m_inProgress};
        if (!response.isSuccess()) {
            abort(SoftwareUpdateError::appcastError,
                  QStringLiteral("An error occurred in retrieving update information. Please try again later."),
                  userInitiated);
            return;
        }
        finish(response.data, userInitiated);
    });
}

void SoftwareUpdater::finish(const QByteArray &data, bool userInitiated)
{
    auto read = Appcast::read(data);
    if (!read) {
        abort(SoftwareUpdateError::appcastParseError,
              QStringLiteral("An error occurred while reading the update information: ") + read.error().description,
              userInitiated);
        return;
    }
    Appcast appcast = std::move(read).value();
    // Called before the selection because the delegate may change the list; the loop below judges
    // what it leaves.
    m_delegate->didFinishLoadingAppcast(appcast);

    const std::unique_ptr<VersionComparison> given = m_delegate->versionComparator();
    const NumericComparison numeric;
    // Both candidates live until this method returns, so the reference stays valid throughout the
    // selection.
    const VersionComparison &comparison = given ? *given : static_cast<const VersionComparison &>(numeric);
    using Order = VersionComparison::Order;
    const QString skipped = m_defaults.string(kSkippedVersionKey).value_or(QString());
    const AppcastItem *best = nullptr;
    for (const AppcastItem &item : appcast.items) {
        // Only items strictly newer than the running build count, and a later item must beat the
        // best so far. With build 100 and items 120, 130, 130, the first 130 wins and its
        // duplicate is passed over.
        if (comparison.compareVersion(m_host.version, item.versionString()) != Order::ascending)
            continue;
        if (best && comparison.compareVersion(best->versionString(), item.versionString()) != Order::ascending)
            continue;
        best = &item;
    }
    // A skipped release is offered again only when the user asks.
    if (best && !userInitiated && !skipped.isEmpty() &&
        comparison.compareVersion(best->versionString(), skipped) != Order::descending)
        best = nullptr;
    // Reached when nothing is newer and also when the skip rule cleared the result. With 130
    // skipped, an automatic check ignores 130 but offers 131. The best item is the newest, so if
    // it is not beyond the skipped version, no other candidate is.
    if (!best) {
        m_delegate->didNotFindUpdate();
        if (userInitiated)
            showAlert(QStringLiteral("You\u2019re up to date!"),
                      QStringLiteral("%1 %2 is currently the newest version available.")
                          .arg(m_host.name, m_host.shortVersion),
                      false);
        return;
    }
    const AppcastItem item = *best;
    m_delegate->didFindValidUpdate(item);
    offer(item);
}

void SoftwareUpdater::offer(const AppcastItem &item)
{
    if (!m_delegate)
        return;
    m_delegate->willShowModalAlert();
    // The alert shows the short and display versions, while finish() compared the build versions,
    // so the two texts shown need not reflect the comparison.
    const UpdateAlertChoice choice =
        UpdateAlert::runModal({m_host.name, m_host.shortVersion, item.displayVersionString(), item.itemDescription()});
    // The modal alert runs an event loop in which the delegate can be cleared, so it is tested
    // again before use.
    if (!m_delegate)
        return;
    switch (choice) {
    case UpdateAlertChoice::remindLater:
        return;
    case UpdateAlertChoice::skipVersion:
        // Stores the version text that finish() compares, not the display version. Skipping a
        // later release replaces the earlier entry, and remindLater stores nothing, so the next
        // check offers the release again.
        m_defaults.setString(kSkippedVersionKey, item.versionString());
        m_defaults.synchronize();
        m_delegate->userDidSkipThisVersion(item);
        return;
    case UpdateAlertChoice::install:
        break;
    }
    m_delegate->willInstallUpdate(item);
    // The release's page where there is one, else the archive's address.
    QUrl page(item.infoURL());
    if (!isWebAddress(page))
        page = QUrl(item.fileURL());
    // An address that is not a web address is not passed on for opening; it counts as a failure,
    // just like an open that returns false.
    if (!isWebAddress(page) || !Workspace::openUrl(page))
        m_delegate->failedToDownloadUpdate(item, Error{kErrorDomain, int(SoftwareUpdateError::downloadError),
                                                       QStringLiteral("The download page could not be opened."),
                                                       {}});
}

void SoftwareUpdater::abort(SoftwareUpdateError code, const QString &description, bool userInitiated)
{
    // The delegate hears of the failure whether or not the user asked; the alert follows only for
    // a manual check.
    m_delegate->didAbortWithError(Error{kErrorDomain, int(code), description, {}});
    if (userInitiated)
        showAlert(QStringLiteral("Update Error!"), description, true);
}

void SoftwareUpdater::showAlert(const QString &message, const QString &informative, bool critical)
{
    // The delegate may have been cleared during the callback that came just before, in abort() or
    // finish(); then no alert is shown.
    if (!m_delegate)
        return;
    m_delegate->willShowModalAlert();
    Alert alert;
    alert.style = critical ? Alert::Style::critical : Alert::Style::informational;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    Alerts::runModal(alert);
}

} // namespace vtt
