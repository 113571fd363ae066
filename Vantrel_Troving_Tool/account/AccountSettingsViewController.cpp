/*
 * Builds the account pane in code and keeps its two checkboxes equal to what the current session
 * holds. loadView creates the widgets, viewDidLoad gives them fonts and texts and starts two
 * observers, and viewWillAppear re-reads the session and asks it to fetch again. A click travels
 * the other way: its handler hands the new value to the session. Values that return with the
 * settings notification are only drawn, not sent again.
 */
#include "account/AccountSettingsViewController.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Workspace.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

// The key is read as Latin-1 and the English text as UTF-8, so only the text may hold characters
// beyond Latin-1.
QString localizedText(const char *key, const char *english)
{
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(english));
}

void setChecked(QCheckBox *checkbox, bool on)
{
    // Silences toggled and the state signals during the change, so drawing a value from the
    // session is not taken for a choice by the user. The blocker restores the earlier state on
    // return.
    const QSignalBlocker blocker(checkbox);
    checkbox->setChecked(on);
}

} // namespace

AccountSettingsViewController::AccountSettingsViewController(QObject *parent) : ViewController(parent) {}

AccountSettingsViewController::~AccountSettingsViewController()
{
    // Both tokens are empty when viewDidLoad never ran, hence the tests before each removal.
    auto &center = NotificationCenter::defaultCenter();
    if (m_settingsObserver)
        center.removeObserver(m_settingsObserver);
    if (m_languageObserver)
        center.removeObserver(m_languageObserver);
}

QWidget *AccountSettingsViewController::loadView()
{
    // Every widget made below is a child of this one and is deleted with it; the QPointer members
    // then read null.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("AccountSettingsViewController"));
    accountSettingsHeadLabel = new QLabel(view);
    feedbackOptionsHeadLabel = new QLabel(view);
    improveVantrelCheckbox = new QCheckBox(view);
    improveVantrelCheckbox->setObjectName(QStringLiteral("improveVantrelCheckbox"));
    showOCRFeedbackModalCheckbox = new QCheckBox(view);
    showOCRFeedbackModalCheckbox->setObjectName(QStringLiteral("showOCRFeedbackModalCheckbox"));
    // A link that continues the sentence the checkbox begins.
    privacyButton = makeTextButton(QString(), 13, QColor(0x00, 0x93, 0xFF), view);
    privacyButton->setObjectName(QStringLiteral("privacyButton"));
    // The checkbox text opens a parenthesis, the link continues it and this label closes it, so
    // the row reads as one sentence ending in "Privacy Policy)" while only the link's words open
    // the policy.
    auto *closing = makeLabel(QStringLiteral(")"), 13, view->palette().color(QPalette::WindowText), view);
    stagingApiLabel = makeLabel(QStringLiteral("Staging service in use"), 13, QColor(0xE0, 0x3A, 0x3E), view);
    stagingApiLabel->setObjectName(QStringLiteral("stagingApiLabel"));

    auto *improve = new QHBoxLayout;
    // With no general spacing, the 4 pixels added by hand stand between sentence and link, and the
    // closing parenthesis touches the link.
    improve->setSpacing(0);
    improve->addWidget(improveVantrelCheckbox);
    improve->addSpacing(4);
    improve->addWidget(privacyButton);
    improve->addWidget(closing);
    improve->addStretch(1);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(accountSettingsHeadLabel);
    layout->addLayout(improve);
    layout->addSpacing(8);
    layout->addWidget(feedbackOptionsHeadLabel);
    layout->addWidget(showOCRFeedbackModalCheckbox);
    layout->addSpacing(8);
    layout->addWidget(stagingApiLabel);
    layout->addStretch(1);

    // clicked comes from the user alone; setChecked does not emit it. With toggled, a value drawn
    // from the session could be sent straight back to it.
    connect(improveVantrelCheckbox, &QCheckBox::clicked, this, &AccountSettingsViewController::onChangeImproveVantrel);
    connect(showOCRFeedbackModalCheckbox, &QCheckBox::clicked, this, &AccountSettingsViewController::onChangeShowOCRModal);
    connect(privacyButton, &QPushButton::clicked, this, &AccountSettingsViewController::onPrivacyPolicy);
    return view;
}

void AccountSettingsViewController::viewDidLoad()
{
    const QFont head = namedFont(QStringLiteral("IBMPlexSans-Medium"), 14);
    accountSettingsHeadLabel->setFont(head);
    feedbackOptionsHeadLabel->setFont(head);
    const QFont regular = namedFont(QStringLiteral("IBMPlexSans-Regular"), 13);
    improveVantrelCheckbox->setFont(regular);
    showOCRFeedbackModalCheckbox->setFont(regular);
    privacyButton->setFont(regular);
    localize();
    // Read once, when the view loads; later appearances leave this label as it is.
    stagingApiLabel->setVisible(ApplicationController::useStagingApi());
    showSessionSettings();

    auto &center = NotificationCenter::defaultCenter();
    // Delivery goes through the main queue, so a notification may arrive after the pane is gone.
    // The QPointer is null by then and the callback does nothing.
    QPointer<AccountSettingsViewController> self(this);
    m_settingsObserver = center.addObserver(
        QString::fromLatin1(UserSession::didChangeUserSettingsNotificationName),
        [self](const Notification &notification) {
            if (self)
                self->didUpdateUserAccountSettings(notification);
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
    m_languageObserver = center.addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void AccountSettingsViewController::viewWillAppear()
{
    // The pane may have been hidden while the account changed.
    showSessionSettings();
    // Measured again at each appearance, because a change of language may have altered the width
    // of the texts.
    m_preferredContentSize = view()->sizeHint();
    // The service's value comes back through the session's notification.
    if (const auto session = UserSession::current())
        session->fetchUserSettings();
}

void AccountSettingsViewController::showSessionSettings()
{
    // Without a session both conditions stop at the null test, so both boxes are shown unchecked.
    const auto session = UserSession::current();
    setChecked(improveVantrelCheckbox, session && session->remoteSettings().isImproveVantrel);
    setChecked(showOCRFeedbackModalCheckbox, session && session->localSettings().isShowOCRFeedbackReport);
}

void AccountSettingsViewController::localize()
{
    // The colon is added here, so the localized entry holds the words alone.
    accountSettingsHeadLabel->setText(localizedText("account_settings", "Account Settings") + QStringLiteral(":"));
    feedbackOptionsHeadLabel->setText(localizedText("feedback_options", "Feedback Options") + QStringLiteral(":"));
    improveVantrelCheckbox->setText(localizedText(
        "placeholder_value", "Vantrel can use my images to improve their OCR technology. (Read the Vantrel"));
    showOCRFeedbackModalCheckbox->setText(localizedText(
        "placeholder_value", "Always show the OCR feedback dialog when I report an incorrect result."));
    privacyButton->setText(localizedText("privacy_policy", "Privacy Policy"));
}

void AccountSettingsViewController::onChangeImproveVantrel()
{
    const auto session = UserSession::current();
    if (!session) {
        // Nothing to change without an account: the box shows that.
        setChecked(improveVantrelCheckbox, false);
        return;
    }
    // The box has already flipped when clicked arrives, so isChecked is the new value.
    session->updateRemoteSettings(improveVantrelCheckbox->isChecked());
}

void AccountSettingsViewController::onChangeShowOCRModal()
{
    const auto session = UserSession::current();
    if (!session) {
        setChecked(showOCRFeedbackModalCheckbox, false);
        return;
    }
    // The local settings are written back as a whole. Starting from a copy of the current ones
    // keeps the other fields unchanged.
    UserSession::LocalSettings local = session->localSettings();
    local.isShowOCRFeedbackReport = showOCRFeedbackModalCheckbox->isChecked();
    session->updateLocalSettings(local);
}

void AccountSettingsViewController::didUpdateUserAccountSettings(const Notification &notification)
{
    // A missing key yields an invalid QVariant whose type matches nothing, so its box stays as it
    // was. One notification may therefore carry either value, both or none.
    const QVariant remote = notification.userInfo.value(QStringLiteral("remote_settings"));
    if (remote.metaType() == QMetaType::fromType<UserSession::RemoteSettings>())
        setChecked(improveVantrelCheckbox, remote.value<UserSession::RemoteSettings>().isImproveVantrel);
    const QVariant local = notification.userInfo.value(QStringLiteral("local_settings"));
    if (local.metaType() == QMetaType::fromType<UserSession::LocalSettings>())
        setChecked(showOCRFeedbackModalCheckbox, local.value<UserSession::LocalSettings>().isShowOCRFeedbackReport);
}

void AccountSettingsViewController::onPrivacyPolicy()
{
    const QUrl address(AppSettings::selectedString(QString::fromLatin1(privacyPolicyURLKey)), QUrl::StrictMode);
    // An entry without a scheme can still parse as a valid relative address, so it takes the
    // second test to reject it. An empty entry already fails the first.
    if (!address.isValid() || address.scheme().isEmpty())
        return;
    Workspace::openUrl(address);
}

} // namespace vtt
