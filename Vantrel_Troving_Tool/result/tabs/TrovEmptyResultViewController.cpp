/*
 * Builds and runs the result tab for an item with no recognised content: a message with a
 * new-capture button, the original picture, and a list of the picture's addresses. loadView()
 * creates the bare widgets, viewDidLoad() styles and connects them, and both must have run before
 * the item methods touch the list, which is why those methods call view() first. An item arrives
 * through present(), stays under a white cover until updateDataFormats(), and has its picture
 * requested in setContentView(). Copies and other commands leave as actions to the delegate, while
 * the carrier remembers the chosen format. Keyboard control alternates between the list and the
 * key monitor.
 */
#include "result/tabs/TrovEmptyResultViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/VantrelLocalization.h"
#include "platform/ProgressIndicator.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

const QColor kBadgeColor(0x00, 0x93, 0xFF);

QString localized(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

} // namespace

// No widget exists after construction. The content controller is made here because it is shared:
// addressRows() fills it, and the list controller created in viewDidLoad() is handed the same
// object.
TrovEmptyResultViewController::TrovEmptyResultViewController(QWidget *parent, ResultTabServices services)
    : ViewController(parent), m_services(std::move(services)),
      m_contentController(std::make_shared<FormatsContentController>())
{
}

TrovEmptyResultViewController::~TrovEmptyResultViewController()
{
    // The monitor reports to this object, so it is stopped before the members are destroyed.
    m_keyMonitor.stop();
    // The token stays 0 when the view was never loaded, and then there is no observer to remove.
    if (m_languageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
    AppLogger::log(QStringLiteral("deinit TrovSimpleResultViewController"), AppLogger::LIFECYCLE);
}

ContainerTabsCarrier &TrovEmptyResultViewController::carrier() const
{
    // A carrier passed in with the services takes precedence over the shared one, so the
    // remembered format can be kept apart from the rest of the application.
    return m_services.carrier ? *m_services.carrier : ContainerTabsCarrier::shared();
}

// --- view -------------------------------------------------------------------------------

QWidget *TrovEmptyResultViewController::loadView()
{
    m_root = new LayerView;
    m_root->setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The message and a new capture.
    m_messageContainer = new LayerView(m_root);
    auto *message = new QHBoxLayout(m_messageContainer);
    message->setContentsMargins(20, 14, 20, 14);
    m_ocrErrorLabel = new QLabel(m_messageContainer);
    setTextColor(m_ocrErrorLabel, kTabTitleColor);
    auto *tryAgain = new RoundedColoredButton(m_messageContainer);
    tryAgain->bgColor = ColorPalette::vantrelMain();
    tryAgain->foreColor = Qt::white;
    tryAgain->cornerRadius = 4;
    tryAgain->setFixedSize(96, 30);
    m_tryAgainButton = tryAgain;
    message->addWidget(m_ocrErrorLabel);
    message->addStretch();
    message->addWidget(m_tryAgainButton);
    column->addWidget(m_messageContainer);
    m_separatorView1 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView1);

    // The original image with its buttons and the copied badge.
    auto *originRow = new QHBoxLayout;
    originRow->setContentsMargins(0, 10, 0, 6);
    m_originContainer = new LayerView(m_root);
    auto *origin = new QVBoxLayout(m_originContainer);
    origin->setContentsMargins(20, 0, 20, 0);
    origin->setSpacing(6);
    // The picture, spinner, Retry button and copied badge all go into cell 0,0 of this grid, so
    // they lie on top of one another. Showing or hiding one does not move the others.
    auto *imageArea = new QGridLayout;
    m_originImageView = new TabImageView(m_originContainer);
    m_originImageView->setFixedHeight(int(kOriginImageHeight));
    m_originSpinner = new ProgressIndicator(m_originContainer);
    m_originSpinner->setStyle(ProgressIndicator::Style::spinning);
    m_originSpinner->setControlSize(ProgressIndicator::ControlSize::small);
    m_originRetryButton = makeTabButton(m_originContainer, 13);
    m_originCopiedContainer = new LayerView(m_originContainer);
    auto *badge = new QHBoxLayout(m_originCopiedContainer);
    badge->setContentsMargins(0, 0, 0, 0);
    m_originCopiedLabelBackgroundView = new LayerView(m_originCopiedContainer);
    auto *badgeInside = new QHBoxLayout(m_originCopiedLabelBackgroundView);
    badgeInside->setContentsMargins(10, 2, 10, 2);
    m_originCopiedLabel = new QLabel(m_originCopiedLabelBackgroundView);
    setTextColor(m_originCopiedLabel, Qt::white);
    badgeInside->addWidget(m_originCopiedLabel);
    badge->addWidget(m_originCopiedLabelBackgroundView);
    imageArea->addWidget(m_originImageView, 0, 0);
    imageArea->addWidget(m_originSpinner, 0, 0, Qt::AlignCenter);
    imageArea->addWidget(m_originRetryButton, 0, 0, Qt::AlignCenter);
    imageArea->addWidget(m_originCopiedContainer, 0, 0, Qt::AlignTop | Qt::AlignRight);
    origin->addLayout(imageArea);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch();
    m_copyOriginButton = makeTabButton(m_originContainer, 12);
    m_openOriginButton = makeTabButton(m_originContainer, 12);
    buttons->addWidget(m_copyOriginButton);
    buttons->addWidget(m_openOriginButton);
    buttons->addStretch();
    origin->addLayout(buttons);
    originRow->addStretch();
    originRow->addWidget(m_originContainer);
    originRow->addStretch();
    column->addLayout(originRow);
    m_separatorView3 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView3);

    // The addresses of the original image.
    m_formatsContainer = new LayerView(m_root);
    auto *formats = new QVBoxLayout(m_formatsContainer);
    formats->setContentsMargins(10, 10, 10, 10);
    m_formatsControllerContainer = new FormatsListHost(m_formatsContainer);
    formats->addWidget(m_formatsControllerContainer);
    formats->addStretch();
    // With stretch 1 the address area takes the height left over by the message and the picture.
    column->addWidget(m_formatsContainer, 1);

    // The cover is a child of the root but is not added to the column, since it has to lie over
    // the whole content. Its geometry is therefore set by hand in present() and viewDidLayout().
    m_contentCoverView = new LayerView(m_root);
    m_contentCoverView->setBackgroundColor(Qt::white);
    m_contentCoverView->hide();
    return m_root;
}

// Gives a toolbar button its title colours and its mouse tracking. The name travels in the
// tracking area's user info, and the hover look changes only if that name resolves to a known
// toolbar button.
void TrovEmptyResultViewController::setupButton(TitledButton *button, const QString &name)
{
    applyTitleAttributes(button, kTabTitleColor);
    applyAlternateTitleAttributes(button, kTabAlternateTitleColor);
    new TrackingArea(
        button, QVariantMap{{QStringLiteral("btnName"), name}},
        [this, button](const TrackingArea *area) {
            if (ToolbarButton::initFromButtonName(area->userInfo().value(QStringLiteral("btnName")).toString()))
                hover(button, true);
        },
        [this, button](const TrackingArea *area) {
            if (ToolbarButton::initFromButtonName(area->userInfo().value(QStringLiteral("btnName")).toString()))
                hover(button, false);
        });
}

void TrovEmptyResultViewController::viewDidLoad()
{
    setKeyDelegate(m_keyMonitor, this);

    // Looks.
    m_formatsContainer->setBackgroundColor(QColor(0x7D, 0x82, 0x9C, int(0.05 * 255)));
    m_originCopiedContainer->hide();
    m_originCopiedLabelBackgroundView->setBackgroundColor(kBadgeColor);
    m_originCopiedLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    // Half the badge's height gives it round ends. The 4 is the top and bottom margin of 2 each
    // from loadView(), so a label 16 high gives (16 + 4) / 2 = 10. The font has to be set before
    // this, because the size hint depends on it.
    m_originCopiedLabelBackgroundView->setCornerRadius(
        (m_originCopiedLabel->sizeHint().height() + 4) / 2.0);
    m_originContainer->setFixedWidth(int(kOriginContainerWidth));
    m_ocrErrorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 12));
    m_tryAgainButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));

    // The address list.
    m_formatsViewController =
        embedFormatsList(m_formatsControllerContainer, m_services.exports, this, m_contentController);

    // Buttons.
    m_originRetryButton->hide();
    m_originSpinner->hide();
    setupButton(m_openOriginButton, openOriginButtonName);
    setupButton(m_copyOriginButton, copyOriginButtonName);
    connect(m_openOriginButton, &QPushButton::clicked, this, [this] { onOpenOrigin(); });
    connect(m_copyOriginButton, &QPushButton::clicked, this, [this] { onCopyOrigin(); });
    connect(m_tryAgainButton, &QPushButton::clicked, this, [this] { onTryAgain(); });
    connect(m_originRetryButton, &QPushButton::clicked, this, [this] { onRetryDownloadImage(); });
    resetButtonImages();

    // Sets the first texts; the observer below runs the same method again after a language change.
    localize();
    // The callback holds a guarded pointer, which turns null when the controller is destroyed, so
    // a late notification does nothing.
    const QPointer<TrovEmptyResultViewController> self(this);
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [self](const Notification &) {
            if (self)
                self->localize();
        });
}

void TrovEmptyResultViewController::localize()
{
    m_originCopiedLabel->setText(tabLocalized(QStringLiteral("copied")).toUpper());
    m_tryAgainButton->setText(tabLocalized(QStringLiteral("Try again")));
    // The " PNG" suffix is added outside the localized text, so it stays the same in all
    // languages.
    m_copyOriginButton->setText(localized(QStringLiteral("copy"), QStringLiteral("Copy")) + QStringLiteral(" PNG"));
    applyTitleAttributes(m_copyOriginButton, kTabTitleColor);
    m_openOriginButton->setText(tabLocalized(QStringLiteral("Open")) + QStringLiteral(" PNG"));
    applyTitleAttributes(m_openOriginButton, kTabTitleColor);
    m_originRetryButton->setText(tabLocalized(QStringLiteral("Retry")));
    m_ocrErrorLabel->setText(tabLocalized(QStringLiteral("We were unable to OCR that image.")));
}

void TrovEmptyResultViewController::hover(TitledButton *button, bool entered)
{
    // Any button other than the open button is treated as the copy button. That holds because
    // setupButton() is called for these two alone; a third tracked button would need its own case
    // here.
    const ToolbarButton kind(button == m_openOriginButton ? ToolbarButton::openOrigin : ToolbarButton::copyOrigin);
    if (entered) {
        // A disabled button ignores the pointer entering, but leaving is handled regardless. A
        // button that is disabled while the pointer is over it thus still gets its normal look
        // back.
        if (!button->isEnabled())
            return;
        button->setIcon(kind.hoverImage());
        applyTitleAttributes(button, kTabHoverTitleColor);
    } else {
        button->setIcon(kind.normalImage());
        applyTitleAttributes(button);
    }
}

// Restores the normal look directly, without depending on the pointer leaving. A tab that
// disappears under the pointer would otherwise come back with a highlighted button.
void TrovEmptyResultViewController::resetButtonImages()
{
    m_copyOriginButton->setIcon(ToolbarButton(ToolbarButton::copyOrigin).normalImage());
    m_openOriginButton->setIcon(ToolbarButton(ToolbarButton::openOrigin).normalImage());
    applyTitleAttributes(m_copyOriginButton, kTabTitleColor);
    applyTitleAttributes(m_openOriginButton, kTabTitleColor);
}

// Ends the tab's transient state: hover look, badge, key monitor and row selection. If the monitor
// kept running, arrow keys would go on acting on a tab that is no longer shown.
void TrovEmptyResultViewController::viewDidDisappear()
{
    resetButtonImages();
    hideBadge();
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->deselectAll();
}

void TrovEmptyResultViewController::viewDidLayout()
{
    if (m_contentCoverView && m_root) {
        m_contentCoverView->setGeometry(m_root->rect());
        m_contentCoverView->raise();
    }
}

// Tests the cover's own hidden flag rather than its visibility on screen, so the answer does not
// depend on whether the window is showing.
bool TrovEmptyResultViewController::isCovered() const
{
    return m_contentCoverView && !m_contentCoverView->isHidden();
}

bool TrovEmptyResultViewController::isCopiedBadgeVisible() const
{
    return m_originCopiedContainer && !m_originCopiedContainer->isHidden();
}

void TrovEmptyResultViewController::hideBadge()
{
    m_originCopiedContainer->hide();
}

// --- item ---------------------------------------------------------------------------------

void TrovEmptyResultViewController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    // Loads the view if needed; the list controller used on the next line is created in
    // viewDidLoad().
    view();
    m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
}

// Drops the item along with everything tied to it. The list's rows are not rebuilt here; present()
// does that through addressRows() once the new item is set.
void TrovEmptyResultViewController::clear()
{
    // As in the Data tab: the next item's preferred row must be selectable anew.
    m_formatsViewController->deselectAll();
    setTrov(std::nullopt);
    m_originImageView->setImage(QImage());
    m_originRequest.forget();
    // A copy still waiting for the old picture must not be carried out when the next item's
    // picture arrives.
    m_scheduledCopingFormat.reset();
}

void TrovEmptyResultViewController::reset()
{
    // clear() uses the list controller in its first statement, so the view has to exist by then.
    view();
    clear();
}

// The order matters: old state is cleared first, the cover goes up before the content changes, and
// the item is set before addressRows(), which builds the rows from m_trov. The picture is not
// requested here.
void TrovEmptyResultViewController::present(const Trov &trov)
{
    view();
    clear();
    m_contentCoverView->setGeometry(m_root->rect());
    m_contentCoverView->show();
    m_contentCoverView->raise();
    setTrov(trov);
    resetButtonImages();
    addressRows();
    m_formatsViewController->updateLayoutWith(QSizeF(kRowWidth, kRowHeight));
}

void TrovEmptyResultViewController::addressRows()
{
    m_contentController->configure(m_trov, FormatsContentController::PresentationMode::url);
    m_formatsViewController->reload();
}

// The argument is not used, because present() has already built the address rows from the item.
// The call serves as the signal to take the cover away.
void TrovEmptyResultViewController::updateDataFormats(const Trov &)
{
    view();
    m_contentCoverView->hide();
}

// Neither the passed widget nor its layout is touched; the call marks the moment at which the
// picture is worth downloading and the list should get the keyboard.
TrovPresentable *TrovEmptyResultViewController::setContentView(QWidget *)
{
    view();
    downloadOriginal();
    m_formatsViewController->makeFirstResponder();
    return this;
}

void TrovEmptyResultViewController::willUpdateLayoutWith(const QSizeF &size)
{
    m_formatsHeight = size.height();
    m_formatsControllerContainer->setListHeight(m_formatsHeight);
}

void TrovEmptyResultViewController::didUpdateLayout()
{
    // Applies the changed list height at once rather than at the next layout pass.
    if (QLayout *layout = m_root->layout())
        layout->activate();
}

// --- original image -----------------------------------------------------------------------

void TrovEmptyResultViewController::downloadOriginal()
{
    if (!m_trov)
        return;
    // The first callback puts the picture area into its loading state, the second handles the
    // outcome. Copy and Open are disabled here and enabled again in originDidLoad() on success, so
    // after a failure they stay disabled next to the Retry button.
    m_originRequest.request(
        *m_trov, m_services.images.get(), this,
        [this] {
            m_openOriginButton->setEnabled(false);
            m_copyOriginButton->setEnabled(false);
            m_originRetryButton->hide();
            m_originImageView->setImage(QImage());
            m_originSpinner->show();
            m_originSpinner->startAnimation();
        },
        [this](const Trov &loaded) { originDidLoad(loaded); });
}

void TrovEmptyResultViewController::originDidLoad(const Trov &loaded)
{
    // The user may have moved to another item during the download; a result for an earlier item
    // must not change the current one's picture or spinner.
    if (!m_trov || !(*m_trov == loaded))
        return;
    m_originSpinner->stopAnimation();
    m_originSpinner->hide();
    // A failed load leaves m_scheduledCopingFormat as it is, so a copy asked for earlier is still
    // carried out if a retry succeeds.
    if (!OriginImageRequest::take(*m_trov, loaded)) {
        m_originRetryButton->show();
        return;
    }
    m_originImageView->setImage(loaded.originImage);
    m_openOriginButton->setEnabled(true);
    m_copyOriginButton->setEnabled(true);
    if (m_scheduledCopingFormat && m_scheduledCopingFormat->type == FormatType::originImage)
        copyOriginImage();
}

void TrovEmptyResultViewController::onRetryDownloadImage()
{
    m_originRetryButton->hide();
    // The remembered request is dropped so that the same item can be requested again.
    m_originRequest.forget();
    downloadOriginal();
}

// Copies the picture, or postpones the copy until it has loaded. For example, a call with no
// picture yet stores the format and starts the download; originDidLoad() then finds the stored
// format and calls this again, and this time the action is sent and the badge shown. The list also
// calls this when the selection moves past either end, so the picture and the rows form a ring:
// with three rows, pressing Down four times from the picture leads back to it.
void TrovEmptyResultViewController::copyOriginImage()
{
    if (!m_trov || m_trov->originImage.isNull()) {
        m_scheduledCopingFormat = originImageFormat();
        downloadOriginal();
        return;
    }
    // Cleared before the action is sent, so one request leads to one copy.
    m_scheduledCopingFormat.reset();
    if (TrovPresentableDelegate *d = delegate()) {
        carrier().setPreferredFormat(ContainerTabItemType::origin, originImageFormat());
        d->sendAction(TrovResultAction::copyToClipboard(originImageFormat(), *m_trov));
    }
    // The rows are deselected and the list gives up the keyboard, so that the picture is the one
    // marked target. From here the key monitor receives the arrows.
    m_formatsViewController->deselectAll();
    m_originCopiedContainer->show();
    m_originCopiedContainer->raise();
    m_formatsViewController->resignAsFirstResponder();
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(m_root);
}

void TrovEmptyResultViewController::onOpenOrigin()
{
    TrovPresentableDelegate *d = delegate();
    if (d && m_trov)
        d->sendAction(TrovResultAction::openOrigin(*m_trov));
}

void TrovEmptyResultViewController::onCopyOrigin()
{
    // The pulse answers a click on the button; copies reached by keyboard or through the
    // remembered format go straight to copyOriginImage() without it.
    m_originImageView->runPulse();
    copyOriginImage();
}

void TrovEmptyResultViewController::onTryAgain()
{
    if (TrovPresentableDelegate *d = delegate())
        d->sendAction(TrovResultAction::plain(TrovResultAction::Case::takeScreenshot));
}

// --- keys and rows ----------------------------------------------------------------------------

QKeyEvent *TrovEmptyResultViewController::upArrowDidPressWithEvent(QKeyEvent *)
{
    // The monitor stops before the list takes the keyboard, so the next arrow key is handled by
    // one of them and not both. Up from the picture enters the list at its last row, Down at its
    // first.
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectLastRow();
    return nullptr;
}

QKeyEvent *TrovEmptyResultViewController::downArrowDidPressWithEvent(QKeyEvent *)
{
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    m_formatsViewController->selectFirstRow();
    return nullptr;
}

// Makes a row the current target and copies its format. The badge goes away and the keyboard
// returns to the list even when there turns out to be nothing to copy.
void TrovEmptyResultViewController::didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated)
{
    if (!m_trov)
        return;
    // Choosing a row cancels a waiting picture copy, which would otherwise overwrite the clipboard
    // when the download ends.
    m_scheduledCopingFormat.reset();
    AppLogger::log(QStringLiteral("did select cell ") + QString::number(indexPath.item), AppLogger::FORMATS);
    hideBadge();
    TrovOutputFormatV2 format = rawAddressFormat();
    const auto &rows = m_contentController->contentRows;
    // An index out of range, or a row that holds something other than a format, leaves the raw
    // address as the format.
    if (indexPath.item >= 0 && indexPath.item < rows.size()) {
        if (const auto *row = std::get_if<TrovOutputFormatV2>(&rows.at(indexPath.item)))
            format = *row;
    }
    m_keyMonitor.stop();
    m_formatsViewController->makeFirstResponder();
    if (!hasPictureAddress()) {
        // An empty address: nothing to copy, and a selected row would read
        // "copied"; the clipboard keeps what it holds.
        m_formatsViewController->deselectAll();
        return;
    }
    TrovPresentableDelegate *d = delegate();
    if (!d)
        return;
    // A selection made by the program, as in selectPreferredFormat(), must not replace the format
    // the user chose.
    if (isUserInitiated)
        carrier().setPreferredFormat(ContainerTabItemType::origin, format);
    if (TrovResultAction::isCopyableFormat(format))
        d->sendAction(TrovResultAction::copyToClipboard(format, *m_trov));
}

// Restores the remembered choice for this kind of tab: the picture goes through copyOriginImage(),
// anything else selects a row.
void TrovEmptyResultViewController::selectPreferredFormat()
{
    view();
    const TrovOutputFormatV2 preferred = carrier().preferredFormat(ContainerTabItemType::origin);
    if (preferred.type == FormatType::originImage) {
        copyOriginImage();
        return;
    }
    if (!hasPictureAddress())
        return; // no address to choose for the user
    // A remembered format that is not among the rows falls back to row 0. The false marks the
    // selection as not made by the user.
    const std::optional<qsizetype> index = m_contentController->indexOfFormat(preferred);
    m_formatsViewController->selectCellAt(int(index.value_or(0)), false);
}

bool TrovEmptyResultViewController::hasPictureAddress() const
{
    // A missing URL is turned into an empty string, so a missing and an empty address both count
    // as none.
    return m_trov && !TrovImage::init(m_trov->originFullsizeImage()).url.value_or(QString()).isEmpty();
}

void TrovEmptyResultViewController::selectFirstRow()
{
    view();
    m_formatsViewController->selectFirstRow();
}

void TrovEmptyResultViewController::selectLastRow()
{
    view();
    m_formatsViewController->selectLastRow();
}

} // namespace vtt
