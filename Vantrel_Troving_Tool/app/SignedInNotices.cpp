/*
 * Builds the placeholder that the popover shows for a part without a view of its own: a notice, an
 * optional detail line, a capture button and a menu button. The detail is kept as a string and
 * copied into its label when the view is loaded, so it can be set before or after that. Both
 * buttons look up their target when clicked, so the completion and the menu can also be set or
 * replaced at any time.
 */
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

QString noticeText(const char *key)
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
    // Held through a QPointer and not owned. Once the menu is destroyed the pointer reads null and
    // the menu button does nothing.
    m_menu = menu;
}

void UnavailableViewController::setDetail(const QString &detail)
{
    m_detail = detail;
    // The label exists only after loadView has run. Before that the stored string is enough, as
    // loadView reads it.
    if (m_detailLabel) {
        m_detailLabel->setText(detail);
        m_detailLabel->setVisible(!detail.isEmpty());
    }
}

QString UnavailableViewController::text() const
{
    return noticeText("notice.notAvailableYet.format").arg(m_what);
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
    // A hidden label takes no room in the layout, so an empty detail leaves no gap.
    m_detailLabel->setVisible(!m_detail.isEmpty());
    layout->addWidget(m_detailLabel);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    m_capture = new QPushButton(noticeText("notice.buttons.capture"), view);
    m_capture->setObjectName(QStringLiteral("captureButton"));
    QObject::connect(m_capture, &QPushButton::clicked, this, [this] {
        if (m_completion)
            m_completion(NavigationAction::plain(NavigationAction::Case::takeScreenshot));
    });
    m_menuButton = new QPushButton(noticeText("notice.buttons.menu"), view);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    QObject::connect(m_menuButton, &QPushButton::clicked, this, [this] {
        // Opens at the button's lower left corner: for a button 30 pixels high, the local point
        // (0, 30) turned into screen coordinates. popup returns at once and does not wait for a
        // choice.
        if (m_menu)
            m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    buttons->addWidget(m_capture);
    buttons->addStretch(1);
    buttons->addWidget(m_menuButton);
    layout->addLayout(buttons);
    return view;
}

} // namespace vtt
