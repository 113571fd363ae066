#include "app/SignedInNotices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Bundle.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

QString localized(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

QLabel *wrappedLabel(QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// --- the view of a part not built yet -------------------------------------------

UnavailableViewController::UnavailableViewController(QString what, QObject *parent)
    : ViewController(parent), m_what(std::move(what))
{
}

void UnavailableViewController::setMainMenu(QMenu *menu)
{
    m_menu = menu;
}

void UnavailableViewController::setDetail(const QString &detail)
{
    m_detail = detail;
    if (m_detailLabel) {
        m_detailLabel->setText(detail);
        m_detailLabel->setVisible(!detail.isEmpty());
    }
}

QString UnavailableViewController::text() const
{
    return localized("notice.notAvailableYet.format").arg(m_what);
}

QWidget *UnavailableViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("UnavailableView"));
    view->setMinimumSize(360, 160);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);

    m_label = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-Medium"), 14));
    m_label->setText(text());
    layout->addWidget(m_label);
    m_detailLabel = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_detailLabel->setText(m_detail);
    m_detailLabel->setVisible(!m_detail.isEmpty());
    layout->addWidget(m_detailLabel);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    m_capture = new QPushButton(localized("notice.buttons.capture"), view);
    m_capture->setObjectName(QStringLiteral("captureButton"));
    QObject::connect(m_capture, &QPushButton::clicked, this, [this] {
        if (m_completion)
            m_completion(NavigationAction::plain(NavigationAction::Case::takeScreenshot));
    });
    m_menuButton = new QPushButton(localized("notice.buttons.menu"), view);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    QObject::connect(m_menuButton, &QPushButton::clicked, this, [this] {
        if (m_menu)
            m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    buttons->addWidget(m_capture);
    buttons->addStretch(1);
    buttons->addWidget(m_menuButton);
    layout->addLayout(buttons);
    return view;
}

// --- the failure view ------------------------------------------------------------

void FailureNoticeViewController::setFailure(const QString &title, const QString &message,
                                             const std::optional<QString> &informativeText, const QString &actionText)
{
    m_title = title;
    m_message = message;
    m_informativeText = informativeText;
    m_actionText = actionText;
    apply();
}

QString FailureNoticeViewController::text() const
{
    QStringList lines{m_title, m_message};
    if (m_informativeText && !m_informativeText->isEmpty())
        lines << *m_informativeText;
    if (!m_actionText.isEmpty())
        lines << m_actionText;
    return lines.join(QLatin1Char('\n'));
}

QWidget *FailureNoticeViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FailureView"));
    view->setMinimumWidth(340);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 14, 16, 14);
    m_titleLabel = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 15));
    m_messageLabel = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_detailsLabel = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    m_actionLabel = wrappedLabel(view, namedFont(QStringLiteral("IBMPlexSans-Medium"), 12));
    for (QLabel *label : {m_titleLabel.data(), m_messageLabel.data(), m_detailsLabel.data(), m_actionLabel.data()})
        layout->addWidget(label);
    apply();
    return view;
}

void FailureNoticeViewController::apply()
{
    if (!m_titleLabel)
        return;
    m_titleLabel->setText(m_title);
    m_messageLabel->setText(m_message);
    m_detailsLabel->setText(m_informativeText.value_or(QString()));
    m_detailsLabel->setVisible(m_informativeText && !m_informativeText->isEmpty());
    m_actionLabel->setText(m_actionText);
    m_actionLabel->setVisible(!m_actionText.isEmpty());
    if (QWidget *widget = view())
        widget->adjustSize();
}

} // namespace vtt
