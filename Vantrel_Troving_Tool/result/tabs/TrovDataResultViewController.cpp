/*
 * Drives the data tab around one current item, m_trov, and hands copy and export requests to the
 * delegate. present() clears the previous item and raises a cover. updateDataFormats() then fills
 * the list and lifts the cover, while updateRenderedImage() sizes the rendering area. Answers for
 * an item other than m_trov are dropped, so late ones do no harm. The layout rules write plain
 * numbers into the height and width members, and applySizes() puts them on the widgets. The shared
 * content view must be handed over after present(), because presenting a new item lets go of it.
 */
#include "result/tabs/TrovDataResultViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

const QColor kFormatsBackground(0xF8, 0xF9, 0xFA);
// The parts of the screen the window's own bars and margins take.
constexpr double kTabChrome = 220;

// The text and both title colours are set together, so a changed title keeps its styling. Only the
// normal colour varies; the alternate one is fixed.
void setTitles(TitledButton *button, const QString &text, const QColor &color)
{
    button->setText(text);
    applyTitleAttributes(button, color);
    applyAlternateTitleAttributes(button, kTabAlternateTitleColor);
}

} // namespace

// No widget is made here. The content controller exists from the start because the list made in
// viewDidLoad() shares it.
TrovDataResultViewController::TrovDataResultViewController(QWidget *parent, ResultTabServices services)
    : ViewController(parent), m_services(std::move(services)),
      m_contentController(std::make_shared<FormatsContentController>())
{
}

TrovDataResultViewController::~TrovDataResultViewController()
{
    // The token stays 0 until viewDidLoad() registers the observer, so a controller whose view was
    // never made has nothing to remove.
    if (m_languageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
}

ContainerTabsCarrier &TrovDataResultViewController::carrier() const
{
    // A carrier passed in with the services wins over the shared one.
    return m_services.carrier ? *m_services.carrier : ContainerTabsCarrier::shared();
}

double TrovDataResultViewController::screenHeight() const
{
    if (m_screenHeight)
        return *m_screenHeight;
    return visibleScreenHeight(m_root);
}

double TrovDataResultViewController::contentHeight(double screenHeight)
{
    return webContentHeightLimit(screenHeight);
}

QSizeF TrovDataResultViewController::contentSize(const Trov &trov) const
{
    // Without a layout service the current sizes are returned. At rest that is 700 by 80, from
    // which renderedLayout() makes a container height of 70 and leaves the image height at 80, so
    // repeated calls do not shrink the area further.
    if (!m_services.contentLayout)
        return QSizeF(m_renderedWidth, m_renderedImageHeight);
    return m_services.contentLayout(trov, contentHeight(screenHeight()));
}

// --- view -------------------------------------------------------------------------------

QWidget *TrovDataResultViewController::loadView()
{
    m_root = new LayerView;
    m_root->setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The original image, closed unless the switch opens it.
    m_original.build(m_root);
    column->addWidget(m_original.area());
    column->addWidget(m_original.separator());

    // The rendered content: the window's shared web view lands here.
    const TabRenderingArea rendering = addRenderingArea(column, m_root);
    m_renderingContainer = rendering.container;
    m_renderingImageView = rendering.imageView;
    m_renderingSpinner = rendering.spinner;
    m_renderingRetryButton = rendering.retryButton;
    m_tooLargeLabel = rendering.tooLargeLabel;
    m_separatorView1 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView1);

    // Confidence on the left, the original's switch on the right.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 4, 14, 4);
    m_confidenceContainer = new LayerView(m_root);
    auto *confidence = new QHBoxLayout(m_confidenceContainer);
    confidence->setContentsMargins(0, 0, 0, 0);
    confidence->setSpacing(8);
    m_confidenceLabel = new QLabel(m_confidenceContainer);
    setTextColor(m_confidenceLabel, kTabTitleColor);
    m_confidenceLevelIndicator = new TabLevelIndicator(m_confidenceContainer);
    m_confidenceLevelIndicator->setFixedSize(100, 8);
    confidence->addWidget(m_confidenceLabel);
    confidence->addWidget(m_confidenceLevelIndicator);
    bar->addWidget(m_confidenceContainer);
    bar->addStretch();
    m_showOriginalButton = makeTabButton(m_root, 12);
    m_showOriginalButton->setLayoutDirection(Qt::RightToLeft); // the carrot after the title
    bar->addWidget(m_showOriginalButton);
    column->addLayout(bar);
    m_separatorView3 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView3);

    // The data formats.
    const TabFormatsArea formats = addFormatsArea(column, m_root, 10);
    m_formatsContainer = formats.container;
    m_formatsControllerContainer = formats.host;
    m_separatorView22 = makeTabSeparator(m_root);
    column->addWidget(m_separatorView22);

    // The cover is a child of the root but not in the column layout, so its geometry has to be set
    // by hand in viewDidLayout() and present().
    m_contentCoverView = new LayerView(m_root);
    m_contentCoverView->setBackgroundColor(Qt::white);
    m_contentCoverView->hide();
    return m_root;
}

void TrovDataResultViewController::viewDidLoad()
{
    // Looks.
    m_formatsContainer->setBackgroundColor(kFormatsBackground);
    m_showOriginalButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    m_renderingRetryButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_confidenceLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));

    // Retry buttons hidden, the switch's colours.
    m_renderingRetryButton->hide();
    m_renderingSpinner->hide();
    applyTitleAttributes(m_showOriginalButton, kTabTitleColor);
    applyAlternateTitleAttributes(m_showOriginalButton, kTabAlternateTitleColor);
    // Passing this as the context object makes Qt drop the connection when the controller is
    // destroyed.
    connect(m_showOriginalButton, &QPushButton::clicked, this, [this] { onShowHideOriginal(); });
    connect(m_original.retryButton(), &QPushButton::clicked, this, [this] { onRetryDownloadOriginImage(); });

    // Hover on the switch.
    m_showHideTracking = new TrackingArea(
        m_showOriginalButton, QVariantMap{{QStringLiteral("btnName"), showHideOriginalButtonName}},
        [this](const TrackingArea *area) {
            // The tracking area carries the button's name in its user info; a name that maps to no
            // known button, or to a different one, is ignored.
            const auto kind = ToolbarButton::initFromButtonName(area->userInfo().value(QStringLiteral("btnName")).toString());
            if (kind && kind->kind() == ToolbarButton::showHideOriginal)
                hoverShowHide(true);
        },
        [this](const TrackingArea *area) {
            const auto kind = ToolbarButton::initFromButtonName(area->userInfo().value(QStringLiteral("btnName")).toString());
            if (kind && kind->kind() == ToolbarButton::showHideOriginal)
                hoverShowHide(false);
        });

    // The list.
    m_formatsViewController =
        embedFormatsList(m_formatsControllerContainer, m_services.exports, this, m_contentController);

    applySizes();
    // localize() has to come second: both set the switch's title, and the translated text must
    // replace the fixed English one. The carrot icon is set by updateButtonsTitles() alone of the
    // two.
    updateButtonsTitles();
    localize();
    // The observer holds a QPointer, which turns null when the controller is destroyed, so the
    // closure never reaches a dead object.
    const QPointer<TrovDataResultViewController> self(this);
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [self](const Notification &) {
            if (self)
                self->localize();
        });
}

void TrovDataResultViewController::viewDidAppear()
{
    m_formatsViewController->makeFirstResponder();
}

void TrovDataResultViewController::viewDidDisappear()
{
    m_formatsViewController->deselectAll();
}

void TrovDataResultViewController::viewDidLayout()
{
    // No layout manages the cover, so it is stretched over the root again after each layout pass
    // and kept above its siblings. raise() does not make a hidden cover visible.
    if (m_contentCoverView && m_root) {
        m_contentCoverView->setGeometry(m_root->rect());
        m_contentCoverView->raise();
    }
}

void TrovDataResultViewController::applySizes()
{
    // The size members may change before the view exists; the widget pointers are still null then.
    if (!isViewLoaded())
        return;
    // renderedLayout() takes 10 off the content height, so a height of 6 gives -4, which is
    // clamped to 0 here.
    m_renderingContainer->setFixedSize(int(m_renderedWidth), int(std::max(0.0, m_renderedHeight)));
    // The image view is never taller than its container: an image height of 80 in a container of
    // 70 gives 70.
    m_renderingImageView->setFixedHeight(int(std::max(0.0, std::min(m_renderedImageHeight, m_renderedHeight))));
    m_formatsControllerContainer->setListHeight(m_formatsHeight);
}

void TrovDataResultViewController::localize()
{
    // The title names what a click will do, so it follows the strip's present state.
    const QString title = tabLocalized(m_original.isHidden() ? QStringLiteral("Show Original") : QStringLiteral("Hide Original"))
                          + QLatin1Char(' ');
    setTitles(m_showOriginalButton, title, kTabTitleColor);
    m_confidenceLabel->setText(tabLocalized(QStringLiteral("Confidence")));
    m_original.retryButton()->setText(tabLocalized(QStringLiteral("Retry")));
    m_renderingRetryButton->setText(tabLocalized(QStringLiteral("Retry")));
    // The line depends on the item as well as on the language, so it is rebuilt from m_trov.
    setTooLargeLine(m_tooLargeLabel, m_trov);
}

void TrovDataResultViewController::updateButtonsTitles()
{
    setTitles(m_showOriginalButton,
              m_original.isHidden() ? QStringLiteral("Show Original ") : QStringLiteral("Hide Original "), kTabTitleColor);
    m_showOriginalButton->setIcon(Images::named(m_original.isHidden() ? QStringLiteral("carrot_down")
                                                                   : QStringLiteral("carrot_up")));
}

void TrovDataResultViewController::hoverShowHide(bool entered)
{
    // The icon name is built from the strip's state plus a suffix: a hidden strip under the
    // pointer gives "carrot_down_hover".
    const QString base = m_original.isHidden() ? QStringLiteral("carrot_down") : QStringLiteral("carrot_up");
    m_showOriginalButton->setIcon(Images::named(entered ? base + QStringLiteral("_hover") : base));
    // The button's present text is passed back in, so hovering changes the colour and keeps the
    // translated title.
    setTitles(m_showOriginalButton, m_showOriginalButton->text(), entered ? kTabHoverTitleColor : kTabTitleColor);
}

bool TrovDataResultViewController::isCovered() const
{
    // isHidden() reports the cover's own flag. isVisible() would also be false whenever a parent
    // is not on screen, for example while another tab is shown.
    return m_contentCoverView && !m_contentCoverView->isHidden();
}

double TrovDataResultViewController::confidenceLevel() const
{
    return m_confidenceLevelIndicator ? m_confidenceLevelIndicator->value() : 0;
}

// --- item ------------------------------------------------------------------------------

void TrovDataResultViewController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    // The list controller is made in viewDidLoad(), so the view must exist before the next line
    // uses it.
    view();
    m_formatsViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
}

void TrovDataResultViewController::present(const Trov &trov)
{
    view();
    // Presenting the same item with the same text only refreshes the stored copy; selection,
    // sizes, strip and content view stay as they are. The same item with changed text goes through
    // the full reset below.
    if (m_trov && *m_trov == trov && m_trov->hasSameText(trov)) {
        m_trov = trov;
        return;
    }
    // reset() must run before setTrov(), since it clears m_trov. It also lets go of the shared
    // content view, so setContentView() has to follow present().
    reset();
    m_contentCoverView->setGeometry(m_root->rect());
    // The cover stays up until updateDataFormats() hides it, so the previous item's rows are not
    // seen under the new item.
    m_contentCoverView->show();
    m_contentCoverView->raise();
    setTrov(trov);
    m_showOriginalButton->setVisible(trov.hasOriginImage());
    m_renderingRetryButton->hide();
    // The image view would otherwise go on showing the previous item's picture until the new one
    // arrives.
    m_renderingImageView->setImage(QImage());
    showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, m_contentView, m_trov);
}

void TrovDataResultViewController::reset()
{
    view();
    // A row left selected from the previous item would keep the next
    // item's preferred format from being selected, and so copied.
    m_formatsViewController->deselectAll();
    // With no current item, the checks at the top of updateDataFormats() and updateRenderedImage()
    // turn away answers that are still on their way.
    setTrov(std::nullopt);
    removeContentView();
    hideOriginal();
    m_original.forget();
    m_renderedWidth = kRestingRenderedWidth;
    m_renderedHeight = kRestingRenderedHeight;
    applySizes();
}

void TrovDataResultViewController::rebuildList()
{
    // The rows are configured before the reload because the list draws on this same content
    // controller. With no item, configure() is given an empty optional.
    m_contentController->configure(m_trov, FormatsContentController::PresentationMode::data);
    m_formatsViewController->reload();
}

void TrovDataResultViewController::updateDataFormats(const Trov &trov)
{
    // Formats that arrive after the user has moved on to another item are dropped here.
    if (!m_trov || !(*m_trov == trov))
        return;
    // Only the formats are taken over; a rendered image already stored in m_trov is kept, so the
    // two updates can arrive in either order.
    m_trov->dataFormats = trov.dataFormats;
    rebuildList();
    // The indicator's value is ten times the confidence: 0.87 sets 8.7.
    m_confidenceLevelIndicator->setValue(m_trov->confidence() * 10);
    formatsLayout(*m_trov);
    // The remembered switch decides whether the strip opens for this item, but an item without an
    // original image keeps it closed whatever the setting.
    const bool show = ApplicationController::userDefaults().boolean(QString(DefaultsKey::showOriginalImageDataTabKey));
    if (show && trov.hasOriginImage())
        showOriginal();
    else
        hideOriginal();
    m_contentCoverView->hide();
}

void TrovDataResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !(*m_trov == trov))
        return;
    // The flag is handled before the image, so an item too large to draw returns early without
    // starting the spinner for a picture.
    m_trov->isTooLargeToDraw = trov.isTooLargeToDraw;
    showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, m_contentView, m_trov);
    if (trov.isTooLargeToDraw)
        return;
    // A null image means there is nothing to show yet: the spinner runs and the sizes stay
    // unchanged until a call brings the image.
    if (trov.renderedResultImage.isNull()) {
        m_renderingSpinner->show();
        m_renderingSpinner->startAnimation();
        return;
    }
    m_renderingSpinner->stopAnimation();
    m_renderingSpinner->hide();
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    m_renderingRetryButton->hide();
    renderedLayout(trov);
}

void TrovDataResultViewController::renderedLayout(const Trov &trov)
{
    // Without renderable content the previous sizes are kept.
    if (!hasRenderableContent(trov))
        return;
    const QSizeF size = contentSize(trov);
    // The container is 10 shorter than the content. A content size of 700 by 200 gives a container
    // height of 190 and an image height of 200, which applySizes() then cuts to 190.
    m_renderedHeight = size.height() - 10;
    m_renderedImageHeight = size.height();
    m_renderedWidth = size.width();
    applySizes();
}

void TrovDataResultViewController::formatsLayout(const Trov &trov)
{
    if (hasRenderableContent(trov))
        m_formatsViewController->updateLayoutWith(QSizeF(contentSize(trov).width(), kRowHeight));
    // This comes after the list's own layout update so that the fixed height has the last word
    // when there are no formats.
    if (trov.dataFormats.formats.isEmpty()) {
        m_formatsHeight = kNoFormatsHeight;
        applySizes();
    }
}

void TrovDataResultViewController::willUpdateLayoutWith(const QSizeF &size)
{
    const double h = screenHeight();
    // The list gets the height it asks for, up to what the screen leaves. With a screen of 900, an
    // original area of 150 and rendered content of 190, the limit is 900 - 220 - 150 - 190 = 340:
    // a list of 600 gets 340, one of 300 keeps 300. The original's area is subtracted even while
    // the strip is closed.
    m_formatsHeight = std::min(size.height(), h - kTabChrome - originalImageAreaHeight(h) - m_renderedHeight);
    applySizes();
}

// --- shared content view ------------------------------------------------------------------

TrovPresentable *TrovDataResultViewController::setContentView(QWidget *contentView)
{
    view();
    m_contentView = contentView;
    if (contentView) {
        if (auto *grid = qobject_cast<QGridLayout *>(m_renderingContainer->layout()))
            grid->addWidget(contentView, 0, 0);
        // Qt hides a widget when its parent changes, so the view has to be shown again after
        // moving in from another tab.
        contentView->show();
        // A newly added child lies on top of its siblings and would cover the spinner.
        m_renderingSpinner->raise();
        showTooLargeToDraw(m_tooLargeLabel, m_renderingSpinner, contentView, m_trov);
    }
    // The tab may be given the view before or after its formats arrive; the list is rebuilt from
    // whatever m_trov holds now.
    if (m_trov)
        rebuildList();
    m_formatsViewController->makeFirstResponder();
    return this;
}

void TrovDataResultViewController::layoutContentView(QWidget *)
{
}

void TrovDataResultViewController::removeContentView()
{
    // The view is detached only while it still sits in this tab's container. If another tab has
    // already taken it, clearing the parent would pull it out of there.
    if (m_contentView && m_contentView->parentWidget() == m_renderingContainer)
        m_contentView->setParent(nullptr);
    // The shared view is another tab's now, or no one's: a later answer
    // must not show it (without a parent it would become a window).
    m_contentView = nullptr;
}

// --- original strip ---------------------------------------------------------------------

void TrovDataResultViewController::showOriginal()
{
    // With no item or nothing renderable, the strip is laid out against a content height of 0, and
    // contentSize() is not asked.
    const bool content = m_trov && hasRenderableContent(*m_trov);
    m_original.show(content, content ? contentSize(*m_trov).height() : 0, screenHeight());
    updateButtonsTitles();
    downloadOriginal();
}

void TrovDataResultViewController::hideOriginal()
{
    m_original.hide();
    updateButtonsTitles();
}

void TrovDataResultViewController::onShowHideOriginal()
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    if (m_original.isHidden()) {
        // The choice is stored as well as applied, because updateDataFormats() reads it again for
        // the next item.
        defaults.setBool(QString(DefaultsKey::showOriginalImageDataTabKey), true);
        defaults.synchronize();
        showOriginal();
    } else {
        hideOriginal();
        defaults.setBool(QString(DefaultsKey::showOriginalImageDataTabKey), false);
        defaults.synchronize();
    }
}

void TrovDataResultViewController::downloadOriginal()
{
    if (!m_trov)
        return;
    m_original.load(*m_trov, m_services.images.get(), this, [this](const Trov &loaded) {
        // The item can change while the image loads, so the result is used only if it still
        // belongs to the current one.
        if (m_trov && *m_trov == loaded)
            m_original.finish(*m_trov, loaded);
    });
}

void TrovDataResultViewController::onRetryDownloadOriginImage()
{
    m_original.retryButton()->hide();
    // The earlier attempt is forgotten before loading, so that the retry starts afresh.
    m_original.forget();
    downloadOriginal();
}

// --- rows -----------------------------------------------------------------------------------

std::optional<TrovOutputFormatV2> TrovDataResultViewController::formatAt(const IndexPath &indexPath) const
{
    const auto &rows = m_contentController->contentRows;
    // An index outside the list gives no format, and callers then do nothing.
    if (indexPath.item < 0 || indexPath.item >= rows.size())
        return std::nullopt;
    // A row may hold something other than a format; such a row also yields nothing, so it can be
    // neither copied nor exported.
    if (const auto *format = std::get_if<TrovOutputFormatV2>(&rows.at(indexPath.item)))
        return *format;
    return std::nullopt;
}

void TrovDataResultViewController::didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    TrovPresentableDelegate *d = delegate();
    if (!m_trov || !format || !d)
        return;
    // Only a choice made by the user is remembered. Otherwise the fallback row picked by
    // selectPreferredFormat() would overwrite the stored preference.
    if (isUserInitiated)
        carrier().setPreferredFormat(ContainerTabItemType::data, *format);
    // Copying does not depend on who made the selection, so selecting the preferred format for a
    // new item copies it too.
    if (TrovResultAction::isCopyableFormat(*format))
        d->sendAction(TrovResultAction::copyToClipboard(*format, *m_trov));
}

void TrovDataResultViewController::exportRow(const IndexPath &indexPath)
{
    const std::optional<TrovOutputFormatV2> format = formatAt(indexPath);
    TrovPresentableDelegate *d = delegate();
    // Copyable formats are left out because selecting their row already copies them; the remaining
    // ones are exported. Each format thus has exactly one of the two actions.
    if (!m_trov || !format || !d || TrovResultAction::isCopyableFormat(*format))
        return;
    d->sendAction(TrovResultAction::export_(*format, *m_trov));
}

void TrovDataResultViewController::didDoubleClickCellAt(const IndexPath &indexPath)
{
    exportRow(indexPath);
}

void TrovDataResultViewController::didHitEnterOnCellAt(const IndexPath &indexPath)
{
    exportRow(indexPath);
}

void TrovDataResultViewController::didSelectNextOverLastRow()
{
    // Moving past the end of the list leaves the tab, and the delegate decides which tab comes
    // next.
    if (TrovPresentableDelegate *d = delegate())
        d->selectNextTab();
}

void TrovDataResultViewController::didSelectPreviousBeforeFirstRow()
{
    if (TrovPresentableDelegate *d = delegate())
        d->selectPreviousTab();
}

void TrovDataResultViewController::selectPreferredFormat()
{
    view();
    const TrovOutputFormatV2 preferred = carrier().preferredFormat(ContainerTabItemType::data);
    const std::optional<qsizetype> index = m_contentController->indexOfFormat(preferred);
    // If the preferred format is not among this item's rows, row 1 is selected instead. The
    // selection is marked as not made by the user, so the preference survives for later items.
    m_formatsViewController->selectCellAt(int(index.value_or(1)), false);
}

void TrovDataResultViewController::selectFormatOfType(TrovOutputFormatV2::FormatType type)
{
    view();
    if (!m_trov)
        return;
    const std::optional<qsizetype> index = m_contentController->indexOfFormatType(type);
    // A type this item does not offer leaves both the selection and the stored preference alone.
    if (!index)
        return;
    m_formatsViewController->selectCellAt(int(*index), true);
    const std::optional<TrovOutputFormatV2> format = formatAt(IndexPath{int(*index), 0});
    TrovPresentableDelegate *d = delegate();
    if (!format || !d || !m_trov)
        return;
    // Unlike selectPreferredFormat(), an explicit request for a type counts as the user's choice.
    // It is stored even when the format can only be exported; only the copy below depends on the
    // kind.
    carrier().setPreferredFormat(ContainerTabItemType::data, *format);
    if (TrovResultAction::isCopyableFormat(*format))
        d->sendAction(TrovResultAction::copyToClipboard(*format, *m_trov));
}

void TrovDataResultViewController::selectFirstRow()
{
    // Making the view first also makes the list, so this works before the tab has ever been shown.
    view();
    m_formatsViewController->selectFirstRow();
}

void TrovDataResultViewController::selectLastRow()
{
    view();
    m_formatsViewController->selectLastRow();
}

} // namespace vtt
