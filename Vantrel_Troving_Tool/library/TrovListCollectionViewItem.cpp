/*
 * Draws one cell of the history grid and fills it with images that arrive through callbacks. A
 * cell gets its list type first and then its item through setTrov, which sets texts and slot
 * heights, lays the views out and only then asks the image loader for the origin and the rendered
 * picture. The callbacks hold weak pointers and compare the item again before touching a view; a
 * missing picture normally brings up a retry button that runs the same load again. Cells and image
 * slots take their rounded shapes from one shared cache, so a scroll step mostly copies finished
 * images.
 */
#include "library/TrovListCollectionViewItem.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>
#include <limits>

#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "library/TrovListImages.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

// The text is looked up at each call, so a caller that keeps the result has to ask again after a
// language change, as localize does.
QString itemText(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// These phrases share one key, so the English phrase is the only thing that tells them apart in
// the call.
QString placeholder(const QString &english)
{
    return itemText(VantrelLocalization::placeholderKey, english);
}

// These names travel in the tracking areas' user info and come back in mouseEntered and
// mouseExited; an empty name there means the cell itself.
const QString webButtonName = QStringLiteral("openTrovWebCellButtonName");
const QString removeButtonName = QStringLiteral("removeTrovButtonName");

// Made at the first call and shared by all cells afterwards. A QPixmap needs the running GUI
// application, so this must not be called during static initialisation.
QPixmap templateImage()
{
    static const QPixmap pixmap = Images::named(QStringLiteral("image_template")).pixmap(QSize(48, 48));
    return pixmap;
}

// A borderless button that draws only its icon: cheap to paint, and many
// of them are painted at every scroll step.
class IconButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The base class is not called, so text, frame and focus marks never appear. A 16 px icon in a
    // 20 px button starts at (20 - 16) / 2 = 2 px from each edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QSize size = iconSize();
        icon().paint(&painter, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
};

// The antialiased rounded shapes of the cells (a fill, a border) drawn once
// for each size and colour and then copied: every cell has the same size, and
// stroking a rounded path costs more than the rest of a cell's paint.
struct ShapeKey {
    // Size of the whole image in logical pixels; multiplied by dpr it gives the real pixels.
    QSize size;
    qreal dpr;
    // The rectangle the rounded path follows, usually a little smaller than the image so that the
    // stroke fits inside.
    QRectF shape;
    double radius;
    // An alpha of 0 means that nothing is filled.
    QRgb fill;
    QRgb border;
    // With 0 no border is drawn, and the border colour has no effect on the picture.
    double borderWidth;
    bool operator==(const ShapeKey &) const = default;
};

// The shape's y and height are left out of the hash. Keys that differ only there land in the same
// bucket and are still told apart by the equality operator, so no wrong image is returned.
size_t qHash(const ShapeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.size, key.dpr, key.shape.x(), key.shape.width(), key.radius, key.fill, key.border,
                      key.borderWidth);
}

// The reference points into the cache and may dangle after the next call, which can insert or
// clear. Callers draw it at once and do not keep it.
const QImage &roundedShape(const ShapeKey &key)
{
    // One cache for all cells and image slots, without a lock: calls have to stay on the GUI
    // thread, where widgets paint.
    static QHash<ShapeKey, QImage> shapes;
    if (const auto found = shapes.constFind(key); found != shapes.cend())
        return *found;
    // The whole cache is dropped, not its oldest entry: a 33rd distinct shape leaves only itself,
    // and the others are drawn again when next needed.
    if (shapes.size() >= 32) // sizes and colours come and go with the window
        shapes.clear();
    QImage image(key.size * key.dpr, QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in logical coordinates: a 334 x 298 cell at a ratio of 2 gets
    // 668 x 596 pixels, while the path keeps its numbers.
    image.setDevicePixelRatio(key.dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(key.shape, key.radius, key.radius);
    if (qAlpha(key.fill) > 0)
        painter.fillPath(path, QColor::fromRgba(key.fill));
    if (key.borderWidth > 0) {
        painter.setPen(QPen(QColor::fromRgba(key.border), key.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // The painter has to let go first: copying a QImage that is still being painted on makes a
    // deep copy instead of sharing the pixels with the cache.
    painter.end();
    return *shapes.insert(key, image);
}

} // namespace

// --- relativeDateText ----------------------------------------------------------------

QString relativeDateText(const QDateTime &date, const QDateTime &now)
{
    // An invalid date still yields a number here, so the check below asks for validity separately.
    const double seconds = (now.toMSecsSinceEpoch() - date.toMSecsSinceEpoch()) / 1000.0;
    if (!std::isfinite(seconds) || seconds <= -1.0 || !date.isValid())
        return QString();
    // Truncated toward zero: less than a second ahead reads as now.
    const qint64 age = static_cast<qint64>(std::trunc(seconds));
    if (age < 0)
        return QString();
    // Gives count, space, phrase, in that order in every language; the steps with a fixed phrase
    // do not use it.
    auto counted = [](qint64 count, const QString &phrase) {
        return QString::number(count) + u' ' + placeholder(phrase);
    };
    // The limits are tested in rising order, and each unit has its own phrase for a count of one,
    // so a counted phrase starts at 2. An age of 5400 s reads "1 hour ago", and 7200 s gives 7200
    // / 3600 = 2, "2 hours ago".
    if (age < 60)
        return placeholder(QStringLiteral("a moment ago"));
    if (age < 120)
        return placeholder(QStringLiteral("1 min ago"));
    if (age < 3600)
        return counted(age / 60, QStringLiteral("mins ago"));
    if (age < 7200)
        return placeholder(QStringLiteral("1 hour ago"));
    if (age < 86400)
        return counted(age / 3600, QStringLiteral("hours ago"));
    if (age < 172800)
        return placeholder(QStringLiteral("1 day ago"));
    if (age < 604800)
        return counted(age / 86400, QStringLiteral("days ago"));
    if (age < 1209600)
        return placeholder(QStringLiteral("Last week"));
    // Weeks run up to 30 days: 29 days are 2505600 s, and 2505600 / 604800 truncates to 4, "4
    // weeks ago".
    if (age < 2592000)
        return counted(age / 604800, QStringLiteral("weeks ago"));
    if (age < 5184000)
        return placeholder(QStringLiteral("Last month"));
    // A month counts as 30 days and there is no step for years: 400 days are 34560000 s, which
    // gives "13 months ago".
    return counted(age / 2592000, QStringLiteral("months ago"));
}

// --- ListImageView ---------------------------------------------------------------------

ListImageView::ListImageView(QWidget *parent) : QWidget(parent)
{
    // Rounded corners and a transparent background leave pixels unpainted, so Qt has to draw what
    // lies beneath first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Image and icon exclude each other, so setting one drops the other. The scaled copy belongs to
// the former image and must go too; a null image leaves only background and border.
void ListImageView::setImage(const QImage &image)
{
    m_image = image;
    m_icon = QPixmap();
    m_scaled = QImage();
    update();
}

void ListImageView::setIcon(const QPixmap &pixmap)
{
    m_image = QImage();
    m_icon = pixmap;
    m_scaled = QImage();
    update();
}

// Returns early on an empty slot, so clearing a cell that shows nothing costs no repaint.
void ListImageView::clear()
{
    if (m_image.isNull() && m_icon.isNull())
        return;
    m_image = QImage();
    m_icon = QPixmap();
    m_scaled = QImage();
    update();
}

void ListImageView::setScalesProportionally(bool scales)
{
    if (m_scales == scales)
        return;
    m_scales = scales;
    m_scaled = QImage();
    update();
}

// The width also insets the background and the clip in paintEvent, so a border changes the area
// left for the image.
void ListImageView::setBorder(const QColor &color, double width, double radius)
{
    m_border = color;
    m_borderWidth = width;
    m_radius = radius;
    update();
}

// The scaled copy was made for the old size; the next paint makes a new one if it needs it.
void ListImageView::resizeEvent(QResizeEvent *)
{
    m_scaled = QImage();
}

void ListImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half the border width is taken off each side to keep it
    // inside the widget: a 1 px border insets by 0.5.
    const QRectF area = QRectF(rect()).adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2,
                                                -m_borderWidth / 2);
    const ShapeKey underlay{size(), devicePixelRatioF(), area, m_radius, m_background.rgba(), 0, 0};
    if (m_background.alpha() > 0)
        painter.drawImage(QPoint(0, 0), roundedShape(underlay));
    // The clip must end before the border is drawn, or it would cut off the stroke's outer half;
    // restore removes it.
    painter.save();
    // A path clip costs a rasterised path at every paint: only where the
    // corners are round.
    QPainterPath shape;
    if (m_radius > 0) {
        shape.addRoundedRect(area, m_radius, m_radius);
        painter.setClipPath(shape);
    } else {
        painter.setClipRect(area);
    }
    if (!m_icon.isNull()) {
        const QSize size = m_icon.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_icon);
    } else if (!m_image.isNull()) {
        if (m_scales) {
            // The image is fitted whole into the slot and centred. In a 322 x 131 slot an image of
            // 644 x 100 becomes 322 x 50 and starts at y = (131 - 50) / 2 = 40.
            const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatio);
            const QPoint at((width() - target.width()) / 2, (height() - target.height()) / 2);
            if (target == m_image.size()) {
                painter.drawImage(at, m_image);
            } else {
                // Scaling waits until a paint needs it, and the copy is reused while its size
                // still matches the target.
                if (m_scaled.size() != target)
                    m_scaled = scaledToFit(m_image, size());
                painter.drawImage(at, m_scaled);
            }
        } else {
            // Unscaled images keep their logical size; one larger than the slot gets a negative
            // offset and is cropped evenly by the clip.
            const QSize natural = m_image.deviceIndependentSize().toSize();
            painter.drawImage(QRect(QPoint((width() - natural.width()) / 2, (height() - natural.height()) / 2), natural),
                              m_image);
        }
    }
    painter.restore();
    // Drawn last, so the border lies over the edges of the image.
    if (m_borderWidth > 0)
        painter.drawImage(QPoint(0, 0),
                          roundedShape({size(), devicePixelRatioF(), area, m_radius, 0, m_border.rgba(), m_borderWidth}));
}

// --- ConfidenceLevelIndicator ---------------------------------------------------------

ConfidenceLevelIndicator::ConfidenceLevelIndicator(QWidget *parent) : QWidget(parent) {}

// Stored as given; values outside 0 to 10 are limited only when painting, so value() can return
// them.
void ConfidenceLevelIndicator::setValue(double value)
{
    m_value = value;
    update();
}

void ConfidenceLevelIndicator::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

void ConfidenceLevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QPainterPath clip;
    clip.addRoundedRect(track, 3, 3);
    painter.setClipPath(clip);
    painter.fillRect(track, ColorPalette::vantrelListScreenshotBorder());
    // A value of 8.5 fills 0.85 of the track, 30.6 px of a 36 px bar. The clip above rounds the
    // bar's outer ends, while the inner edge of the fill stays straight.
    const double fraction = std::clamp(m_value / 10.0, 0.0, 1.0);
    painter.fillRect(QRectF(track.x(), track.y(), track.width() * fraction, track.height()), m_fill);
}

// --- TrovListCollectionViewItem ----------------------------------------------------------

TrovListCollectionViewItem::TrovListCollectionViewItem(std::shared_ptr<TrovListImageLoading> images, QWidget *parent)
    : CollectionViewItem(parent), m_images(images ? std::move(images) : sharedTrovListImages())
{
    // Sized for two stacked slots: 5 + 131 + 2 + 131 = 269 px, with the bottom row starting at 298
    // - 25 = 273.
    resize(cellWidth, 298);
    // Later siblings lie above earlier ones, so the spinners and retry buttons are created after
    // the image views they cover.
    m_imagesContainer = new QWidget(this);
    m_originImageView = new ListImageView(m_imagesContainer);
    m_renderedImageView = new ListImageView(m_imagesContainer);
    m_originSpin = new ProgressIndicator(m_imagesContainer);
    m_renderingSpin = new ProgressIndicator(m_imagesContainer);
    for (ProgressIndicator *spin : {m_originSpin, m_renderingSpin}) {
        spin->setStyle(ProgressIndicator::Style::spinning);
        spin->setControlSize(ProgressIndicator::ControlSize::small);
        spin->hide();
    }
    m_retryOriginButton = new QPushButton(m_imagesContainer);
    m_retryRenderingButton = new QPushButton(m_imagesContainer);
    m_confidenceLevelIndicator = new ConfidenceLevelIndicator(this);
    m_dateLabel = new QLabel(this);
    m_openTrovWebButton = new IconButton(this);
    m_removeButton = new IconButton(this);
    for (QPushButton *button : {m_openTrovWebButton, m_removeButton}) {
        button->setIconSize(QSize(16, 16));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
    }
    for (QPushButton *button : {m_retryOriginButton, m_retryRenderingButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
        button->setStyleSheet(QStringLiteral("QPushButton{border:1px solid #E8E8EE;border-radius:4px;"
                                             "background:white;color:#0093FF;padding:2px 10px;}"));
    }
    connect(m_retryOriginButton, &QPushButton::clicked, this, [this] { onRetryOrigin(); });
    connect(m_retryRenderingButton, &QPushButton::clicked, this, [this] { onRetryRendering(); });
    connect(m_openTrovWebButton, &QPushButton::clicked, this, [this] { onOpenTrovWeb(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { onRemove(); });

    setUpAppearance();
    // A child hidden explicitly stays hidden when its parent is shown; without this both retry
    // buttons would appear with the cell.
    m_retryOriginButton->hide();
    m_retryRenderingButton->hide();
    addTrackingAreas();
    // Also gives the two icon buttons their first images, as their image names are still empty.
    setHovered(false);
    localize();
    applyDateStyle();
    // The observer holds a plain pointer to the cell, which is why the destructor has to remove
    // it.
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [this](const Notification &) { localize(); });
    layoutSubviews();
}

TrovListCollectionViewItem::~TrovListCollectionViewItem()
{
    NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
}

void TrovListCollectionViewItem::setUpAppearance()
{
    m_borderColor = ColorPalette::vantrelListScreenshotBorder();
    m_renderedImageView->setBackground(Qt::white);
    m_originImageView->setBackground(ColorPalette::vantrelListScreenshotBackground());
    m_originImageView->setBorder(ColorPalette::vantrelListScreenshotBorder(), 1.0, 6.0);
    // The layout reads the bar's actual size, not its hint, so it has to be fixed before the first
    // layoutSubviews.
    m_confidenceLevelIndicator->setFixedSize(m_confidenceLevelIndicator->sizeHint());
}

void TrovListCollectionViewItem::addTrackingAreas()
{
    addTrackingArea(m_openTrovWebButton, buttonTrackingUserInfo(webButtonName), this,
                    [this](const QVariantMap &info, bool entered) {
                        const QString name = trackedButtonName(info).value_or(QString());
                        entered ? mouseEntered(name) : mouseExited(name);
                    });
    addTrackingArea(m_removeButton, buttonTrackingUserInfo(removeButtonName), this,
                    [this](const QVariantMap &info, bool entered) {
                        const QString name = trackedButtonName(info).value_or(QString());
                        entered ? mouseEntered(name) : mouseExited(name);
                    });
    // The cell's own area carries no user info and so reports an empty name.
    addTrackingArea(this, {}, this, [this](const QVariantMap &, bool entered) {
        entered ? mouseEntered(QString()) : mouseExited(QString());
    });
}

// Besides the fixed texts this recomputes the age, which is otherwise set only by configure. The
// layout runs last because a new retry text changes the width used for centring.
void TrovListCollectionViewItem::localize()
{
    m_openTrovWebButton->setToolTip(placeholder(QStringLiteral("Open in Trov Web")));
    m_removeButton->setToolTip(itemText(QStringLiteral("delete_trov"), QStringLiteral("Delete Trov")));
    const QString retry = placeholder(QStringLiteral("Retry"));
    m_retryOriginButton->setText(retry);
    m_retryRenderingButton->setText(retry);
    m_retryOriginButton->adjustSize();
    m_retryRenderingButton->adjustSize();
    m_dateLabel->setText(m_trov ? relativeDateText(m_trov->created) : QString());
    layoutSubviews();
}

// The prefixes keep the two kinds of id apart, so a local id never matches an equal service id.
// Missing or empty ids give no key, and a cell without an item gives an empty list.
QStringList TrovListCollectionViewItem::representedKeys() const
{
    QStringList keys;
    if (m_trov && !m_trov->id.isEmpty())
        keys << QStringLiteral("id:") + m_trov->id;
    if (m_trov && m_trov->localId && !m_trov->localId->isEmpty())
        keys << QStringLiteral("local:") + *m_trov->localId;
    return keys;
}

// listType has to be set before, as the heights and both loads read it. Without a value the cell
// only forgets its item: late results are then dropped, but the views keep what they show until
// prepareForReuse.
void TrovListCollectionViewItem::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    if (!m_trov)
        return;
    // Comes before the loads because it lays the slots out, and the requests below pass on the
    // slots' sizes.
    configure(*m_trov);
    loadOriginImage();
    loadRenderedImage(m_renderedImageView, m_retryRenderingButton, m_renderingSpin);
}

QSize TrovListCollectionViewItem::shownSize(const ListImageView *view) const
{
    // A cell the grid has not placed yet does not know its size: its images
    // come as they are and are scaled when painted.
    return testAttribute(Qt::WA_Resized) ? view->size() : QSize();
}

void TrovListCollectionViewItem::configure(const Trov &trov)
{
    const double confidence = trov.confidence();
    // Exactly 0 hides the bar; any other value is shown, scaled from 0 ... 1 to the bar's 0 ...
    // 10.
    m_confidenceLevelIndicator->setVisible(confidence != 0.0);
    m_confidenceLevelIndicator->setValue(confidence * 10.0);
    applyConfidenceColor(confidence);
    m_dateLabel->setText(relativeDateText(trov.created));
    // A height of 0 switches a slot off: layoutSubviews hides it and leaves out the gap.
    m_renderedHeight = listType == GalleryListType::original ? 0 : imageHeight;
    m_originHeight = listType == GalleryListType::rendered ? 0 : imageHeight;
    layoutSubviews();
}

// Lower limits belong to the higher band: 0.2 is already a warning and 0.5 a success. Values under
// 0.0001 keep the grey.
void TrovListCollectionViewItem::applyConfidenceColor(double c)
{
    QColor fill(70, 70, 71);
    if (c >= 0.0001 && c < 0.2)
        fill = ColorPalette::vantrelError();
    else if (c >= 0.2 && c < 0.5)
        fill = ColorPalette::vantrelWarning();
    else if (c >= 0.5)
        fill = ColorPalette::vantrelSuccess();
    m_confidenceLevelIndicator->setFillColor(fill);
}

// Reads isRecent, which is a plain field, so it has to be called again after that changes.
void TrovListCollectionViewItem::applyDateStyle()
{
    m_dateLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    const QColor colour = isRecent ? QColor(15, 15, 15) : QColor(70, 70, 71);
    // Setting a palette makes the label repaint, so an unchanged colour stops here.
    if (m_dateLabel->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = m_dateLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_dateLabel->setPalette(palette);
}

// The slot holds the name of the image shown now, so repeated pointer events do not fetch the same
// icon again. Icons of these buttons must change only through here, or the name goes stale.
void TrovListCollectionViewItem::setButtonImage(QPushButton *button, QString &slot, const QString &name)
{
    if (slot == name)
        return;
    slot = name;
    button->setIcon(Images::named(name));
}

void TrovListCollectionViewItem::setHovered(bool hovered)
{
    m_hovered = hovered;
    const QColor border = hovered ? QColor(58, 181, 255) : ColorPalette::vantrelListScreenshotBorder();
    // Repaints only on a real change, since this also runs for reuse and disappearing.
    if (border != m_borderColor) {
        m_borderColor = border;
        update();
    }
    setButtonImage(m_openTrovWebButton, m_webImageName, QStringLiteral("open_normal"));
    setButtonImage(m_removeButton, m_removeImageName, QStringLiteral("trash_icon"));
}

void TrovListCollectionViewItem::mouseEntered(const QString &buttonName)
{
    // Must come first: it puts both buttons back to their normal images, and would undo the hover
    // image set below.
    setHovered(true);
    if (buttonName == removeButtonName)
        setButtonImage(m_removeButton, m_removeImageName, QStringLiteral("trash_hover_icon"));
    else if (buttonName == webButtonName)
        setButtonImage(m_openTrovWebButton, m_webImageName, QStringLiteral("open_hover"));
}

void TrovListCollectionViewItem::mouseExited(const QString &buttonName)
{
    setHovered(false);
    if (buttonName == removeButtonName)
        setButtonImage(m_removeButton, m_removeImageName, QStringLiteral("trash_icon"));
    else if (buttonName == webButtonName)
        setButtonImage(m_openTrovWebButton, m_webImageName, QStringLiteral("open_normal"));
}

// Uses the item's own equality rather than an id, so a result has to compare equal to the stored
// item to be applied. Without an item nothing matches.
bool TrovListCollectionViewItem::showsSameItem(const Trov &other) const
{
    return m_trov && *m_trov == other;
}

void TrovListCollectionViewItem::applyListImage(const Trov &result, ListImageView *imageView,
                                                QPushButton *retryButton, ProgressIndicator *spinner,
                                                bool retryForEveryType)
{
    // The cell may have been given another item while this one loaded; its spinner then belongs to
    // the newer load and is left running.
    if (!showsSameItem(result))
        return;
    spinner->stopAnimation();
    spinner->hide();
    // The thumbnail is preferred, and the full list image is the fallback. If both are null the
    // slot is emptied.
    const QImage &image =
        !result.renderedListImageThumbnail.isNull() ? result.renderedListImageThumbnail : result.renderedListImage;
    imageView->setImage(image);
    if (image.isNull() && result.isTooLargeToDraw) {
        // No drawing will come: the placeholder stays, with no retry.
        imageView->setScalesProportionally(false);
        imageView->setIcon(templateImage());
        return;
    }
    // In a list of originals a failed download offers no retry, but a failed local drawing does,
    // because retryForEveryType is then true.
    if (image.isNull() && (retryForEveryType || listType != GalleryListType::original)) {
        retryButton->show();
        layoutSubviews();
    }
}

// The views are parameters because a list of originals also uses this for the origin slot, when
// the item has no origin picture.
void TrovListCollectionViewItem::loadRenderedImage(ListImageView *imageView, QPushButton *retryButton,
                                                   ProgressIndicator *spinner)
{
    if (!m_trov)
        return;
    // An empty item has nothing to load: its slot stays blank in a list of originals and shows the
    // template image elsewhere, with no spinner.
    if (m_trov->type() == TrovType::empty) {
        imageView->setScalesProportionally(false);
        if (listType == GalleryListType::original)
            imageView->clear();
        else
            imageView->setIcon(templateImage());
        return;
    }
    imageView->setScalesProportionally(true);
    imageView->setBackground(Qt::white);
    spinner->show();
    spinner->startAnimation();
    layoutSubviews();

    // The answer may come after the cell is destroyed, so the callback holds weak pointers and
    // does nothing once one of them is gone.
    QPointer<TrovListCollectionViewItem> weakSelf(this);
    QPointer<ListImageView> weakView(imageView);
    QPointer<QPushButton> weakRetry(retryButton);
    QPointer<ProgressIndicator> weakSpinner(spinner);
    auto apply = [weakSelf, weakView, weakRetry, weakSpinner](const Trov &result, bool everyType) {
        if (weakSelf && weakView && weakRetry && weakSpinner)
            weakSelf->applyListImage(result, weakView, weakRetry, weakSpinner, everyType);
    };
    // An item created only locally is drawn from its own content instead of being loaded, and no
    // slot size is passed.
    if (m_trov->createdLocalOnly()) {
        m_images->renderListImage(*m_trov, [apply](const Trov &result) { apply(result, true); });
        return;
    }
    m_images->loadImage(*m_trov, ImageDataSource::DownloadImageType::listThumbnail, shownSize(imageView),
                        [apply](const Trov &result) { apply(result, false); });
}

void TrovListCollectionViewItem::loadOriginImage()
{
    if (!m_trov)
        return;
    const TrovImage thumbnail = TrovImage::init(m_trov->originThumbnailImage());
    // With a thumbnail address the origin picture is loaded. Without one, a list of originals
    // shows the rendering in this slot, and the other list types show the template image.
    if (thumbnail.url && !thumbnail.url->isEmpty()) {
        m_originSpin->show();
        m_originSpin->startAnimation();
        m_originImageView->setScalesProportionally(true);
        layoutSubviews();
        QPointer<TrovListCollectionViewItem> weakSelf(this);
        m_images->loadImage(*m_trov, ImageDataSource::DownloadImageType::originThumbnail, shownSize(m_originImageView),
                            [weakSelf](const Trov &result) {
                                if (!weakSelf || !weakSelf->showsSameItem(result))
                                    return;
                                weakSelf->m_originSpin->stopAnimation();
                                weakSelf->m_originSpin->hide();
                                weakSelf->m_originImageView->setImage(result.originImageThumbnail);
                                // In a list of renderings the origin slot has no height, so a
                                // failure there brings no retry button.
                                if (result.originImageThumbnail.isNull() &&
                                    weakSelf->listType != GalleryListType::rendered) {
                                    weakSelf->m_retryOriginButton->show();
                                    weakSelf->layoutSubviews();
                                }
                            });
        return;
    }
    if (listType == GalleryListType::original) {
        loadRenderedImage(m_originImageView, m_retryOriginButton, m_originSpin);
        return;
    }
    m_originImageView->setScalesProportionally(false);
    m_originImageView->setIcon(templateImage());
}

void TrovListCollectionViewItem::onRetryOrigin()
{
    // Hidden before the load starts, so a new failure can show it again.
    m_retryOriginButton->hide();
    loadOriginImage();
}

void TrovListCollectionViewItem::onRetryRendering()
{
    m_retryRenderingButton->hide();
    loadRenderedImage(m_renderedImageView, m_retryRenderingButton, m_renderingSpin);
}

void TrovListCollectionViewItem::onOpenTrovWeb()
{
    if (!m_trov)
        return;
    // Some items may have no web address; the click then does nothing.
    const std::optional<QUrl> url = webURL(*m_trov);
    if (!url)
        return;
    if (TrovListCollectionViewItemDelegate *target = m_delegate.get())
        target->userDidChooseOpenTrovWebWith(*url);
}

// Only passes the request on with the service id; the cell keeps its item and its look.
void TrovListCollectionViewItem::onRemove()
{
    if (!m_trov)
        return;
    if (TrovListCollectionViewItemDelegate *target = m_delegate.get())
        target->userDidChooseRemoveWithTrovID(m_trov->id);
}

// Clears pictures, spinners, retry buttons and hover, which setTrov does not reset itself: a retry
// button left visible would lie over the next item's picture.
void TrovListCollectionViewItem::prepareForReuse()
{
    for (ProgressIndicator *spin : {m_originSpin, m_renderingSpin}) {
        spin->stopAnimation();
        spin->hide();
    }
    m_originImageView->clear();
    m_renderedImageView->clear();
    m_retryOriginButton->hide();
    m_retryRenderingButton->hide();
    setHovered(false);
}

// A cell that goes away under the pointer may get no exit event, and would otherwise come back
// highlighted.
void TrovListCollectionViewItem::viewDidDisappear()
{
    setHovered(false);
}

void TrovListCollectionViewItem::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

// Depends only on the current size, the two slot heights and the size hints, so it can run again
// at any time, and has to after one of them changes.
void TrovListCollectionViewItem::layoutSubviews()
{
    // Images at the top, stacked; the row of age, confidence and buttons
    // along the bottom edge.
    const int margin = 6;
    const int top = 5;
    // The gap exists only between two visible slots: with both the container is 131 + 2 + 131 =
    // 264 px high, with one it is 131.
    const int gap = (m_originHeight > 0 && m_renderedHeight > 0) ? 2 : 0;
    const int innerWidth = width() - 2 * margin;
    m_imagesContainer->setGeometry(margin, top, innerWidth, m_originHeight + gap + m_renderedHeight);
    m_originImageView->setGeometry(0, 0, innerWidth, m_originHeight);
    m_renderedImageView->setGeometry(0, m_originHeight + gap, innerWidth, m_renderedHeight);
    m_originImageView->setVisible(m_originHeight > 0);
    m_renderedImageView->setVisible(m_renderedHeight > 0);
    // Spinners and retry buttons share the container with the image views, so the views' geometry
    // can be used without mapping coordinates.
    auto centre = [](QWidget *view, const QRect &area) {
        const QSize size = view->sizeHint();
        view->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    };
    centre(m_originSpin, m_originImageView->geometry());
    centre(m_renderingSpin, m_renderedImageView->geometry());
    centre(m_retryOriginButton, m_originImageView->geometry());
    centre(m_retryRenderingButton, m_renderedImageView->geometry());

    const int rowHeight = 20;
    const int rowY = height() - rowHeight - 5;
    const int button = 20;
    // The row is filled from the right: in a 334 px cell the delete button starts at 308 and the
    // web button at 334 - 6 - 40 - 4 = 284.
    m_removeButton->setGeometry(width() - margin - button, rowY, button, rowHeight);
    m_openTrovWebButton->setGeometry(width() - margin - 2 * button - 4, rowY, button, rowHeight);
    const QSize indicator = m_confidenceLevelIndicator->size();
    m_confidenceLevelIndicator->move(margin + 2, rowY + (rowHeight - indicator.height()) / 2);
    // The bar's width counts even while it is hidden, so ages line up across cells: the label
    // starts at 6 + 2 + 36 + 8 = 52 and is 284 - 52 - 4 = 228 px wide.
    const int labelX = margin + 2 + indicator.width() + 8;
    m_dateLabel->setGeometry(labelX, rowY, m_openTrovWebButton->x() - labelX - 4, rowHeight);
}

void TrovListCollectionViewItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The half pixel inset puts the 1 px border on whole pixels. Cells of one size share the
    // cached image, and the hover colour needs just one more entry.
    painter.drawImage(QPoint(0, 0), roundedShape({size(), devicePixelRatioF(), QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                  6, QColor(Qt::white).rgba(), m_borderColor.rgba(), 1.0}));
}

} // namespace vtt
