/*
 * Builds a row of icon buttons from the items list and reports clicks to the delegate as the
 * matching entry. Each appearance rebuilds the row, and clicks and hovers are then resolved by
 * position: the nth button in the layout stands for the nth item. That holds only while items is
 * unchanged since the last reloadButtons, so call it after changing the list. Hover travels by
 * name instead, from the tracking area's user info back to an entry and its icon. A small
 * always-on-top window class closes the code.
 */
#include "result/ImageMenuViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/Images.h"
#include "ui/ButtonImages.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

struct EntryImages {
    const char *normal;
    const char *pressed;
    const char *hover;
};

// Gives no value for unknown, so callers must test the result before using the names.
std::optional<EntryImages> imagesOf(ImageMenuViewTrackingItem item)
{
    switch (item) {
    case ImageMenuViewTrackingItem::copy: return EntryImages{"copy_normal", "copy_pressed", "copy_hover"};
    case ImageMenuViewTrackingItem::open: return EntryImages{"open_normal", "open_pressed", "open_hover"};
    case ImageMenuViewTrackingItem::unknown: break;
    }
    return std::nullopt;
}

QIcon image(const char *name)
{
    return name ? Images::named(QString::fromLatin1(name)) : QIcon();
}

} // namespace

ImageMenuViewController::ImageMenuViewController(QObject *parent) : ViewController(parent) {}

// Inverse of trackingName; the two string pairs must stay in step or hover stops finding its
// button. Any other name, including an empty one, yields unknown.
ImageMenuViewTrackingItem ImageMenuViewController::itemForTrackingName(const QString &name)
{
    if (name == QLatin1String("copyButtonName"))
        return ImageMenuViewTrackingItem::copy;
    if (name == QLatin1String("openButtonName"))
        return ImageMenuViewTrackingItem::open;
    return ImageMenuViewTrackingItem::unknown;
}

QString ImageMenuViewController::trackingName(ImageMenuViewTrackingItem item)
{
    switch (item) {
    case ImageMenuViewTrackingItem::copy: return QStringLiteral("copyButtonName");
    case ImageMenuViewTrackingItem::open: return QStringLiteral("openButtonName");
    case ImageMenuViewTrackingItem::unknown: break;
    }
    return QString();
}

QWidget *ImageMenuViewController::loadView()
{
    auto *root = new LayerView;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    m_contentView = new QWidget(root);
    m_row = new QHBoxLayout(m_contentView);
    column->addWidget(m_contentView, 0, Qt::AlignCenter);
    return root;
}

void ImageMenuViewController::viewDidLoad()
{
    // The cast relies on loadView returning a LayerView as the root.
    static_cast<LayerView *>(view())->setBackgroundColor(Qt::white);
}

void ImageMenuViewController::viewWillAppear()
{
    reloadButtons();
}

QList<TitledButton *> ImageMenuViewController::arrangedButtons() const
{
    QList<TitledButton *> buttons;
    // Before loadView has made the row there are no buttons to list.
    if (!m_row)
        return buttons;
    // The stretches between buttons are layout items without a widget, so the cast skips them. For
    // two buttons the layout holds three items, yet the list has indexes 0 and 1, matching items.
    for (int i = 0; i < m_row->count(); ++i)
        if (auto *button = qobject_cast<TitledButton *>(m_row->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

void ImageMenuViewController::reloadButtons()
{
    // Called for its side effect: the view must be loaded, since m_row is used right below.
    view();
    // takeAt hands over the layout item but not its widget, which still belongs to m_contentView,
    // so both are deleted. For a stretch the widget is null and that delete does nothing.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Equal spacing between the buttons, each centred vertically.
    m_row->setContentsMargins(insetLeft, insetTop, insetRight, insetBottom);
    m_row->setSpacing(0);
    m_row->setAlignment(Qt::AlignVCenter);
    for (int i = 0; i < items.size(); ++i) {
        const ImageMenuViewTrackingItem item = items.at(i);
        const std::optional<EntryImages> images = imagesOf(item);
        auto *button = new TitledButton(m_contentView);
        button->setFlat(true);
        button->setFixedSize(buttonSize);
        button->setIconSize(QSize(20, 20));
        // An unknown entry still gets a button, without icons, so that positions keep matching
        // items.
        if (images) {
            button->setIcon(image(images->normal));
            button->setAlternateIcon(image(images->pressed));
        }
        connect(button, &QPushButton::clicked, this, [this, button] { onActionWithSender(button); });
        addTrackingArea(button, buttonTrackingUserInfo(trackingName(item)), this,
                        [this](const QVariantMap &userInfo, bool entered) { hover(userInfo, entered); });
        if (i > 0)
            m_row->addStretch(1);
        m_row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Counts only buttons and side insets; any spacing added to the row must be added here too.
    m_contentWidth = int(items.size()) * buttonSize.width() + insetLeft + insetRight;
    m_contentHeight = rowHeight;
    m_contentView->setFixedSize(m_contentWidth, m_contentHeight);
}

void ImageMenuViewController::onActionWithSender(QObject *sender)
{
    // A null or foreign sender gives -1 and is dropped by the check below.
    const int index = int(arrangedButtons().indexOf(qobject_cast<TitledButton *>(sender)));
    if (index < 0 || index >= items.size() || !sender)
        return;
    if (ImageMenuViewControllerDelegate *d = delegate())
        d->imageMenuDidSelect(items.at(index));
}

void ImageMenuViewController::mouseEntered(const QVariantMap &userInfo)
{
    hover(userInfo, true);
}

void ImageMenuViewController::mouseExited(const QVariantMap &userInfo)
{
    hover(userInfo, false);
}

void ImageMenuViewController::hover(const QVariantMap &userInfo, bool entered)
{
    const std::optional<QString> name = trackedButtonName(userInfo);
    if (!name)
        return;
    const ImageMenuViewTrackingItem item = itemForTrackingName(*name);
    // The first button of that entry answers, whichever of them the pointer is over.
    const int index = int(items.indexOf(item));
    const QList<TitledButton *> buttons = arrangedButtons();
    const std::optional<EntryImages> images = imagesOf(item);
    // Unknown names stop here, as does an index past the buttons when items grew after the last
    // rebuild.
    if (index < 0 || index >= buttons.size() || !images)
        return;
    buttons.at(index)->setIcon(image(entered ? images->hover : images->normal));
}

OCRWindow::OCRWindow(const QRect &contentRect, Qt::WindowFlags styleMask, QWidget *parent)
    : QWidget(parent, styleMask)
{
    // An empty rectangle is not valid and leaves Qt's default geometry.
    if (contentRect.isValid())
        setGeometry(contentRect);
    m_level = popUpMenuWindowLevel;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

} // namespace vtt
