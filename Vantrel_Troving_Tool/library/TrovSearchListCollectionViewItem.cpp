/*
 * Builds the view of a search-hit grid cell and fills its two picture slots, the original above
 * the rendered one. The owner stores an item with setTrov and then asks for each picture; a
 * request turns its spinner on and hands a completion to one of two replaceable services. The
 * answer reaches a show method, which compares it with the stored item, stops the spinner and puts
 * up the picture or the retry button. A retry runs the same request again. prepareForReuse blanks
 * both slots before the cell takes another item.
 */
#include "library/TrovSearchListCollectionViewItem.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "capture/TrovDataProvider.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/VantrelLocalization.h"
#include "platform/ProgressIndicator.h"
#include "rendering/AsyncRenderQueue.h"
#include "store/TrovRepository.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

using ImageType = ImageDataSource::DownloadImageType;

// The label's own scaling stays off because setImage scales the picture with its aspect ratio
// kept; the label would stretch it to the whole slot.
QLabel *makeImageView(QWidget *parent, const char *name)
{
    auto *view = new QLabel(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAlignment(Qt::AlignCenter);
    view->setFixedHeight(131);
    view->setScaledContents(false);
    return view;
}

ProgressIndicator *makeSpinner(QWidget *parent)
{
    auto *spinner = new ProgressIndicator(parent);
    spinner->setStyle(ProgressIndicator::Style::spinning);
    spinner->setControlSize(ProgressIndicator::ControlSize::small);
    spinner->setFixedSize(16, 16);
    return spinner;
}

QPushButton *makeRetryButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(
        ApplicationController::localization().localized(QStringLiteral("placeholder_value"), QStringLiteral("Retry")),
        parent);
    button->setObjectName(QString::fromLatin1(name));
    // A click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A spinner shows only while it turns.
void spin(ProgressIndicator *spinner, bool on)
{
    if (on) {
        spinner->show();
        spinner->startAnimation();
    } else {
        spinner->stopAnimation();
        spinner->hide();
    }
}

// A null image empties the slot, so a load without a picture does not leave an earlier one
// standing. The view can be null too, as the cell holds its widgets through QPointers.
void setImage(QLabel *view, const QImage &image)
{
    if (!view)
        return;
    if (image.isNull()) {
        view->clear();
        return;
    }
    // A label without a size yet would give no room to scale into, so 320 x 131 is used instead.
    // The picture is fitted inside the room: 262 x 262 in 320 x 131 becomes 131 x 131, centred by
    // the label's alignment.
    const QSize room = view->size().isEmpty() ? QSize(320, 131) : view->size();
    view->setPixmap(QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

// An empty service gets its default here, so the load methods can call both without a test. A
// caller may replace one and leave the other empty.
TrovSearchListCollectionViewItem::TrovSearchListCollectionViewItem(SearchHitImageServices services, QObject *parent)
    : ViewController(parent), m_services(std::move(services))
{
    if (!m_services.loadImage)
        m_services.loadImage = [](const Trov &trov, ImageType type, ImageDataSource::Completion completion) {
            TrovRepository::shared()->imageDataSource().loadImage(trov, type, std::move(completion));
        };
    if (!m_services.renderLocally)
        m_services.renderLocally = [](RendererTask task) {
            AsyncRenderQueue &queue = TrovDataProvider::shared()->renderQueue();
            // The task has to be in the list before takeTask is called; appended afterwards, it
            // would miss that call.
            queue.highPriorityTasks.append(std::move(task));
            queue.takeTask();
        };
}

TrovSearchListCollectionViewItem::~TrovSearchListCollectionViewItem() = default;

QWidget *TrovSearchListCollectionViewItem::loadView()
{
    auto *root = new QWidget();
    root->setObjectName(QStringLiteral("searchHitCell"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_imagesContainer = new LayerView(root);
    m_imagesContainer->setObjectName(QStringLiteral("imagesContainer"));
    auto *images = new QGridLayout(m_imagesContainer);
    images->setContentsMargins(2, 2, 2, 2);
    images->setSpacing(2);
    m_originImageView = makeImageView(m_imagesContainer, "originImageView");
    m_renderedImageView = makeImageView(m_imagesContainer, "renderedImageView");
    m_originSpin = makeSpinner(m_imagesContainer);
    m_renderingSpin = makeSpinner(m_imagesContainer);
    m_retryOriginButton = makeRetryButton(m_imagesContainer, "retryOriginButton");
    m_retryRenderingButton = makeRetryButton(m_imagesContainer, "retryRenderingButton");
    // Picture, spinner and retry button of a slot share one grid cell. Spinners and buttons are
    // created after the image labels, so they are drawn above them.
    images->addWidget(m_originImageView, 0, 0);
    images->addWidget(m_originSpin, 0, 0, Qt::AlignCenter);
    images->addWidget(m_retryOriginButton, 0, 0, Qt::AlignCenter);
    images->addWidget(m_renderedImageView, 1, 0);
    images->addWidget(m_renderingSpin, 1, 0, Qt::AlignCenter);
    images->addWidget(m_retryRenderingButton, 1, 0, Qt::AlignCenter);
    column->addWidget(m_imagesContainer, 1);

    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(6, 0, 6, 4);
    m_confidenceView = new LayerView(root);
    m_confidenceView->setObjectName(QStringLiteral("confidenceView"));
    m_confidenceView->setFixedSize(40, 6);
    m_dateLabel = new QLabel(root);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_dateLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    footer->addWidget(m_confidenceView, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(m_dateLabel);
    column->addLayout(footer);

    connect(m_retryOriginButton, &QPushButton::clicked, this, [this] { onRetryOrigin(); });
    connect(m_retryRenderingButton, &QPushButton::clicked, this, [this] { onRetryRendering(); });
    return root;
}

void TrovSearchListCollectionViewItem::viewDidLoad()
{
    setUpViews();
    // A QLabel does not fill its background by default; without this the Window colour set below
    // would not show.
    m_renderedImageView->setAutoFillBackground(true);
    QPalette palette = m_renderedImageView->palette();
    palette.setColor(QPalette::Window, ColorPalette::vantrelListScreenshotBackground());
    m_renderedImageView->setPalette(palette);
    m_retryRenderingButton->hide();
    m_retryOriginButton->hide();
    m_originSpin->hide();
    m_renderingSpin->hide();
    addTrackingArea(view(), {}, this, [this](const QVariantMap &, bool entered) {
        if (entered)
            mouseEntered();
        else
            mouseExited();
    });
}

void TrovSearchListCollectionViewItem::setUpViews()
{
    m_imagesContainer->setCornerRadius(kCornerRadius);
    m_imagesContainer->setBackgroundColor(Qt::white);
    // Half the height gives round ends: a bar 6 high gets a radius of 3.
    m_confidenceView->setCornerRadius(m_confidenceView->height() / 2.0);
    m_confidenceView->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
}

void TrovSearchListCollectionViewItem::setHighlighted(bool on)
{
    // Before loadView has run there is no frame to colour, and the call does nothing.
    if (!m_imagesContainer)
        return;
    m_imagesContainer->setBorderColor(on ? QColor(0, 147, 255) : QColor(Qt::transparent));
    m_imagesContainer->setBorderWidth(on ? kHighlightWidth : 0.0);
}

void TrovSearchListCollectionViewItem::prepareForReuse()
{
    // Called for its effect: the widgets used below must exist even if the cell has not been shown
    // yet.
    view();
    spin(m_originSpin, false);
    spin(m_renderingSpin, false);
    m_originImageView->clear();
    m_renderedImageView->clear();
    m_retryOriginButton->hide();
    m_retryRenderingButton->hide();
    setHighlighted(false);
}

// A cell that goes away under the pointer may get no exit event, so the border is taken off here
// as well.
void TrovSearchListCollectionViewItem::viewDidDisappear()
{
    setHighlighted(false);
}

// The button is hidden before the request because an answer without a picture shows it again,
// which lets the user retry repeatedly.
void TrovSearchListCollectionViewItem::onRetryOrigin()
{
    m_retryOriginButton->hide();
    loadOriginImage();
}

void TrovSearchListCollectionViewItem::onRetryRendering()
{
    m_retryRenderingButton->hide();
    loadRenderedImage();
}

// A cell without an item matches nothing, so an answer arriving then is dropped.
bool TrovSearchListCollectionViewItem::showsSameItem(const Trov &received) const
{
    return m_trov && *m_trov == received;
}

// Returns before the spinner starts when there is nothing to render, as no answer would come to
// stop it. Items that exist only locally go to the render queue, others to the image service; both
// ways end in showRenderedImage.
void TrovSearchListCollectionViewItem::loadRenderedImage()
{
    if (!m_trov || m_trov->type() == TrovType::empty)
        return;
    view();
    spin(m_renderingSpin, true);
    // The completion may run after the cell is destroyed; the weak pointer is then null and the
    // answer is ignored.
    const QPointer<TrovSearchListCollectionViewItem> weakSelf(this);
    if (m_trov->createdLocalOnly()) {
        RendererTask task;
        task.trov = *m_trov;
        task.type = TrovRenderer::RenderType::list;
        task.renderCompletion = [weakSelf](const std::optional<QImage> &image, const Trov &trov,
                                           const std::optional<WebViewRenderingError> &) {
            if (!weakSelf)
                return;
            // The picture is put on a copy because the item arrives as const. If the renderer gave
            // none, the copy goes on unchanged and showRenderedImage decides from what it holds.
            Trov rendered = trov;
            if (image)
                rendered.renderedListImage = *image;
            weakSelf->showRenderedImage(rendered);
        };
        m_services.renderLocally(std::move(task));
        return;
    }
    m_services.loadImage(*m_trov, ImageType::listThumbnail, [weakSelf](const Trov &trov, bool) {
        if (weakSelf)
            weakSelf->showRenderedImage(trov);
    });
}

// The item check comes first, so a late answer for another item neither replaces the picture nor
// stops the spinner of the current request.
void TrovSearchListCollectionViewItem::showRenderedImage(const Trov &received)
{
    if (!showsSameItem(received))
        return;
    spin(m_renderingSpin, false);
    // The thumbnail is preferred. The local render completion fills renderedListImage instead, so
    // that one is the fallback.
    const QImage &image =
        !received.renderedListImageThumbnail.isNull() ? received.renderedListImageThumbnail : received.renderedListImage;
    setImage(m_renderedImageView, image);
    if (image.isNull())
        m_retryRenderingButton->show();
}

void TrovSearchListCollectionViewItem::loadOriginImage()
{
    // An item without a thumbnail URL has nothing to fetch: its slot gets neither a spinner nor a
    // retry button.
    if (!m_trov || !TrovImage::init(m_trov->originThumbnailImage()).url)
        return;
    view();
    spin(m_originSpin, true);
    const QPointer<TrovSearchListCollectionViewItem> weakSelf(this);
    m_services.loadImage(*m_trov, ImageType::originThumbnail, [weakSelf](const Trov &trov, bool) {
        if (weakSelf)
            weakSelf->showOriginImage(trov);
    });
}

// Whether the load succeeded is judged by the image in the received item, not by the flag the
// service passes along.
void TrovSearchListCollectionViewItem::showOriginImage(const Trov &received)
{
    if (!showsSameItem(received))
        return;
    spin(m_originSpin, false);
    setImage(m_originImageView, received.originImageThumbnail);
    if (received.originImageThumbnail.isNull())
        m_retryOriginButton->show();
}

} // namespace vtt
