#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

namespace vtt {

// The account pane of the preferences: the signed-in user's two consent
// settings, kept in step with the current session (the session owns both
// values; the pane follows its change notification), a note while the
// staging service is in use, and the privacy policy link.
class AccountSettingsViewController : public ViewController {
    Q_OBJECT
public:
    // The settings-list entry that holds the privacy policy address.
    static constexpr const char *privacyPolicyURLKey = "PrivacyPolicyURL";

    explicit AccountSettingsViewController(QObject *parent = nullptr);
    ~AccountSettingsViewController() override;

    QPointer<QLabel> accountSettingsHeadLabel;
    QPointer<QLabel> feedbackOptionsHeadLabel;
    QPointer<QCheckBox> improveVantrelCheckbox;
    QPointer<QCheckBox> showOCRFeedbackModalCheckbox;
    QPointer<QLabel> stagingApiLabel;
    QPointer<QPushButton> privacyButton;

    // The size the preferences window gives this tab.
    QSize preferredContentSize() const { return m_preferredContentSize; }

    void onChangeImproveVantrel();
    void onChangeShowOCRModal();
    void onPrivacyPolicy();
    void didUpdateUserAccountSettings(const Notification &notification);
    void localize();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void showSessionSettings();

    QSize m_preferredContentSize;
    NotificationCenter::Token m_settingsObserver;
    NotificationCenter::Token m_languageObserver;
};

} // namespace vtt
