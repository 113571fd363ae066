/*
 * Provides the widgets and small helpers from which result tabs are assembled, and the logic that
 * loads and shows an item's original image. OriginalImageStrip drives that path: load() asks
 * through OriginImageRequest, which lets one request through per item, and the answer is meant to
 * come back to finish(), which stores the image in the shown item and passes it to TabImageView
 * for painting. build() must run before load() and finish(), since both use the views directly,
 * while hide(), show() and forget() also work earlier. The remaining functions lay out rendering
 * and formats areas, and their height rules decide how the tab shares its space.
 */
#include "result/tabs/ResultTabViews.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include <QPointer>
#include <QVBoxLayout>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ApplicationController.h"
#include "rendering/DrawBound.h"
#include "foundation/Color.h"
#include "foundation/VantrelLocalization.h"
#include "platform/ProgressIndicator.h"
#include "rendering/DataFormatsViewController.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

// The thumbnail is looked at only when the item has neither LaTeX nor text, and then only for an
// address; no image is loaded here.
bool hasRenderableContent(const Trov &trov)
{
    return trov.latex() || trov.text() || TrovImage::init(trov.renderedThumbnailImage()).url.has_value();
}

QString tabLocalized(const QString &english)
{
    return ApplicationController::localization().localized(QStringLiteral("placeholder_value"), english);
}

LayerView *makeTabSeparator(QWidget *parent)
{
    auto *separator = new LayerView(parent);
    separator->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    separator->setFixedHeight(1);
    return separator;
}

TitledButton *makeTabButton(QWidget *parent, double points)
{
    auto *button = new TitledButton(parent);
    button->setFlat(true);
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Creates the list itself and gives it to the caller, who must hold on to the returned pointer;
// its view is laid out in the container. The container must not have a layout yet.
std::unique_ptr<DataFormatsViewController> embedFormatsList(QWidget *container,
                                                            std::shared_ptr<TrovExportCoordinating> exports,
                                                            FormatsControllerDelegate *delegate,
                                                            std::shared_ptr<FormatsContentController> content)
{
    auto list = std::make_unique<DataFormatsViewController>(std::move(exports));
    list->setDelegate(delegate);
    list->setupContentController(std::move(content));
    auto *pin = new QVBoxLayout(container);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(list->view());
    return list;
}

// Returns true when a request was started and false when the item was already asked for. `done`
// must be callable, because it is invoked without a check. An answer to an earlier request still
// reaches it after a newer one began, so the receiver has to compare the item it gets with the one
// it shows.
bool OriginImageRequest::request(const Trov &trov, TrovImageLoading *loader, QObject *guard,
                                 const std::function<void()> &willLoad, std::function<void(const Trov &)> done)
{
    // Both ids must match. An item that keeps its local id but gains a different id counts as new,
    // while changes to its other fields do not cause another load.
    if (m_requested && m_requested->id == trov.id && m_requested->localId == trov.localId)
        return false;
    // Remembered before the loader runs, so a second call while the answer is pending is turned
    // away. A failed load stays remembered too, and asking again for that item needs forget()
    // first.
    m_requested = trov;
    // This has to come before the loading, because the answer can arrive inside this call, as it
    // does without a loader; run afterwards, it would put the spinner back over a finished image.
    if (willLoad)
        willLoad();
    // The guard is watched, not kept alive. Once it is destroyed, or if it was null from the
    // start, the answer is dropped.
    const QPointer<QObject> alive(guard);
    auto completion = [alive, done = std::move(done)](const Trov &loaded) {
        if (alive)
            done(loaded);
    };
    if (loader)
        loader->loadOriginImage(trov, completion);
    else
        completion(trov);
    return true;
}

// On failure the shown item is left untouched. The stored size is in device-independent units: an
// image of 400 by 200 pixels with a pixel ratio of 2 is recorded as 200 by 100.
bool OriginImageRequest::take(Trov &shown, const Trov &loaded)
{
    if (loaded.originImage.isNull())
        return false;
    shown.originImage = loaded.originImage;
    shown.originInternalImageSize = loaded.originImage.deviceIndependentSize();
    return true;
}

TabRenderingArea addRenderingArea(QBoxLayout *column, QWidget *parent)
{
    TabRenderingArea area;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 5, 0, 5);
    area.container = new QWidget(parent);
    auto *layout = new QGridLayout(area.container);
    layout->setContentsMargins(0, 0, 0, 0);
    area.imageView = new TabImageView(area.container);
    area.spinner = new ProgressIndicator(area.container);
    area.spinner->setStyle(ProgressIndicator::Style::spinning);
    area.retryButton = makeTabButton(area.container, 13);
    area.tooLargeLabel = new QLabel(tooLargeToDrawLine(WebRenderingMode::latex), area.container);
    area.tooLargeLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    area.tooLargeLabel->setAlignment(Qt::AlignCenter);
    setTextColor(area.tooLargeLabel, kTabTitleColor);
    area.tooLargeLabel->hide();
    // All four widgets share one grid cell and so lie over each other. The image view fills the
    // cell and the others sit at its centre. Of the four, only the label is hidden here.
    layout->addWidget(area.imageView, 0, 0);
    layout->addWidget(area.spinner, 0, 0, Qt::AlignCenter);
    layout->addWidget(area.retryButton, 0, 0, Qt::AlignCenter);
    layout->addWidget(area.tooLargeLabel, 0, 0, Qt::AlignCenter);
    // Equal stretches on both sides keep the container in the middle of the row.
    row->addStretch();
    row->addWidget(area.container);
    row->addStretch();
    column->addLayout(row);
    return area;
}

void setTooLargeLine(QLabel *label, const std::optional<Trov> &trov)
{
    if (label)
        label->setText(tooLargeToDrawLine(trov ? drawingMode(*trov) : WebRenderingMode::latex));
}

// Each of the three widgets may be null and is then skipped. The spinner is stopped for a too
// large item but not restarted for others, which is left to the caller. The content view, however,
// is made visible for every item that can be drawn and also when there is no item.
void showTooLargeToDraw(QLabel *label, ProgressIndicator *spinner, QWidget *contentView,
                        const std::optional<Trov> &trov)
{
    const bool tooLarge = trov && trov->isTooLargeToDraw;
    setTooLargeLine(label, trov);
    if (tooLarge && spinner) {
        spinner->stopAnimation();
        spinner->hide();
    }
    if (contentView)
        contentView->setVisible(!tooLarge);
    if (!label)
        return;
    label->setVisible(tooLarge);
    // A view put into the same container later would lie above the label, so the label is brought
    // to the front each time it is shown.
    if (tooLarge)
        label->raise();
}

FormatsListHost::FormatsListHost(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Fractions are cut off and negative heights become 0. The first call takes effect even with 0,
// because the initial -1 can never equal a height stored here.
void FormatsListHost::setListHeight(double height)
{
    const int listHeight = std::max(0, int(height));
    // The maximum is compared as well, so a limit changed from outside is put back even when the
    // list height is the same.
    if (listHeight == m_listHeight && maximumHeight() == listHeight)
        return;
    m_listHeight = listHeight;
    // A list shorter than two rows must not demand two rows. A height of 200 gives a minimum of 76
    // and a maximum of 200, while 38 gives 38 for both.
    setMinimumHeight(std::min(listHeight, kMinimumHeight));
    setMaximumHeight(listHeight);
    // The size hints are computed from the stored height, so the layout has to be told to ask for
    // them again.
    updateGeometry();
}

QSize FormatsListHost::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return m_listHeight < 0 ? hint : QSize(hint.width(), m_listHeight);
}

QSize FormatsListHost::minimumSizeHint() const
{
    const QSize hint = QWidget::minimumSizeHint();
    return m_listHeight < 0 ? hint : QSize(hint.width(), std::min(m_listHeight, kMinimumHeight));
}

TabFormatsArea addFormatsArea(QBoxLayout *column, QWidget *parent, int margins)
{
    TabFormatsArea area;
    area.container = new LayerView(parent);
    auto *layout = new QVBoxLayout(area.container);
    layout->setContentsMargins(margins, margins, margins, margins);
    area.host = new FormatsListHost(area.container);
    layout->addWidget(area.host);
    // The host takes no more than its list height, and this stretch absorbs the rest below it.
    layout->addStretch();
    column->addWidget(area.container, 1);
    return area;
}

// --- original-image strip -------------------------------------------------------------------

void OriginalImageStrip::build(QWidget *parent)
{
    m_area = new LayerView(parent);
    auto *layout = new QGridLayout(m_area);
    layout->setContentsMargins(20, 8, 20, 8);
    m_imageView = new TabImageView(m_area);
    m_spinner = new ProgressIndicator(m_area);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setControlSize(ProgressIndicator::ControlSize::small);
    m_spinner->hide();
    m_retryButton = makeTabButton(m_area, 13);
    m_retryButton->hide();
    layout->addWidget(m_imageView, 0, 0);
    layout->addWidget(m_spinner, 0, 0, Qt::AlignCenter);
    layout->addWidget(m_retryButton, 0, 0, Qt::AlignCenter);
    m_separator = makeTabSeparator(parent);
    // Applies the heights already stored. They are 0 at first, so the strip starts closed; if
    // show() ran before build(), its heights take effect now.
    apply();
}

// Before build() this does nothing, but the heights remain stored for later.
void OriginalImageStrip::apply()
{
    if (!m_area)
        return;
    m_area->setFixedHeight(int(m_heights[0]));
    m_imageView->setFixedHeight(int(m_heights[1]));
    m_separator->setFixedHeight(int(m_heights[2]));
    m_area->setVisible(m_heights[0] > 0);
    m_separator->setVisible(m_heights[2] > 0);
}

// Closes the strip without dropping the image or the request, so the same item can be shown again
// without another load.
void OriginalImageStrip::hide()
{
    m_hidden = true;
    m_heights[0] = m_heights[1] = m_heights[2] = 0;
    apply();
}

void OriginalImageStrip::show(bool hasContent, double contentHeight, double screenHeight)
{
    // The strip counts as open even when the item has no content and all heights are 0, so
    // isHidden() does not tell whether anything can be seen.
    m_hidden = false;
    if (!hasContent) {
        m_heights[0] = m_heights[1] = m_heights[2] = 0;
    } else {
        // The area follows the content up to the limit for the screen, and the image loses the 8
        // above and 8 below that the grid uses as margins. Content 50 high gives an area of 60 and
        // an image of 44.
        const double area = std::min(contentHeight + 10, originalImageAreaHeight(screenHeight));
        m_heights[0] = area;
        m_heights[1] = std::max(area - 16, 0.0);
        m_heights[2] = 1;
    }
    apply();
}

// The first callback runs only for a newly requested item, so calling this again for the same one
// leaves the picture and the spinner as they are. It runs before request() returns, which is why
// capturing `this` is enough there; `done` comes later and depends on the guard.
void OriginalImageStrip::load(const Trov &trov, TrovImageLoading *loader, QObject *guard,
                              std::function<void(const Trov &)> done)
{
    m_request.request(
        trov, loader, guard,
        [this] {
            m_retryButton->hide();
            m_imageView->setImage(QImage());
            m_spinner->show();
            m_spinner->startAnimation();
        },
        std::move(done));
}

void OriginalImageStrip::finish(Trov &shown, const Trov &loaded)
{
    m_spinner->stopAnimation();
    m_spinner->hide();
    // A missing image brings up the retry button but keeps the item remembered. The retry action
    // must therefore call forget() before load(), or the load is skipped.
    if (!OriginImageRequest::take(shown, loaded)) {
        m_retryButton->show();
        return;
    }
    m_imageView->setImage(loaded.originImage);
}

// Leaves the spinner and the retry button alone; the next load() sets both.
void OriginalImageStrip::forget()
{
    m_request.forget();
    if (m_imageView)
        m_imageView->setImage(QImage());
}

// --- image view ---------------------------------------------------------------------------

TabImageView::TabImageView(QWidget *parent) : QWidget(parent)
{
    // Mouse events pass through to the widget behind, so the parent can handle clicks on the
    // picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TabImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void TabImageView::setPulse(double pulse)
{
    m_pulse = std::clamp(pulse, 0.0, 1.0);
    update();
}

// The animation drives the "pulse" property, whose setter repaints at each step. It ends at 0,
// which leaves the image at its resting size, and the group then deletes itself with both of its
// parts.
void TabImageView::runPulse()
{
    auto *group = new QSequentialAnimationGroup(this);
    auto *in = new QPropertyAnimation(this, "pulse", group);
    in->setDuration(200);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    auto *out = new QPropertyAnimation(this, "pulse", group);
    out->setDuration(100);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    group->addAnimation(in);
    group->addAnimation(out);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void TabImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF size = m_image.deviceIndependentSize();
    // Scales down only; a smaller image keeps its own size. In a view of 200 by 100, an image of
    // 400 by 100 becomes 200 by 50, and at full pulse 160 by 40, drawn from (20, 30) at 0.6
    // opacity.
    if (size.width() > width() || size.height() > height())
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    size *= 1.0 - 0.2 * m_pulse;
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    QPainter painter(this);
    painter.setOpacity(1.0 - 0.4 * m_pulse);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

// --- level indicator ----------------------------------------------------------------------

TabLevelIndicator::TabLevelIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The value is limited by the maximum in force now. To raise both, set the maximum first: with a
// maximum of 10, a value of 15 is stored as 10 and stays 10 when the maximum grows.
void TabLevelIndicator::setValue(double value)
{
    m_value = std::clamp(value, 0.0, m_maximum);
    update();
}

void TabLevelIndicator::setMaximum(double maximum)
{
    // A maximum below 0 would give setValue() a clamp range with its ends reversed, which
    // std::clamp does not allow.
    m_maximum = std::max(maximum, 0.0);
    m_value = std::min(m_value, m_maximum);
    update();
}

// The limits are inclusive shares of the maximum: out of 10, a value of 7 is success, 4 is warning
// and 3.9 is error. A maximum of 0 counts as a share of 0, which avoids the division and gives the
// error colour.
QColor TabLevelIndicator::fillColor() const
{
    const double share = m_maximum > 0 ? m_value / m_maximum : 0;
    if (share >= 0.7)
        return ColorPalette::vantrelSuccess();
    if (share >= 0.4)
        return ColorPalette::vantrelWarning();
    return ColorPalette::vantrelError();
}

void TabLevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    // The clip rounds the track and the fill together, so the fill can be a plain rectangle. Its
    // right edge stays straight until it reaches the rounded end. A value of 5 out of 10 fills 50
    // of a width of 100.
    painter.setClipPath(clip);
    painter.fillRect(rect(), ColorPalette::vantrelDark2Alpha20());
    const double share = m_maximum > 0 ? m_value / m_maximum : 0;
    painter.fillRect(QRectF(0, 0, width() * share, height()), fillColor());
}

} // namespace vtt
