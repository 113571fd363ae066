/*
 * Builds and decorates the widgets that the result tabs have in common, as free functions that
 * keep no state between calls. A tab makes its own content widgets and buttons first, then hands
 * them to makeTabFrame, which stacks them in a new root and returns pointers to the parts the tab
 * fills later. One of those parts, the formats host, is an empty widget of the kind
 * embedFormatsList can put a list into. Ownership follows Qt's parent tree, except for the frame's
 * root, which is created without a parent and is the caller's to place or delete.
 */
#include "result/tabs/ResultTabSupport.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

#include "foundation/Color.h"
#include "foundation/LatexDelimiters.h"
#include "platform/Images.h"
#include "rendering/DataFormatsViewController.h"
#include "result/tabs/ResultTabViews.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt::ResultTabSupport {

TrovOutputFormatV2 defaultFormat(TrovOutputFormatV2::FormatType type)
{
    return TrovOutputFormatV2(type, LatexDelimiters(), QString());
}

// Any type not named here gives false, so a new enum value counts as copyable until it is added to
// this line.
bool isExportOnly(TrovOutputFormatV2::FormatType type)
{
    using Type = TrovOutputFormatV2::FormatType;
    return type == Type::docxMSWord || type == Type::xlsx || type == Type::csv;
}

// Only the icon is set here. The title is left to the caller and takes its colour for each state
// from the style sheet below.
QPushButton *makeImageButton(const QString &imageName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Images::named(imageName));
    button->setIconSize(QSize(16, 16));
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    // Title red 70, green 70, blue 71; pressed titles in blue 0, 111, 219.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(70,70,71); border: none; padding: 2px 6px; text-align: left; }"
        "QPushButton:hover:enabled { color: rgb(58,181,255); }"
        "QPushButton:pressed { color: rgb(0,111,219); }"
        "QPushButton:disabled { color: rgba(70,70,71,110); }"));
    return button;
}

// The badge starts hidden and without text; the caller supplies the text and shows it. The corner
// radius of 8 is half the fixed height of 16, which makes the ends full half circles, so change
// the two together.
QLabel *makeCopiedBadge(QWidget *parent)
{
    auto *badge = new QLabel(parent);
    badge->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    badge->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgb(0,147,255); border-radius: 8px; padding: 1px 8px; }"));
    badge->setFixedHeight(16);
    badge->hide();
    return badge;
}

// The widgets passed in become children of the frame through the layouts, whatever parent they had
// before, and are deleted with it.
TabFrame makeTabFrame(const QList<QWidget *> &above, const QList<QWidget *> &buttons)
{
    TabFrame frame;
    frame.root = new LayerView();
    frame.root->setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(frame.root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *widget : above)
        column->addWidget(widget);

    auto *separator = new LayerView(frame.root);
    separator->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    separator->setFixedHeight(1);
    column->addWidget(separator);

    auto *row = new QWidget(frame.root);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 4, 10, 4);
    rowLayout->setSpacing(6);
    for (QWidget *widget : buttons)
        rowLayout->addWidget(widget);
    // The stretch takes the spare width, which keeps the copy buttons at the left and pushes the
    // caption and the bar to the right end.
    rowLayout->addStretch(1);
    frame.confidenceCaption = new QLabel(row);
    frame.confidenceCaption->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    setTextColor(frame.confidenceCaption, ColorPalette::vantrelDark2());
    rowLayout->addWidget(frame.confidenceCaption);
    frame.confidence = new QProgressBar(row);
    // The bar moves in whole steps of a tenth, so a confidence expressed as a fraction must be
    // scaled first. A value of 7 fills about 56 of the 80 pixels.
    frame.confidence->setRange(0, 10);
    frame.confidence->setTextVisible(false);
    frame.confidence->setFixedSize(80, 8);
    frame.confidence->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgba(125,130,156,40); border: none; border-radius: 4px; }"
        "QProgressBar::chunk { background: rgb(0,147,255); border-radius: 4px; }"));
    rowLayout->addWidget(frame.confidence);
    column->addWidget(row);

    auto *formats = new LayerView(frame.root);
    formats->setBackgroundColor(QColor::fromRgbF(125 / 255.0, 130 / 255.0, 156 / 255.0, 0.05));
    auto *formatsLayout = new QVBoxLayout(formats);
    formatsLayout->setContentsMargins(10, 6, 10, 6);
    frame.formatsHost = new FormatsListHost(formats);
    formatsLayout->addWidget(frame.formatsHost);
    // Takes the height the host does not use, so a short list stays at the top of the tinted area.
    formatsLayout->addStretch();
    // This is the one part of the column with a stretch factor, so extra window height goes to the
    // formats area first.
    column->addWidget(formats, 1);

    // The cover belongs to no layout, so whoever shows it must also give it the root's size. It is
    // created last, which stacks it above its siblings.
    frame.cover = new LayerView(frame.root);
    frame.cover->setBackgroundColor(Qt::white);
    frame.cover->hide();
    return frame;
}

void animateClick(QWidget *view)
{
    if (!view)
        return;
    // A widget holds one graphics effect at a time, so an opacity effect already in place is
    // reused rather than replaced.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    auto *group = new QSequentialAnimationGroup(view);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(200);
    fade->setStartValue(1.0);
    fade->setEndValue(0.6);
    auto *back = new QPropertyAnimation(effect, "opacity", group);
    back->setDuration(100);
    back->setStartValue(0.6);
    back->setEndValue(1.0);
    group->addAnimation(fade);
    group->addAnimation(back);
    // Clearing the effect deletes it, since the widget owns it, and the widget paints directly
    // again. Passing the view as context drops the connection if the view dies first.
    QObject::connect(group, &QAbstractAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// The host must not have a layout yet, because Qt refuses a second one. The same list pointer is
// returned for convenience; only the list's view moves into the host, and the list object keeps
// the owner it had.
DataFormatsViewController *embedFormatsList(DataFormatsViewController *list, QWidget *host,
                                            FormatsControllerDelegate *delegate,
                                            const std::shared_ptr<FormatsContentController> &content)
{
    list->setDelegate(delegate);
    list->setupContentController(content);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list->view());
    // The list lies on the tab's tinted area: no frame, no background of its own.
    QList<QAbstractScrollArea *> areas = list->view()->findChildren<QAbstractScrollArea *>();
    // findChildren looks only at descendants, so the list's own view is added when it is a scroll
    // area itself.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(list->view()))
        areas.prepend(area);
    for (QAbstractScrollArea *area : areas) {
        area->setFrameShape(QFrame::NoFrame);
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, Qt::transparent);
        palette.setColor(QPalette::Base, Qt::transparent);
        area->setPalette(palette);
        area->viewport()->setPalette(palette);
        area->viewport()->setAutoFillBackground(false);
        // QScrollArea turns on background filling for the widget it is given, which would hide the
        // tint even with a transparent viewport.
        if (auto *scroll = qobject_cast<QScrollArea *>(area); scroll && scroll->widget())
            scroll->widget()->setAutoFillBackground(false);
    }
    return list;
}

} // namespace vtt::ResultTabSupport
