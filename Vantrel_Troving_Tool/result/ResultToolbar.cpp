/*
 * Builds the widgets of the result window's toolbar and bottom bar and stores them in the members
 * of `ResultToolbarViews`; it also holds the button classes they use and a helper that recolours
 * icons. `buildToolbar` and `buildBottomBar` each create their bar as a child of the given host,
 * and the order in which widgets are added is their order from left to right. Neither puts its bar
 * into a layout of the host, so the caller has to place it. Apart from a few fixed texts and
 * accessible names, the widgets come without content: icons, most texts and click handlers are not
 * set here.
 */
#include "result/ResultToolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "platform/Images.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

void ClickCountingButton::mousePressEvent(QMouseEvent *event)
{
    m_clickCount = 1;
    QPushButton::mousePressEvent(event);
}

void ClickCountingButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click: the release that follows clicks
    // the button again, with this count.
    m_clickCount = 2;
    QPushButton::mouseDoubleClickEvent(event);
}

LayerButton::LayerButton(QWidget *parent) : ClickCountingButton(parent)
{
    setFlat(true);
}

void LayerButton::setBackgroundColor(const QColor &color)
{
    // An unchanged colour returns early, so repeated calls cause no needless repaint.
    if (m_background == color)
        return;
    m_background = color;
    update();
}

void LayerButton::paintEvent(QPaintEvent *)
{
    // The base class is not called, so the button draws just its fill and its icon: no text, frame
    // or style sheet background appears.
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    const QSize size = iconSize();
    // Half of the spare space goes on each side. In a 28 by 28 button with a 16 by 16 icon the
    // offset is (28 - 16) / 2 = 6 both ways.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

namespace {

template <typename Button = ClickCountingButton>
Button *iconButton(QWidget *parent, const char *objectName, int side = 28)
{
    // The type defaults to `ClickCountingButton`; the history groups pass `LayerButton` to get a
    // background colour that can be changed.
    auto *button = new Button(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

LayerView *line(QWidget *parent, const char *objectName, QSize size)
{
    auto *view = new LayerView(parent);
    view->setObjectName(QString::fromLatin1(objectName));
    // A zero leaves that direction free. QSize(1, 20) gives a fixed upright line, while QSize(0,
    // 1) fixes only the height, so the line can be as wide as its place.
    if (size.width() > 0)
        view->setFixedWidth(size.width());
    if (size.height() > 0)
        view->setFixedHeight(size.height());
    return view;
}

// One bordered history group: two buttons with a separator between them.
LayerView *historyGroup(QWidget *parent, const char *name, LayerButton *&first, LayerView *&separator,
                        LayerButton *&second, const char *firstName, const char *secondName)
{
    auto *group = new LayerView(parent);
    group->setObjectName(QString::fromLatin1(name));
    // The width is the exact sum of the parts, 28 + 1 + 28 = 57, with no margins or spacing.
    // Changing a button's side or the separator means changing this number too.
    group->setFixedSize(57, 28);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    first = iconButton<LayerButton>(group, firstName);
    // This replaces the 20 point icon size that `iconButton` has just set.
    first->setIconSize(QSize(16, 16));
    separator = line(group, "", QSize(1, 28));
    second = iconButton<LayerButton>(group, secondName);
    second->setIconSize(QSize(16, 16));
    row->addWidget(first);
    row->addWidget(separator);
    row->addWidget(second);
    return group;
}

} // namespace

void ResultToolbarViews::buildToolbar(QWidget *host)
{
    toolbar = new QWidget(host);
    toolbar->setObjectName(QStringLiteral("resultToolbar"));
    toolbar->setFixedHeight(48);
    auto *row = new QHBoxLayout(toolbar);
    // The bar is 48 high with margins of 10 above and below, which leaves exactly the 28 points of
    // an icon button.
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);

    attachWindowButton = iconButton(toolbar, "attachWindowButton");
    backButton = iconButton(toolbar, "backButton");
    row->addWidget(attachWindowButton);
    row->addWidget(backButton);

    LayerButton *first = nullptr;
    LayerButton *second = nullptr;
    LayerView *separator = nullptr;
    leftButtonsContainer = historyGroup(toolbar, "leftButtonsContainer", first, separator, second,
                                        "historyRewindBackButton", "historyBackButton");
    // The same three locals serve both groups, so they have to be copied into the members before
    // the second `historyGroup` call overwrites them.
    historyRewindBackButton = first;
    leftButtonsSeparatorView = separator;
    historyBackButton = second;
    historyLabel = new QLabel(QStringLiteral("1/1"), toolbar);
    historyLabel->setObjectName(QStringLiteral("historyLabel"));
    historyLabel->setAlignment(Qt::AlignCenter);
    // A minimum width keeps the right group from moving while the text is short; a longer text
    // still widens the label.
    historyLabel->setMinimumWidth(56);
    rightButtonsContainer = historyGroup(toolbar, "rightButtonsContainer", first, separator, second,
                                         "historyForwardButton", "historyRewindForwardButton");
    historyForwardButton = first;
    rightButtonsSeparatorView = separator;
    historyRewindForwardButton = second;
    row->addWidget(leftButtonsContainer);
    row->addWidget(historyLabel);
    row->addWidget(rightButtonsContainer);

    newTrovsNotificationView = new LayerView(toolbar);
    newTrovsNotificationView->setObjectName(QStringLiteral("newTrovsNotificationView"));
    // Only the height is fixed; the width follows the label inside plus 8 points on either side.
    newTrovsNotificationView->setFixedHeight(22);
    auto *bannerRow = new QHBoxLayout(newTrovsNotificationView);
    bannerRow->setContentsMargins(8, 0, 8, 0);
    newTrovsLabel = new QLabel(newTrovsNotificationView);
    newTrovsLabel->setObjectName(QStringLiteral("newTrovsLabel"));
    newTrovsLabel->setStyleSheet(QStringLiteral("color: white;"));
    bannerRow->addWidget(newTrovsLabel);
    row->addWidget(newTrovsNotificationView);

    openOriginalImageButton = new TitledButton(toolbar);
    openOriginalImageButton->setObjectName(QStringLiteral("openOriginalImageButton"));
    openOriginalImageButton->setFlat(true);
    openOriginalImageButton->setCursor(Qt::PointingHandCursor);
    openOriginalImageButton->setIconSize(QSize(20, 20));
    row->addWidget(openOriginalImageButton);
    // The stretch takes up the spare width and pushes the buttons added after it to the right
    // edge.
    row->addStretch(1);

    takeScreenshotButton = iconButton(toolbar, "takeScreenshotButton");
    uploadImageButton = iconButton(toolbar, "uploadImageButton");
    editorButton = iconButton(toolbar, "editorButton");
    canvasButton = iconButton(toolbar, "canvasButton");
    divider = line(toolbar, "divider", QSize(1, 20));
    listButton = iconButton(toolbar, "listButton");
    pdfConversionButton = iconButton(toolbar, "pdfConversionButton");
    openTrovWebButton = iconButton(toolbar, "openTrovWebButton");
    deleteButton = iconButton(toolbar, "deleteButton");
    settingsButton = iconButton(toolbar, "settingsButton");
    // A braced list in a range-based for needs one element type, and these members have different
    // ones, hence the casts to the common base. The order in the list is the order on screen.
    for (QWidget *widget : {static_cast<QWidget *>(takeScreenshotButton), static_cast<QWidget *>(uploadImageButton),
                            static_cast<QWidget *>(editorButton), static_cast<QWidget *>(canvasButton),
                            static_cast<QWidget *>(divider), static_cast<QWidget *>(listButton),
                            static_cast<QWidget *>(pdfConversionButton), static_cast<QWidget *>(openTrovWebButton),
                            static_cast<QWidget *>(deleteButton), static_cast<QWidget *>(settingsButton)})
        row->addWidget(widget);

    // The separator is a child of the host, not of the toolbar, and is not part of the row.
    separatorView = line(host, "separatorView", QSize(0, 1));
}

void ResultToolbarViews::buildBottomBar(QWidget *host)
{
    bottomBar = new QWidget(host);
    bottomBar->setObjectName(QStringLiteral("resultBottomBar"));
    bottomBar->setFixedHeight(40);
    auto *row = new QHBoxLayout(bottomBar);
    // The uneven margins leave 40 - 4 - 8 = 28 points, the height of the thumbs box.
    row->setContentsMargins(16, 4, 16, 8);
    row->setSpacing(8);

    ocrFeedbackControlsView = new QWidget(bottomBar);
    ocrFeedbackControlsView->setObjectName(QStringLiteral("ocrFeedbackControlsView"));
    auto *feedbackRow = new QHBoxLayout(ocrFeedbackControlsView);
    feedbackRow->setContentsMargins(0, 0, 0, 0);
    feedbackRow->setSpacing(6);
    // The thumbs share a box, so the cover lies exactly over both.
    auto *thumbs = new QWidget(ocrFeedbackControlsView);
    thumbs->setObjectName(QStringLiteral("ocrFeedbackThumbs"));
    thumbs->setFixedSize(60, 28);
    ocrFeedbackThumbsUpButton = iconButton(thumbs, "ocrFeedbackThumbsUpButton");
    ocrFeedbackThumbsDownButton = iconButton(thumbs, "ocrFeedbackThumbsDownButton");
    // The thumbs have no tooltip; screen readers name them by what they show.
    ocrFeedbackThumbsUpButton->setAccessibleName(QStringLiteral("Thumbs Up"));
    ocrFeedbackThumbsDownButton->setAccessibleName(QStringLiteral("Thumbs Down"));
    // The box has no layout, so the positions are set by hand: the first button covers 0 to 28, a
    // gap of 4 follows, and the second covers 32 to 60, the full width of the box.
    ocrFeedbackThumbsUpButton->move(0, 0);
    ocrFeedbackThumbsDownButton->move(32, 0);
    ocrFeedbackNonInteractiveCover = new QWidget(thumbs);
    ocrFeedbackNonInteractiveCover->setObjectName(QStringLiteral("ocrFeedbackNonInteractiveCover"));
    // The box already has its fixed size here, so its rectangle is the final 60 by 28. Without a
    // layout the cover would not follow a later change of that size.
    ocrFeedbackNonInteractiveCover->setGeometry(thumbs->rect());
    // The cover must lie above both buttons. While it is visible it receives the mouse in their
    // place, and what it ignores goes up to the box, not to the buttons beside it.
    ocrFeedbackNonInteractiveCover->raise();
    feedbackRow->addWidget(thumbs);
    ocrFeedbackTellUsWhyButton = new ClickCountingButton(ocrFeedbackControlsView);
    ocrFeedbackTellUsWhyButton->setObjectName(QStringLiteral("ocrFeedbackTellUsWhyButton"));
    ocrFeedbackTellUsWhyButton->setFlat(true);
    ocrFeedbackTellUsWhyButton->setCursor(Qt::PointingHandCursor);
    ocrFeedbackTellUsWhyButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: #0093FF; text-decoration: underline; }"));
    feedbackRow->addWidget(ocrFeedbackTellUsWhyButton);
    row->addWidget(ocrFeedbackControlsView);
    // The spare width goes between the two groups, so the feedback controls stay at the left and
    // the upgrade view at the right.
    row->addStretch(1);

    upgradeProView = new LayerView(bottomBar);
    upgradeProView->setObjectName(QStringLiteral("upgradeProView"));
    auto *upgradeRow = new QHBoxLayout(upgradeProView);
    upgradeRow->setContentsMargins(0, 0, 0, 0);
    upgradeRow->setSpacing(8);
    remainingTrovsLabel = new QLabel(upgradeProView);
    remainingTrovsLabel->setObjectName(QStringLiteral("remainingTrovsLabel"));
    remainingTrovsLabel->setStyleSheet(QStringLiteral("color: #7D829C;"));
    upgradeProButton = new FocusRingButton(upgradeProView);
    upgradeProButton->setObjectName(QStringLiteral("upgradeProButton"));
    upgradeProButton->setCursor(Qt::PointingHandCursor);
    upgradeProButton->setFixedHeight(22);
    upgradeRow->addWidget(remainingTrovsLabel);
    upgradeRow->addWidget(upgradeProButton);
    row->addWidget(upgradeProView);
}

QIcon tintedImage(const QString &imageName, const QColor &color, const QSize &size)
{
    // An image without an icon, or one that yields no pixmap at this size, gives an empty icon, so
    // a caller can test the result with `isNull`.
    const QIcon source = Images::named(imageName);
    if (source.isNull())
        return QIcon();
    QPixmap image = source.pixmap(size);
    if (image.isNull())
        return QIcon();
    QPixmap tinted(image.size());
    // The pixmap's size is in device pixels. For a 20 by 20 request at ratio 2 it is 40 by 40, and
    // taking over the ratio lets the painter work in 20 by 20 units, so the fill below covers the
    // whole image.
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, image);
    // This mode paints only where the image already has pixels and keeps their transparency. With
    // an opaque colour, a half-transparent edge pixel becomes that colour at half opacity, and
    // empty areas stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), size), color);
    // Painting is ended before the icon takes its copy, so the pixmap is no longer in use by the
    // painter.
    painter.end();
    return QIcon(tinted);
}

} // namespace vtt
