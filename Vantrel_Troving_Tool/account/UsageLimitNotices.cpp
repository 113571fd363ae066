/*
 * Builds the notices for reached usage limits and turns their button clicks into delegate calls.
 * registerScenes puts a factory for each notice into a storyboard, and makeNotice later picks one
 * by the navigation state, so registration has to come first. Each controller creates its widgets
 * in loadView with the shared helpers and styles them in viewDidLoad. The item-limit notice takes
 * its texts and its click action from one lookup on the reported error, which keeps the two in
 * step.
 */
#include "account/UsageLimitNotices.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/Bundle.h"
#include "platform/Storyboard.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

const QColor kNoticeAccent(0x00, 0x93, 0xFF);
const QColor kAlternate(Qt::lightGray);
const QColor kNoticeText(0x1F, 0x24, 0x3A);
const QColor kSecondaryText(0x5C, 0x61, 0x78);
constexpr int kNoticeWidth = 420;

// The application bundle's default string table.
QString localized(const QString &key)
{
    return Bundle::main().localizedString(key);
}

// Returns a parentless widget, so the caller takes it over. Its layout is a QVBoxLayout, and the
// loadView methods rely on that when they static_cast view->layout(); changing the layout class
// here would break those casts.
QWidget *noticeView(const char *name)
{
    auto *view = new QWidget;
    view->setObjectName(QString::fromLatin1(name));
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // white set below would not show once the view sits inside another widget.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    view->setMinimumWidth(kNoticeWidth);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(14);
    return view;
}

// The label becomes a child of the view but is not yet placed; the caller adds it to the layout at
// the position it wants.
QLabel *noticeLabel(QWidget *view, const char *name, const QString &text, const QColor &color)
{
    auto *label = new QLabel(text, view);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A link-like button: the title in the accent colour, light grey while it
// is pressed.
TitledButton *linkButton(QWidget *view, const char *name, const QString &title)
{
    auto *button = new TitledButton(title, view);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void styleLinkButton(TitledButton *button, double points)
{
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    applyTitleAttributes(button, kNoticeAccent, Qt::AlignCenter);
    applyAlternateTitleAttributes(button, kAlternate, Qt::AlignCenter);
}

// Ties a limit's string-key ending to the delegate method its button calls, so that both come from
// the same case. The suffixes are string literals, so copies of the struct can keep the pointer.
struct LimitTexts {
    const char *suffix;
    void (MaxPaywallViewControllerDelegate::*action)();
};

// The item-limit notice's texts and action for the reported limit.
std::optional<LimitTexts> limitTexts(const std::optional<VantrelApiError> &error)
{
    // No error and an error of another type give the same empty result: viewDidLoad then keeps the
    // default texts and onAction calls nothing.
    if (!error)
        return std::nullopt;
    using Type = VantrelApiError::ErrorType;
    switch (error->type) {
    case Type::trovMaxLimit: return LimitTexts{"trov_max_limit", &MaxPaywallViewControllerDelegate::maxPaywallDidSelectUpgrade};
    case Type::trovProMaxLimit:
        return LimitTexts{"trov_pro_max_limit", &MaxPaywallViewControllerDelegate::maxPaywallDidSelectProExtraUsage};
    case Type::trovOrgMaxLimit:
        return LimitTexts{"trov_org_max_limit", &MaxPaywallViewControllerDelegate::maxPaywallDidSelectOrgExtraUsage};
    default: return std::nullopt;
    }
}

// Joins the pieces with dots: the part "description.first" and the suffix "trov_max_limit" give
// "maxpaywall.nonappstore.description.first.trov_max_limit". A new limit therefore needs four
// table entries: label, description.first, description.second and button.
QString paywallKey(const char *part, const char *suffix)
{
    return QStringLiteral("maxpaywall.nonappstore.") + QString::fromLatin1(part) + QLatin1Char('.')
           + QString::fromLatin1(suffix);
}

} // namespace

// --- rate limit -------------------------------------------------------------------

QWidget *RateLimitWarningViewController::loadView()
{
    QWidget *view = noticeView("RateLimitWarningView");
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    // Left empty here because the text depends on the reported error; makeNotice sets it once the
    // view exists.
    m_messageLabel = noticeLabel(view, "messageLabel", QString(), kNoticeText);
    m_label1 = noticeLabel(view, "label1", localized(QStringLiteral("ratelimit.labels.first")), kSecondaryText);
    m_termsButton = linkButton(view, "termsButton", QStringLiteral("Terms and Conditions"));
    m_label2 = noticeLabel(view, "label2", localized(QStringLiteral("ratelimit.labels.second")), kSecondaryText);
    m_contactUsButton = linkButton(view, "contactUsButton", QStringLiteral("contact us!"));
    layout->addStretch(1);
    layout->addWidget(m_messageLabel);
    // Comes on top of the layout's own spacing of 14, so the gap below the message is 20 while the
    // other rows stay 14 apart.
    layout->addSpacing(6);
    layout->addWidget(m_label1);
    layout->addWidget(m_termsButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_label2);
    layout->addWidget(m_contactUsButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    QObject::connect(m_termsButton, &QPushButton::clicked, this, [this] { onTerms(); });
    QObject::connect(m_contactUsButton, &QPushButton::clicked, this, [this] { onCaontactUs(); });
    return view;
}

void RateLimitWarningViewController::viewDidLoad()
{
    m_messageLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 22));
    const QFont regular = namedFont(QStringLiteral("IBMPlexSans-Regular"), 14);
    // data() turns the QPointer members into plain pointers for the list; they are set because
    // loadView has already run.
    for (QLabel *label : {m_label1.data(), m_label2.data()})
        label->setFont(regular);
    styleLinkButton(m_termsButton, 14);
    styleLinkButton(m_contactUsButton, 14);
}

// Without a delegate the click is dropped.
void RateLimitWarningViewController::onTerms()
{
    if (auto *delegate = m_delegate.get())
        delegate->rateLimitWarningDidSelectTerms();
}

void RateLimitWarningViewController::onCaontactUs()
{
    if (auto *delegate = m_delegate.get())
        delegate->rateLimitWarningDidSelectContactUs();
}

// --- item limit ---------------------------------------------------------------------

QWidget *MaxPaywallViewControllerNonAppstore::loadView()
{
    QWidget *view = noticeView("MaxPaywallNonAppstoreView");
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    // The scene's own texts, kept for a limit it does not know.
    m_label = noticeLabel(view, "label", localized(QStringLiteral("maxpaywall.nonappstore.label.default")), kNoticeText);
    m_topDescription = noticeLabel(view, "topDescription",
                                   localized(QStringLiteral("maxpaywall.nonappstore.description.first.default")),
                                   kSecondaryText);
    m_bottomDescription = noticeLabel(view, "bottomDescription",
                                      localized(QStringLiteral("maxpaywall.nonappstore.description.second.default")),
                                      kSecondaryText);
    m_actionButton = new RoundedColoredButton(view);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setText(localized(QStringLiteral("maxpaywall.nonappstore.button.default")));
    m_actionButton->setMinimumSize(240, 48);
    layout->addStretch(1);
    layout->addWidget(m_label);
    layout->addWidget(m_topDescription);
    layout->addWidget(m_bottomDescription);
    layout->addSpacing(10);
    layout->addWidget(m_actionButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    QObject::connect(m_actionButton, &QPushButton::clicked, this, [this] { onAction(); });
    return view;
}

// Reads error once, while the view loads. Setting error afterwards no longer changes the texts,
// though onAction would follow the new value.
void MaxPaywallViewControllerNonAppstore::viewDidLoad()
{
    m_label->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 29));
    const QFont description = namedFont(QStringLiteral("IBMPlexSans-Regular"), 17);
    m_topDescription->setFont(description);
    m_bottomDescription->setFont(description);
    m_actionButton->cornerRadius = 8;
    m_actionButton->bgColor = kNoticeAccent;
    m_actionButton->foreColor = Qt::white;
    m_actionButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 20));
    // Replaces all four default texts together, or none of them, so a notice does not mix default
    // keys with those of a limit.
    if (const auto texts = limitTexts(error)) {
        m_label->setText(localized(paywallKey("label", texts->suffix)));
        m_topDescription->setText(localized(paywallKey("description.first", texts->suffix)));
        m_bottomDescription->setText(localized(paywallKey("description.second", texts->suffix)));
        m_actionButton->setText(localized(paywallKey("button", texts->suffix)));
    }
    // Has to follow both setFont and setText, since it measures the final title in the final font.
    // A title 150 pixels wide gives 198, so the minimum stays 240; one of 230 gives 278, which
    // leaves 48 pixels beyond the text.
    m_actionButton->setMinimumWidth(
        std::max(240, m_actionButton->fontMetrics().horizontalAdvance(m_actionButton->text()) + 48));
}

// Looks the limit up again instead of storing the action at load time. An error that is unset or
// has no entry in limitTexts makes the click do nothing, even with a delegate in place.
void MaxPaywallViewControllerNonAppstore::onAction()
{
    const auto texts = limitTexts(error);
    MaxPaywallViewControllerDelegate *delegate = m_delegate.get();
    if (texts && delegate)
        (delegate->*(texts->action))();
}

// --- invite friends -------------------------------------------------------------------

QWidget *MaxPaywallViewControllerAppstore::loadView()
{
    QWidget *view = noticeView("MaxPaywallAppstoreView");
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    m_label = noticeLabel(view, "label", localized(QStringLiteral("maxpaywall.appstore.labels.title")), kNoticeText);
    m_topDescription = noticeLabel(view, "topDescription",
                                   localized(QStringLiteral("maxpaywall.appstore.labels.description")), kSecondaryText);
    m_inviteFriendsButton = linkButton(view, "inviteFriendsButton",
                                       localized(QStringLiteral("maxpaywall.appstore.labels.invite")));
    layout->addStretch(1);
    layout->addWidget(m_label);
    layout->addWidget(m_topDescription);
    layout->addWidget(m_inviteFriendsButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    QObject::connect(m_inviteFriendsButton, &QPushButton::clicked, this, [this] { onInviteFriends(); });
    return view;
}

// Nothing here depends on an error: unlike the item-limit notice, this one keeps the texts
// loadView gave it.
void MaxPaywallViewControllerAppstore::viewDidLoad()
{
    m_label->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 29));
    m_topDescription->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 17));
    styleLinkButton(m_inviteFriendsButton, 16);
}

void MaxPaywallViewControllerAppstore::onInviteFriends()
{
    if (auto *delegate = m_delegate.get())
        delegate->maxPaywallDidSelectInviteFriends();
}

// --- scenes -------------------------------------------------------------------------------

namespace UsageLimitNotices {

// Each factory makes a new controller whenever it is called, so notices share no widgets or
// delegates. The identifiers are the constants makeNotice looks up, which keeps registration and
// lookup matched.
void registerScenes()
{
    Storyboard &board = Storyboard::registry(QString::fromLatin1(storyboardName));
    board.registerScene(QString::fromLatin1(rateLimitIdentifier),
                        [] { return std::make_unique<RateLimitWarningViewController>(); });
    board.registerScene(QString::fromLatin1(maxPaywallNonAppstoreIdentifier),
                        [] { return std::make_unique<MaxPaywallViewControllerNonAppstore>(); });
    board.registerScene(QString::fromLatin1(maxPaywallAppstoreIdentifier),
                        [] { return std::make_unique<MaxPaywallViewControllerAppstore>(); });
}

// The caller owns the returned notice. The two kinds are set up in different orders: the
// rate-limit notice needs its view before its text can be set, while the item-limit notice needs
// its error before its view loads.
std::unique_ptr<ViewController> makeNotice(const TrovNavigationState &state,
                                           RateLimitWarningViewControllerDelegate *rateLimitDelegate,
                                           MaxPaywallViewControllerDelegate *maxPaywallDelegate)
{
    Storyboard *board = Storyboard::named(QString::fromLatin1(storyboardName));
    if (!board)
        return nullptr;
    switch (state.kind()) {
    case TrovNavigationState::Case::rateLimitWarning: {
        auto notice = board->instantiateAs<RateLimitWarningViewController>(QString::fromLatin1(rateLimitIdentifier));
        if (!notice)
            return nullptr;
        notice->setDelegate(rateLimitDelegate);
        // Forces the view to load. Until loadView has run, messageLabel() returns null and the
        // setText below would have no label to work on.
        notice->view();
        // A missing error and an error without a message both end up as "Unknown error". A message
        // that is present but empty is shown as it is, since value_or only replaces an absent one.
        const std::optional<QString> message = state.error() ? state.error()->message : std::nullopt;
        notice->messageLabel()->setText(message.value_or(QStringLiteral("Unknown error")));
        return notice;
    }
    case TrovNavigationState::Case::maxLimitPaywall: {
        auto notice = board->instantiateAs<MaxPaywallViewControllerNonAppstore>(
            QString::fromLatin1(maxPaywallNonAppstoreIdentifier));
        if (!notice)
            return nullptr;
        // Must be set before anything asks for the view, because viewDidLoad chooses the texts
        // from it. This branch does not call view() itself, so loading is left to the caller.
        notice->error = state.error();
        notice->setDelegate(maxPaywallDelegate);
        return notice;
    }
    default: return nullptr;
    }
}

} // namespace UsageLimitNotices

} // namespace vtt
