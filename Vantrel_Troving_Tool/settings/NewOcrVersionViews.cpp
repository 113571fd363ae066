/*
 * Builds two announcement widgets in their constructors, a white notice with an OK button and a
 * blue clickable strip. Both go away through the shared detach helper, which hides the view at
 * once and defers any deletion, so a handler still running on the view can finish. The strip also
 * has two optional callbacks, each checked before the call because an empty std::function throws.
 * Both widgets accept presses and releases themselves, so clicks do not pass through to the parent
 * view.
 */
#include "settings/NewOcrVersionViews.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "platform/Appearance.h"
#include "platform/Images.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

// Hides the view and hands it back to whoever owns it; without a parent it
// is deleted on the next turn of the event loop.
void detach(QWidget *view)
{
    view->hide();
    // With a parent, the view is taken out of it and deleteLater frees it once the event loop runs
    // again. Without one it is only hidden and stays with whoever holds it.
    if (view->parentWidget()) {
        view->setParent(nullptr);
        view->deleteLater();
    }
}

} // namespace

QColor newOcrVersionBannerBlue()
{
    return QColor::fromRgbF(0.0f, 147.0f / 255.0f, 1.0f, 1.0f);
}

// --- the notice ----------------------------------------------------------------------

NewOcrVersionInfoView::NewOcrVersionInfoView(QWidget *parent) : LayerView(parent)
{
    setObjectName(QStringLiteral("NewOcrVersionInfoView"));
    m_contentView = new QWidget(this);
    auto *title = makeLabel(QStringLiteral("OCR 2.0 is here"), 16, Qt::black, m_contentView);
    title->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 16));
    auto *text = makeLabel(QStringLiteral("Your captures are now recognised by the new recognition version: "
                                          "better tables, handwriting and chemistry."),
                           13, QColor(85, 85, 85), m_contentView);
    auto *ok = new RoundedColoredButton(m_contentView);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setText(QStringLiteral("OK"));
    ok->bgColor = newOcrVersionBannerBlue();
    ok->foreColor = Qt::white;
    ok->cornerRadius = 4;
    ok->setFixedSize(96, 32);
    ok->setCursor(Qt::PointingHandCursor);
    ok->applyAppearance();
    m_okButton = ok;
    connect(ok, &QPushButton::clicked, this, &NewOcrVersionInfoView::onClose);

    auto *content = new QVBoxLayout(m_contentView);
    content->setContentsMargins(24, 20, 24, 20);
    content->setSpacing(10);
    content->addWidget(title);
    content->addWidget(text);
    content->addWidget(ok, 0, Qt::AlignHCenter);
    auto *pinned = new QVBoxLayout(this);
    pinned->setContentsMargins(0, 0, 0, 0);
    pinned->addWidget(m_contentView);

    Appearance::applyAqua(this);
    setBackgroundColor(Qt::white);
}

void NewOcrVersionInfoView::onClose()
{
    detach(this);
}

void NewOcrVersionInfoView::mousePressEvent(QMouseEvent *event)
{
    // QWidget's own handler would ignore the press and Qt would then offer it to the parent;
    // accepting it ends it here.
    event->accept();
}

void NewOcrVersionInfoView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// --- the banner ----------------------------------------------------------------------

NewOcrVersionBannerView::NewOcrVersionBannerView(const QRect &frame, QWidget *parent)
    : LayerView(parent), m_label(new QLabel(this)), m_closeButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("NewOcrVersionBannerView"));
    setGeometry(frame);
    Appearance::applyAqua(this);
    setBackgroundColor(newOcrVersionBannerBlue());
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_label->setObjectName(QStringLiteral("label"));
    QFont font = systemFont(12);
    m_label->setFont(font);
    m_label->setTextFormat(Qt::RichText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Presses on the text fall through to the banner, whose mousePressEvent handles them; the
    // underlined words are plain markup, not a link of their own.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Cuts the link text off the end, so kMessage must end with kLink: 51 characters less 24
    // leaves the first 27, up to and including the space after the exclamation mark.
    const QString lead = kMessage.left(kMessage.size() - kLink.size());
    m_label->setText(QStringLiteral("<span style=\"color:#ffffff;\">") + lead.toHtmlEscaped() +
                     QStringLiteral("<u>") + kLink.toHtmlEscaped() + QStringLiteral("</u></span>"));
    m_label->setStyleSheet(QStringLiteral("background: transparent;"));

    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setIcon(Images::named(QStringLiteral("close_confirmation")));
    m_closeButton->setIconSize(QSize(20, 20));
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QPushButton::clicked, this, &NewOcrVersionBannerView::onClose);

    // The label centred, the close button 20 points inside the trailing edge.
    auto *row = new QHBoxLayout(this);
    // The 40 on the left balances the 20 margin plus the 20 wide button on the right, so the label
    // is centred but for the layout's spacing.
    row->setContentsMargins(40, 0, 20, 0);
    row->addWidget(m_label, 1, Qt::AlignCenter);
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
}

NewOcrVersionBannerView::~NewOcrVersionBannerView()
{
    AppLogger::log(QStringLiteral("deinit NewOcrVersionBannerView"), AppLogger::LIFECYCLE);
}

void NewOcrVersionBannerView::onClose()
{
    removeFromSuperview();
    // The banner still exists here, as detach at most schedules its deletion, so the member can be
    // read after the removal.
    if (closeCompletion)
        closeCompletion();
}

void NewOcrVersionBannerView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Runs on the press, not the release, while the banner is still in its parent. A press on the
    // close button goes to that button and does not get here.
    if (tryItCompletion)
        tryItCompletion();
    removeFromSuperview();
}

void NewOcrVersionBannerView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void NewOcrVersionBannerView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void NewOcrVersionBannerView::removeFromSuperview()
{
    detach(this);
}

} // namespace vtt
