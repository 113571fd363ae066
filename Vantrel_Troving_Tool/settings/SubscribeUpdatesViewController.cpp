/*
 * Builds and drives the mailing-list form. An edit of the address decides whether Submit is
 * enabled; submit() locks the form and hands the address to the provider, whose answer comes back
 * through handleSubscribeResult(). That method stores a successful subscription and shows the
 * result alert, and confirming the alert closes the window. The widgets are made in loadView(), so
 * the methods that touch them need the view to exist first.
 */
#include "settings/SubscribeUpdatesViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "settings/SubscriptionProvider.h"

namespace vtt {

namespace {
// The text label's height is measured at 400 - 2 * 20 = 360 pixels, so both values must stay in
// step with the view's fixed width and the layout's margins.
constexpr int kWidth = 400;
constexpr int kMargin = 20;
} // namespace

SubscribeUpdatesViewController::SubscribeUpdatesViewController(SubscriptionProvider *provider, QObject *parent)
    : ViewController(parent), m_provider(provider)
{
}

// A lookup that hands back the key itself counts as a missing text, so the window shows a blank
// instead of a raw key.
QString SubscribeUpdatesViewController::localizedText(const QString &key)
{
    const QString text = Bundle::main().localizedString(key);
    return text == key ? QString() : text;
}

bool SubscribeUpdatesViewController::validateEmail(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}")));
    return pattern.match(text).hasMatch();
}

// The child widgets have the view as parent and are deleted with it; the QPointer members then
// turn null instead of dangling.
QWidget *SubscribeUpdatesViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("SubscribeUpdatesView"));
    view->setFixedWidth(kWidth);
    m_titleLabel = new QLabel(view);
    QFont title = m_titleLabel->font();
    title.setBold(true);
    title.setPixelSize(16);
    m_titleLabel->setFont(title);
    m_textLabel = new QLabel(view);
    m_textLabel->setWordWrap(true);
    m_emailTextField = new QLineEdit(view);
    m_emailTextField->setPlaceholderText(QStringLiteral("name@example.com"));
    m_submitButton = new QPushButton(view);
    m_submitButton->setDefault(true);
    m_spinner = new ProgressIndicator(view);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setControlSize(ProgressIndicator::ControlSize::small);
    // Seen only while it turns; its place stays.
    QSizePolicy keepPlace = m_spinner->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keepPlace);
    m_closeButton = new QPushButton(view);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_spinner);
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_submitButton);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(10);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_emailTextField);
    layout->addLayout(buttons);
    return view;
}

void SubscribeUpdatesViewController::viewDidLoad()
{
    connect(m_emailTextField, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_submitButton->setEnabled(validateEmail(text)); });
    // Return is signalled whatever state the button is in, so the button's enabled state is
    // checked here. This keeps Return from sending an address that a click could not.
    connect(m_emailTextField, &QLineEdit::returnPressed, this, [this] {
        if (m_submitButton->isEnabled())
            submit(m_emailTextField->text());
    });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submit(m_emailTextField->text()); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
}

// Texts are set again on each appearance, so they follow a language change made in between. Submit
// starts disabled, and from then on the textChanged handler decides.
void SubscribeUpdatesViewController::viewWillAppear()
{
    localize();
    m_spinner->stopAnimation();
    m_spinner->hide();
    m_submitButton->setEnabled(false);
}

void SubscribeUpdatesViewController::localize()
{
    const QString title = localizedText(QStringLiteral("subscriptions.update.labels.title"));
    // A view that sits in no window is its own window(), and then there is no title to set.
    if (QWidget *window = view()->window(); window != view())
        window->setWindowTitle(title);
    m_titleLabel->setText(title);
    m_textLabel->setText(localizedText(QStringLiteral("subscriptions.update.labels.info")));
    // Wrapped text: the label is as tall as its lines at the view's width.
    m_textLabel->setMinimumHeight(m_textLabel->heightForWidth(kWidth - 2 * kMargin));
    m_submitButton->setText(localizedText(QStringLiteral("subscriptions.update.buttons.submit.title")));
    m_closeButton->setText(localizedText(QStringLiteral("subscriptions.update.buttons.close.title")));
}

// Does not validate the address itself; the button's state does that for the form, so another
// caller has to check first. The view is asked for before anything else because the widgets used
// below come from loadView().
void SubscribeUpdatesViewController::submit(const QString &address)
{
    (void)view();
    m_spinner->show();
    m_spinner->startAnimation();
    m_emailTextField->setEnabled(false);
    m_submitButton->setEnabled(false);
    SubscriptionProvider &provider = m_provider ? *m_provider : SubscriptionProvider::shared();
    // The answer may come after this controller is destroyed. The guarded pointer is then null and
    // the result is dropped.
    const QPointer<SubscribeUpdatesViewController> self(this);
    provider.subscribe(address, [self, address](bool success) {
        if (self)
            self->handleSubscribeResult(success, address);
    });
}

// The address is stored and synchronized before the flag, so the flag is not set ahead of the
// address it belongs to. A failure leaves the defaults untouched.
void SubscribeUpdatesViewController::handleSubscribeResult(bool success, const QString &address)
{
    AppLogger::log(QStringLiteral("Subscribe result: ") + (success ? QStringLiteral("true") : QStringLiteral("false")),
                   AppLogger::Category{64});
    if (success) {
        UserDefaults &defaults = ApplicationController::userDefaults();
        defaults.setString(QString::fromLatin1(DefaultsKey::userEmailKey), address);
        defaults.synchronize();
        defaults.setBool(QString::fromLatin1(DefaultsKey::subscribeUpdatesKey), true);
        defaults.synchronize();
    }
    showResultAlert(success);
}

void SubscribeUpdatesViewController::showResultAlert(bool success)
{
    Alert alert;
    alert.style = success ? Alert::Style::informational : Alert::Style::critical;
    alert.messageText = localizedText(success ? QStringLiteral("subscriptions.update.messages.success")
                                              : QStringLiteral("subscriptions.update.messages.failure"));
    alert.buttons = {QStringLiteral("Ok")};
    const QPointer<SubscribeUpdatesViewController> self(this);
    // The guard is read after the modal alert returns, because events handled while it is open can
    // destroy this controller. The window closes after a failure as well as after a success.
    if (Alerts::runModal(alert) == 0 && self)
        self->closeWindow();
}

// Without this check, view() would be asked for a view merely to close its window.
void SubscribeUpdatesViewController::closeWindow()
{
    if (!isViewLoaded())
        return;
    if (QWidget *window = view()->window())
        window->close();
}

} // namespace vtt
