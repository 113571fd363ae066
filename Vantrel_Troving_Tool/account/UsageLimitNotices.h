#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "foundation/NavigationAction.h"
#include "foundation/TrovNavigationState.h"
#include "foundation/VantrelApiError.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

namespace vtt {

// The notices the main window's navigation bar shows in place of its
// content when the service reports a usage limit. They show texts only;
// each button tells the delegate, which raises the matching navigation
// request. Main thread only.

class RateLimitWarningViewControllerDelegate {
public:
    virtual ~RateLimitWarningViewControllerDelegate() = default;
    virtual void rateLimitWarningDidSelectTerms() = 0;
    virtual void rateLimitWarningDidSelectContactUs() = 0;
};

class MaxPaywallViewControllerDelegate {
public:
    virtual ~MaxPaywallViewControllerDelegate() = default;
    virtual void maxPaywallDidSelectUpgrade() = 0;
    virtual void maxPaywallDidSelectProExtraUsage() = 0;
    virtual void maxPaywallDidSelectOrgExtraUsage() = 0;
    virtual void maxPaywallDidSelectInviteFriends() = 0;
};

// Too many requests in a period of time: the service's message, the terms
// and a way to contact the maker.
class RateLimitWarningViewController final : public ViewController {
    Q_OBJECT
public:
    explicit RateLimitWarningViewController(QObject *parent = nullptr) : ViewController(parent) {}

    // Held weakly when it is a QObject.
    void setDelegate(RateLimitWarningViewControllerDelegate *delegate) { m_delegate.set(delegate); }

    QLabel *messageLabel() const { return m_messageLabel; }
    QLabel *label1() const { return m_label1; }
    QLabel *label2() const { return m_label2; }
    TitledButton *termsButton() const { return m_termsButton; }
    TitledButton *contactUsButton() const { return m_contactUsButton; }

    void onTerms();
    void onCaontactUs();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<RateLimitWarningViewControllerDelegate> m_delegate;
    QPointer<QLabel> m_messageLabel, m_label1, m_label2;
    QPointer<TitledButton> m_termsButton, m_contactUsButton;
};

// The account's allowance is used up; the texts and the one button follow
// the limit the service reported (the plan, Pro, or the organisation's).
class MaxPaywallViewControllerNonAppstore final : public ViewController {
    Q_OBJECT
public:
    explicit MaxPaywallViewControllerNonAppstore(QObject *parent = nullptr) : ViewController(parent) {}

    // Set before the view loads; only its type is read.
    std::optional<VantrelApiError> error;
    void setDelegate(MaxPaywallViewControllerDelegate *delegate) { m_delegate.set(delegate); }

    QLabel *label() const { return m_label; }
    QLabel *topDescription() const { return m_topDescription; }
    QLabel *bottomDescription() const { return m_bottomDescription; }
    RoundedColoredButton *actionButton() const { return m_actionButton; }

    // The error type as it is at the moment of the click decides.
    void onAction();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<MaxPaywallViewControllerDelegate> m_delegate;
    QPointer<QLabel> m_label, m_topDescription, m_bottomDescription;
    QPointer<RoundedColoredButton> m_actionButton;
};

// The allowance is used up, with an invitation to bring friends for more.
class MaxPaywallViewControllerAppstore final : public ViewController {
    Q_OBJECT
public:
    explicit MaxPaywallViewControllerAppstore(QObject *parent = nullptr) : ViewController(parent) {}

    void setDelegate(MaxPaywallViewControllerDelegate *delegate) { m_delegate.set(delegate); }

    QLabel *label() const { return m_label; }
    QLabel *topDescription() const { return m_topDescription; }
    TitledButton *inviteFriendsButton() const { return m_inviteFriendsButton; }

    void onInviteFriends();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<MaxPaywallViewControllerDelegate> m_delegate;
    QPointer<QLabel> m_label, m_topDescription;
    QPointer<TitledButton> m_inviteFriendsButton;
};

// Both delegates as the navigation bar answers them: each choice becomes
// its navigation request (terms, feedback, upgrade, Pro or organisation
// extra usage, invite friends), handed to the completion when there is one.
class UsageLimitNoticeActions final : public QObject,
                                      public RateLimitWarningViewControllerDelegate,
                                      public MaxPaywallViewControllerDelegate {
    Q_OBJECT
public:
    explicit UsageLimitNoticeActions(QObject *parent = nullptr) : QObject(parent) {}

    std::function<void(const NavigationAction &)> actionCompletion;

    void rateLimitWarningDidSelectTerms() override { raise(NavigationAction::Case::openTerms); }
    void rateLimitWarningDidSelectContactUs() override { raise(NavigationAction::Case::openFeedback); }
    void maxPaywallDidSelectUpgrade() override { raise(NavigationAction::Case::upgradeAccount); }
    void maxPaywallDidSelectProExtraUsage() override { raise(NavigationAction::Case::enableProExtraUsage); }
    void maxPaywallDidSelectOrgExtraUsage() override { raise(NavigationAction::Case::enableOrgExtraUsage); }
    void maxPaywallDidSelectInviteFriends() override { raise(NavigationAction::Case::inviteFriends); }

private:
    void raise(NavigationAction::Case kind)
    {
        if (actionCompletion)
            actionCompletion(NavigationAction::plain(kind));
    }
};

namespace UsageLimitNotices {

inline constexpr const char *storyboardName = "Supplementary";
inline constexpr const char *rateLimitIdentifier = "RateLimitViewController";
inline constexpr const char *maxPaywallNonAppstoreIdentifier = "MaxPaywallViewControllerNonAppstore";
inline constexpr const char *maxPaywallAppstoreIdentifier = "MaxPaywallViewControllerAppstore";

// Registers the three notices in the storyboard "Supplementary".
void registerScenes();

// The notice of a usage-limit state, made from its scene and set up as the
// navigation bar sets it up (the delegate; the rate-limit notice shows the
// error's message, "Unknown error" without one; the item-limit notice gets
// the error before its view loads). None for any other state, or while the
// scenes are not registered.
std::unique_ptr<ViewController> makeNotice(const TrovNavigationState &state,
                                           RateLimitWarningViewControllerDelegate *rateLimitDelegate,
                                           MaxPaywallViewControllerDelegate *maxPaywallDelegate);

} // namespace UsageLimitNotices

} // namespace vtt
