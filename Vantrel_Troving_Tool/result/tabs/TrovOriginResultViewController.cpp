/*
 * Shows an item's original picture in its own result tab, with buttons to copy or open it, a
 * confidence gauge and a list of its address formats. Presenting an item only stores it behind a
 * cover; the rows and the image load follow when the tab is shown or a row is asked for. A
 * finished load fills the picture, enables the buttons and carries out a copy that was waiting for
 * it. For the arrow keys the picture acts as the row above the list, so focus passes between the
 * key monitor and the list.
 */
#include "result/tabs/TrovOriginResultViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "rendering/DataFormatsViewController.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "store/TrovRepository.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

using FormatType = TrovOutputFormatV2::FormatType;
using ResultTabSupport::defaultFormat;

QString originText(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// The names the buttons' tracking areas carry.
const QString kOpenButtonName = QStringLiteral("openRenderedButtonName");
const QString kCopyButtonName = QStringLiteral("copyRenderedButtonName");

void setOriginButtonTitle(TitledButton *button, const QString &text)
{
    button->setText(text);
    applyTitleAttributes(button, kTabTitleColor);
}

// Both ids must match. If an item keeps its localId but its id changes, it counts as a new request
// and the picture is loaded again.
bool sameOriginRequest(const Trov &a, const Trov &b)
{
    return a.id == b.id && a.localId == b.localId;
}

} // namespace

// The loader may be null, in which case imageLoader() picks the shared repository on first use.
// The content controller exists from here on, before the view, because the list is given the same
// object later.
TrovOriginResultViewController::TrovOriginResultViewController(std::shared_ptr<TrovImageLoading> imageLoader,
                                                               QObject *parent)
    : ViewController(parent),
      m_imageLoader(std::move(imageLoader)),
      m_contentController(std::make_shared<FormatsContentController>())
{
}

// The language observer's callback captures this, so its token has to be removed before the object
// is gone.
TrovOriginResultViewController::~TrovOriginResultViewController()
{
    m_keyMonitor.stop();
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    AppLogger::log(QStringLiteral("deinit TrovOriginResultViewController"), AppLogger::LIFECYCLE);
}

// The fallback is kept in the member, so the returned reference stays valid as long as this
// controller holds the loader.
TrovImageLoading &TrovOriginResultViewController::imageLoader()
{
    if (!m_imageLoader)
        m_imageLoader = TrovRepository::shared();
    return *m_imageLoader;
}

// --- view -----------------------------------------------------------------------------

QWidget *TrovOriginResultViewController::loadView()
{
    // The area stacks the picture, the loading text and the retry button. The last two start
    // hidden, and downloadOriginImage() switches between them.
    m_renderingContainer = new QWidget();
    auto *imageLayout = new QVBoxLayout(m_renderingContainer);
    imageLayout->setContentsMargins(10, 10, 10, 10);
    m_originImageView = new TabImageView(m_renderingContainer);
    m_originImageView->setObjectName(QStringLiteral("originImageView"));
    m_originImageView->setMinimumSize(1, 1);
    // With an ignored size hint a large picture cannot stretch the tab; the area's fixed height
    // and minimum width decide the space instead.
    m_originImageView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageLayout->addWidget(m_originImageView, 1);
    m_renderingSpinner = new QLabel(m_renderingContainer);
    m_renderingSpinner->setAlignment(Qt::AlignCenter);
    setTextColor(m_renderingSpinner, ColorPalette::vantrelDark2());
    m_renderingSpinner->hide();
    imageLayout->addWidget(m_renderingSpinner);
    m_retryOriginButton = new QPushButton(m_renderingContainer);
    m_retryOriginButton->setObjectName(QStringLiteral("retryOriginButton"));
    m_retryOriginButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_retryOriginButton->hide();
    imageLayout->addWidget(m_retryOriginButton, 0, Qt::AlignCenter);
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));

    const auto button = [](const char *name, const char *image) {
        TitledButton *made = makeTabButton(nullptr, 12);
        made->setObjectName(QString::fromLatin1(name));
        made->setIcon(Images::named(QString::fromLatin1(image)));
        made->setIconSize(QSize(16, 16));
        return made;
    };
    m_copyOriginButton = button("copyOriginButton", "copy_normal");
    m_originCopiedLabel = ResultTabSupport::makeCopiedBadge(nullptr);
    m_openOriginButton = button("openOriginButton", "open_normal");

    // The buttons and the badge were made without a parent and are handed over here. The frame
    // gives back the confidence widgets, the list's host and the cover, which the other methods
    // rely on.
    const ResultTabSupport::TabFrame frame = ResultTabSupport::makeTabFrame(
        {m_renderingContainer}, {m_copyOriginButton, m_originCopiedLabel, m_openOriginButton});
    m_confidenceIndicator = frame.confidence;
    m_confidenceLabel = frame.confidenceCaption;
    m_formatsControllerContainer = frame.formatsHost;
    m_contentCoverView = frame.cover;
    return frame.root;
}

// Runs once the widgets of loadView() exist: the list is embedded into the host made there, and
// localize() writes to the labels and buttons directly, without null checks.
void TrovOriginResultViewController::viewDidLoad()
{
    setKeyDelegate(m_keyMonitor, this);
    m_formatsViewController = std::make_unique<DataFormatsViewController>();
    ResultTabSupport::embedFormatsList(m_formatsViewController.get(), m_formatsControllerContainer, this,
                                       m_contentController);
    setupButtons();
    addTrackingAreas();
    connect(m_copyOriginButton, &QPushButton::clicked, this, &TrovOriginResultViewController::onCopyOriginButton);
    connect(m_openOriginButton, &QPushButton::clicked, this, &TrovOriginResultViewController::openOriginImage);
    connect(m_retryOriginButton, &QPushButton::clicked, this,
            &TrovOriginResultViewController::retryDownloadOriginImage);
    localize();
    m_observers.append(NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [this](const Notification &) { localize(); }));
}

// Leaves no trace of the last copy for the next visit: hover looks, the badge and the selected row
// are cleared, and the arrow keys go back from the monitor to the list.
void TrovOriginResultViewController::viewDidDisappear()
{
    resetButtonImages();
    m_originCopiedLabel->hide();
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->deselectAll();
}

// The cover is sized by hand to the whole tab, so it has to follow each layout pass. present()
// does the same before showing it.
void TrovOriginResultViewController::viewDidLayout()
{
    if (m_contentCoverView)
        m_contentCoverView->setGeometry(view()->rect());
}

// Called on load and again at each language change. " PNG" is appended outside the translated
// text, so it reads the same in every language.
void TrovOriginResultViewController::localize()
{
    m_originCopiedLabel->setText(
        originText(VantrelLocalization::placeholderKey, QStringLiteral("copied")).toUpper());
    setOriginButtonTitle(m_copyOriginButton, originText(QStringLiteral("copy"), QStringLiteral("Copy")) + QStringLiteral(" PNG"));
    setOriginButtonTitle(m_openOriginButton,
             originText(VantrelLocalization::placeholderKey, QStringLiteral("Open")) + QStringLiteral(" PNG"));
    m_retryOriginButton->setText(originText(VantrelLocalization::placeholderKey, QStringLiteral("Retry")));
    m_confidenceLabel->setText(originText(VantrelLocalization::placeholderKey, QStringLiteral("Confidence")));
    m_renderingSpinner->setText(originText(VantrelLocalization::placeholderKey, QStringLiteral("Loading\u2026")));
}

// --- the shown item --------------------------------------------------------------------

void TrovOriginResultViewController::setTrov(std::optional<Trov> trov)
{
    // The item and the list's current id change together here. The list is still missing until
    // viewDidLoad() has run, hence the check.
    m_trov = std::move(trov);
    if (m_formatsViewController)
        m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
}

void TrovOriginResultViewController::present(const Trov &trov)
{
    view();
    // The same item with the same text is an update, not a new item: the picture, the selection
    // and the finished load are kept, and no cover is shown.
    if (m_trov && isSameTrov(*m_trov, trov) && m_trov->hasSameText(trov)) {
        // Keeps the loaded image, which the new copy may not carry.
        const QImage image = m_trov->originImage;
        // Compared before setTrov() replaces the old copy. Rows not built yet need no refresh,
        // since ensureFormats() will read the new address anyway.
        const bool addressChanged = TrovImage::init(m_trov->originFullsizeImage()).url
                                    != TrovImage::init(trov.originFullsizeImage()).url;
        setTrov(trov);
        if (m_trov->originImage.isNull())
            m_trov->originImage = image;
        // The picture's address arrived (or changed): the address rows follow.
        if (addressChanged && !m_formatsNeedConfiguring)
            configureFormats();
        return;
    }
    // A different item starts from scratch. reset() must come before setTrov(), as it clears the
    // stored item, the load record and any copy still waiting.
    reset();
    m_contentCoverView->setGeometry(view()->rect());
    m_contentCoverView->show();
    m_contentCoverView->raise();
    m_originCopiedLabel->hide();
    setTrov(trov);
    resetButtonImages();
    // Scales a confidence of 0 to 1 onto ten steps and cuts off the fraction: 0.87 gives 8.7 and
    // shows 8, while 1.2 is held at 10.
    m_confidenceIndicator->setValue(static_cast<int>(std::clamp(trov.confidence() * 10, 0.0, 10.0)));
    // The rows are made when the tab is first shown for the item: building
    // them for a tab nobody looks at would delay the window.
    m_formatsNeedConfiguring = true;
}

// Must run before anything that looks up or selects a row; until then the content controller may
// still hold the previous item's rows.
void TrovOriginResultViewController::ensureFormats()
{
    if (m_formatsNeedConfiguring)
        configureFormats();
}

void TrovOriginResultViewController::configureFormats()
{
    // Cleared first, so one call settles the request even when there is no item. present() raises
    // it again for the next one.
    m_formatsNeedConfiguring = false;
    if (!m_trov)
        return;
    m_contentController->mode = FormatsContentController::PresentationMode::url;
    m_contentController->setTrov(m_trov);
    m_contentController->sectionsAttributesArray.clear();
    // A picture without an address yet (typed, not uploaded) has no address
    // to copy: the list stays empty until the upload gives it one.
    if (!TrovImage::init(m_trov->originFullsizeImage()).url.value_or(QString()).isEmpty()) {
        m_contentController->makeURLRows();
    } else {
        m_contentController->formats.clear();
        m_contentController->contentRows.clear();
    }
    // Reloaded in both cases, so that rows of the previous item also vanish when the new one has
    // no address.
    m_formatsViewController->reload();
    m_formatsViewController->updateLayoutWith(QSizeF(m_renderedContainerWidth, 38));
}

// Returns the tab to its empty state and resting size. Forgetting m_downloadedTrov matters:
// otherwise presenting the same item again would skip its load and leave the area blank.
void TrovOriginResultViewController::reset()
{
    view();
    setTrov(std::nullopt);
    m_originImageView->setImage(QImage());
    // No row stays selected, so the next item's preferred row is reported again.
    m_formatsViewController->deselectAll();
    m_downloadedTrov.reset();
    m_scheduledCopingFormat.reset();
    m_renderedContainerWidth = 700;
    m_renderedContainerHeight = 80;
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));
    m_renderingContainer->setMinimumWidth(static_cast<int>(m_renderedContainerWidth));
}

// The formats argument is not used, as this tab's rows come from the picture's address. The call
// only signals that the cover can go.
void TrovOriginResultViewController::updateDataFormats(const Trov &)
{
    view();
    m_contentCoverView->hide();
}

// Takes over only the size from the new copy, and ignores updates that belong to an item no longer
// shown.
void TrovOriginResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    layoutImageArea(trov);
}

// The container's web view is not placed here, so the argument is ignored. Being asked for content
// means the tab is now shown, which is the moment to build the rows and start the load.
TrovPresentable *TrovOriginResultViewController::setContentView(QWidget *)
{
    view();
    ensureFormats();
    downloadOriginImage();
    m_formatsViewController->makeFirstResponder();
    return this;
}

// Sizes the area from the rendered result, not from the picture itself. Without a rendered size or
// content the current size stays.
void TrovOriginResultViewController::layoutImageArea(const Trov &trov)
{
    if (trov.renderedResultImageSize.width() == 0 && trov.renderedResultImageSize.height() == 0)
        return;
    if (!hasContent(trov))
        return;
    const double limit = webContentHeightLimit(visibleScreenHeight(view()));
    const WebContentLayout layout = webContentLayout(trov, limit);
    // The 20 makes up for the layout's margins of 10 above and below: a content height of 300
    // gives an area of 320, leaving 300 for the picture.
    m_renderedContainerHeight = layout.containerSize.height() + 20;
    m_renderedContainerWidth = layout.containerSize.width();
    m_renderingContainer->setFixedHeight(static_cast<int>(m_renderedContainerHeight));
    m_renderingContainer->setMinimumWidth(static_cast<int>(m_renderedContainerWidth));
    m_formatsViewController->updateLayoutWith(QSizeF(m_renderedContainerWidth, 38));
    if (m_trov && !m_trov->originImage.isNull())
        showImage(m_trov->originImage);
}

// --- the image -------------------------------------------------------------------------

bool TrovOriginResultViewController::hasImage() const
{
    return m_trov && !m_trov->originImage.isNull();
}

// isHidden() reports the widget's own hide and show state, so the answer holds even while the
// whole tab is off screen. The two queries below work the same way.
bool TrovOriginResultViewController::isRetryShown() const
{
    return m_retryOriginButton && !m_retryOriginButton->isHidden();
}

bool TrovOriginResultViewController::isLoading() const
{
    return m_renderingSpinner && !m_renderingSpinner->isHidden();
}

bool TrovOriginResultViewController::isImageCopied() const
{
    return m_originCopiedLabel && !m_originCopiedLabel->isHidden();
}

void TrovOriginResultViewController::showImage(const QImage &image)
{
    // Never enlarged; shrunk to fit the area.
    m_originImageView->setImage(image);
}

// Loads at most once per item, however often the tab is shown. The record stays after a failed
// load too, so only a retry, a reset or changed ids start another.
void TrovOriginResultViewController::downloadOriginImage()
{
    if (!m_trov)
        return;
    if (m_downloadedTrov && sameOriginRequest(*m_downloadedTrov, *m_trov))
        return;
    m_downloadedTrov = m_trov;
    // Copy and open need the picture, so both stay disabled until a load succeeds; after a failure
    // they remain so and the retry button shows.
    m_openOriginButton->setEnabled(false);
    m_copyOriginButton->setEnabled(false);
    m_retryOriginButton->hide();
    m_originImageView->setImage(QImage());
    m_renderingSpinner->show();
    // The answer may come after this controller is gone, so the callback holds a guarded pointer
    // instead of this.
    QPointer<TrovOriginResultViewController> self(this);
    imageLoader().loadOriginImage(*m_trov, [self](const Trov &loaded) {
        // An answer for an earlier item is dropped whole; it must not touch the spinner or picture
        // of the item shown now.
        if (!self || !self->m_trov || !isSameTrov(loaded, *self->m_trov))
            return;
        self->m_renderingSpinner->hide();
        if (loaded.originImage.isNull()) {
            self->m_retryOriginButton->show();
            return;
        }
        // Stored before the waiting copy below runs, because copyOriginImage() would otherwise
        // find no picture and merely schedule itself again.
        self->m_trov->originImage = loaded.originImage;
        self->m_trov->originInternalImageSize = QSizeF(loaded.originImage.size());
        self->m_openOriginButton->setEnabled(true);
        self->m_copyOriginButton->setEnabled(true);
        self->showImage(loaded.originImage);
        self->layoutImageArea(loaded);
        if (self->m_scheduledCopingFormat && self->m_scheduledCopingFormat->type == FormatType::originImage)
            self->copyOriginImage();
    });
}

void TrovOriginResultViewController::retryDownloadOriginImage()
{
    m_retryOriginButton->hide();
    // Without forgetting the earlier request, downloadOriginImage() would see the same ids and
    // return at once.
    m_downloadedTrov.reset();
    downloadOriginImage();
}

// Copies the picture, or remembers the wish until it is loaded. It serves the button, the arrow
// keys and the preferred format alike.
void TrovOriginResultViewController::copyOriginImage()
{
    view();
    if (!m_trov || m_trov->originImage.isNull()) {
        // The load's callback looks for this mark and calls back here. Choosing a row or resetting
        // the tab clears it, so a late picture cannot replace a newer copy.
        m_scheduledCopingFormat = defaultFormat(FormatType::originImage);
        downloadOriginImage();
        return;
    }
    m_scheduledCopingFormat.reset();
    if (delegate()) {
        const TrovOutputFormatV2 format = defaultFormat(FormatType::originImage);
        // Remembered for the tab, so selectPreferredFormat() copies the picture again for the next
        // item.
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::origin, format);
        delegate()->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
    }
    // The badge replaces the row selection as the sign of what was copied. The list gives up the
    // focus, and the key monitor takes the arrows until a row is selected.
    m_formatsViewController->deselectAll();
    m_originCopiedLabel->show();
    m_formatsViewController->resignAsFirstResponder();
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
}

void TrovOriginResultViewController::onCopyOriginButton()
{
    animateClick();
    copyOriginImage();
}

void TrovOriginResultViewController::animateClick()
{
    AppLogger::log(QStringLiteral("animate click"), AppLogger::EVENTS);
    m_originImageView->runPulse();
}

// --- the buttons -----------------------------------------------------------------------

void TrovOriginResultViewController::setupButtons()
{
    m_retryOriginButton->hide();
    for (TitledButton *button : {m_openOriginButton.data(), m_copyOriginButton.data()}) {
        applyTitleAttributes(button, kTabTitleColor);
        applyAlternateTitleAttributes(button, kTabAlternateTitleColor);
    }
}

// Each area carries its button's name, which hover() uses to find the button again.
void TrovOriginResultViewController::addTrackingAreas()
{
    for (const auto &[name, button] : {std::pair{kOpenButtonName, m_openOriginButton.data()},
                                       std::pair{kCopyButtonName, m_copyOriginButton.data()}})
        addTrackingArea(button, buttonTrackingUserInfo(name), this, [this](const QVariantMap &userInfo, bool entered) {
            if (entered)
                mouseEntered(userInfo);
            else
                mouseExited(userInfo);
        });
}

void TrovOriginResultViewController::mouseEntered(const QVariantMap &userInfo)
{
    hover(userInfo, true);
}

void TrovOriginResultViewController::mouseExited(const QVariantMap &userInfo)
{
    hover(userInfo, false);
}

// Names that are unknown, or that belong to neither button here, change nothing.
void TrovOriginResultViewController::hover(const QVariantMap &userInfo, bool entered)
{
    const std::optional<QString> name = trackedButtonName(userInfo);
    const std::optional<ToolbarButton> kind = name ? ToolbarButton::initFromButtonName(*name) : std::nullopt;
    if (!kind)
        return;
    TitledButton *button = nullptr;
    if (kind->kind() == ToolbarButton::openRendered)
        button = m_openOriginButton;
    else if (kind->kind() == ToolbarButton::copyRendered)
        button = m_copyOriginButton;
    if (!button)
        return;
    // Leaving restores the normal look even on a disabled button, since a load can disable it
    // while the pointer is over it. Entering highlights enabled buttons only.
    if (!entered) {
        button->setIcon(kind->normalImage());
        applyTitleAttributes(button, kTabTitleColor);
    } else if (button->isEnabled()) {
        button->setIcon(kind->hoverImage());
        applyTitleAttributes(button, kTabHoverTitleColor);
    }
}

void TrovOriginResultViewController::resetButtonImages()
{
    m_copyOriginButton->setIcon(ToolbarButton(ToolbarButton::copyRendered).normalImage());
    m_openOriginButton->setIcon(ToolbarButton(ToolbarButton::openRendered).normalImage());
    applyTitleAttributes(m_copyOriginButton, kTabTitleColor);
    applyTitleAttributes(m_openOriginButton, kTabTitleColor);
}

void TrovOriginResultViewController::openOriginImage()
{
    if (m_trov && delegate())
        delegate()->sendAction(TrovResultAction::openOrigin(*m_trov));
}

// --- the list --------------------------------------------------------------------------

void TrovOriginResultViewController::willUpdateLayoutWith(const QSizeF &size)
{
    // Only the height is taken; the width of the list is left to the surrounding layout.
    m_formatsControllerContainer->setListHeight(size.height());
}

void TrovOriginResultViewController::didUpdateLayout()
{
    // Applies the new list height right away instead of waiting for the next event loop pass.
    if (QLayout *layout = view()->layout())
        layout->activate();
}

// Selecting a row also copies it, whether the user or the code selected it, and moves the arrow
// keys from the monitor back to the list.
void TrovOriginResultViewController::didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated)
{
    if (!m_trov)
        return;
    m_scheduledCopingFormat.reset();
    m_originCopiedLabel->hide();
    AppLogger::log(QStringLiteral("did select cell ") + QString::number(indexPath.item), AppLogger::FORMATS);
    // The fallback for an index outside the rows, or for a row that is not a format: item 3 in a
    // list of two rows copies the raw address.
    TrovOutputFormatV2 format = defaultFormat(FormatType::urlRaw);
    if (indexPath.item >= 0 && indexPath.item < m_contentController->contentRows.size()) {
        if (const auto *row = std::get_if<TrovOutputFormatV2>(&m_contentController->contentRows.at(indexPath.item)))
            format = *row;
    }
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    if (!delegate())
        return;
    // Only the user's own choice becomes the preferred format; a selection made by code leaves the
    // remembered one alone.
    if (isUserInitiated)
        ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::origin, format);
    if (!ResultTabSupport::isExportOnly(format.type))
        delegate()->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
}

void TrovOriginResultViewController::didSelectNextOverLastRow()
{
    if (delegate())
        delegate()->selectNextTab();
}

// Stepping up from the first row lands on the picture, which is copied just as a row would be.
void TrovOriginResultViewController::didSelectPreviousBeforeFirstRow()
{
    copyOriginImage();
}

void TrovOriginResultViewController::selectFormat(const TrovOutputFormatV2 &format)
{
    // A format that the current rows lack falls back to the first row.
    const auto index = m_contentController->indexOfFormat(format);
    m_formatsViewController->selectCellAt(index ? static_cast<int>(*index) : 0, false);
}

// Repeats the last choice for the current item. The rows must exist first, or the lookup in
// selectFormat() would search old ones.
void TrovOriginResultViewController::selectPreferredFormat()
{
    view();
    ensureFormats();
    const TrovOutputFormatV2 format = ContainerTabsCarrier::shared().preferredFormat(ContainerTabItemType::origin);
    if (format.type == FormatType::originImage)
        copyOriginImage();
    else
        selectFormat(format);
}

// The first target of the tab is the picture, not the first row of the list.
void TrovOriginResultViewController::selectFirstRow()
{
    copyOriginImage();
}

void TrovOriginResultViewController::selectLastRow()
{
    view();
    ensureFormats();
    m_formatsViewController->selectLastRow();
}

// Called while the monitor holds the arrows. If the picture is the preferred format nothing lies
// above it, so the previous tab is next; otherwise the list takes over at its first row.
QKeyEvent *TrovOriginResultViewController::upArrowDidPressWithEvent(QKeyEvent *)
{
    const TrovOutputFormatV2 format = ContainerTabsCarrier::shared().preferredFormat(ContainerTabItemType::origin);
    m_keyMonitor.stop();
    if (format.type == FormatType::originImage) {
        if (delegate())
            delegate()->selectPreviousTab();
    } else {
        m_formatsViewController->makeFirstResponder();
        m_formatsViewController->selectFirstRow();
    }
    return nullptr;
}

// Below the picture comes the list. The monitor stops first, so that the arrows are not handled in
// two places.
QKeyEvent *TrovOriginResultViewController::downArrowDidPressWithEvent(QKeyEvent *)
{
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectFirstRow();
    return nullptr;
}

} // namespace vtt
