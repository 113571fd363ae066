// TrovContainerResultViewController: the toolbar's looks, its controls per
// mode, the new-items banner and the remaining items.
#include "result/TrovContainerResultViewController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <algorithm>

#include "foundation/UserSession.h"
#include "platform/Images.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "result/TrovContainerShared.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "store/TrovsObserver.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

using namespace trovcontainer;

namespace {

// Title colours of the open-original button: at rest, under the pointer, and for the alternate
// title. setupButtons and localize apply the first and third; applyHover switches between the
// first two and leaves the alternate title alone.
const QColor kOpenOriginTitle(70, 70, 71);
const QColor kOpenOriginHoverTitle(58, 181, 255);
const QColor kOpenOriginAlternateTitle(0, 111, 219);

} // namespace

// --- toolbar looks -------------------------------------------------------------------------------

void TrovContainerResultViewController::setupViews()
{
    ResultToolbarViews &t = m_toolbar;
    // The cast is unchecked, so the root view has to be a LayerView; another widget class here
    // would be undefined behaviour.
    static_cast<LayerView *>(view())->setBackgroundColor(Qt::white);
    t.separatorView->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    t.divider->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    // A fixed light look, whatever the desktop's theme.
    t.historyLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setTextColor(t.historyLabel, QColor(0x46, 0x46, 0x47));
    t.remainingTrovsLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    t.upgradeProButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    t.ocrFeedbackTellUsWhyButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Italic"), 12));
    // The frame of each button group and the separator inside it share m_defaultButtonBorderColor,
    // so a change of that colour has to reach the separators below as well.
    for (LayerView *group : {t.leftButtonsContainer.data(), t.rightButtonsContainer.data()}) {
        group->setCornerRadius(3);
        group->setBorderColor(m_defaultButtonBorderColor);
        group->setBorderWidth(1);
    }
    t.leftButtonsSeparatorView->setBackgroundColor(m_defaultButtonBorderColor);
    t.rightButtonsSeparatorView->setBackgroundColor(m_defaultButtonBorderColor);
    // The same background that applyHover puts back when the pointer leaves a history button. The
    // two have to agree, or a button would change its look after the first hover.
    for (LayerButton *button : {t.historyBackButton.data(), t.historyRewindBackButton.data(),
                                t.historyForwardButton.data(), t.historyRewindForwardButton.data()})
        button->setBackgroundColor(m_defaultButtonBackgroundColor);
    t.historyRewindBackButton->setIcon(Images::named(QStringLiteral("history_rewind_back_icon")));
    t.historyBackButton->setIcon(Images::named(QStringLiteral("history_back_icon")));
    t.historyForwardButton->setIcon(Images::named(QStringLiteral("history_forward_icon")));
    t.historyRewindForwardButton->setIcon(Images::named(QStringLiteral("history_rewind_forward_icon")));
    t.newTrovsNotificationView->setBackgroundColor(kVantrelBlue);
    t.newTrovsNotificationView->setCornerRadius(3);
    t.newTrovsLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    t.backButton->setIcon(ToolbarButton(ToolbarButton::back).normalImage());
    t.attachWindowButton->setIcon(Images::named(QStringLiteral("attach_window_icon")));
    t.openOriginalImageButton->setIcon(ToolbarButton(ToolbarButton::openOrigin).normalImage());
    t.openOriginalImageButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    t.openTrovWebButton->setIcon(Images::named(QStringLiteral("open_pdf_icon")));
    // Qt fills in no system background for the cover, so showing it does not by itself paint over
    // what lies beneath. applyHover reads its hidden flag to decide whether the thumbs react.
    t.ocrFeedbackNonInteractiveCover->setAttribute(Qt::WA_NoSystemBackground);
    // Sets the rest icons of the buttons that got none above, so their names stand in one place
    // and can be applied again later.
    resetToolbarImages();
}

void TrovContainerResultViewController::setupButtons()
{
    // The disabled state repeats the normal colours on purpose: updateRemainingTrovs disables this
    // button when there is no count, and without the second rule the style could change at that
    // moment.
    m_toolbar.upgradeProButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #0093FF; color: white; border: none; border-radius: 3px; padding: 0 10px; }"
                       "QPushButton:disabled { background: #0093FF; color: white; }"));
    applyTitleAttributes(m_toolbar.openOriginalImageButton, kOpenOriginTitle);
    applyAlternateTitleAttributes(m_toolbar.openOriginalImageButton, kOpenOriginAlternateTitle);
}

// Connects the toolbar's buttons, either to a handler of this class or straight to an action sent
// through sendAction. Call it once per set of widgets: each call adds new connections, so a second
// one would make a single click run its handler twice.
void TrovContainerResultViewController::setupActions()
{
    ResultToolbarViews &t = m_toolbar;
    // For handlers without arguments. Passing this as the context object makes Qt drop the
    // connection when the controller is destroyed, so the lambda can't run on a dead one.
    const auto on = [this](QAbstractButton *button, void (TrovContainerResultViewController::*action)()) {
        QObject::connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    };
    on(t.historyBackButton, &TrovContainerResultViewController::onHistoryBack);
    on(t.historyRewindBackButton, &TrovContainerResultViewController::onHistoryRewindBack);
    on(t.historyForwardButton, &TrovContainerResultViewController::onHistoryForward);
    on(t.historyRewindForwardButton, &TrovContainerResultViewController::onHistoryRewindForward);
    on(t.deleteButton, &TrovContainerResultViewController::onDelete);
    on(t.listButton, &TrovContainerResultViewController::onList);
    on(t.openOriginalImageButton, &TrovContainerResultViewController::onOpenOriginalImage);
    on(t.openTrovWebButton, &TrovContainerResultViewController::onOpenTrovWeb);
    on(t.backButton, &TrovContainerResultViewController::onBack);
    // Connected by hand because onSettings also takes the button that was clicked, which the
    // helper above can't pass.
    QObject::connect(t.settingsButton, &QAbstractButton::clicked, this,
                     [this] { onSettings(m_toolbar.settingsButton); });
    // For handlers that want the number of clicks. The count is read from the button when the
    // click arrives, not when the connection is made.
    const auto counted = [this](ClickCountingButton *button, void (TrovContainerResultViewController::*action)(int)) {
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, button, action] { (this->*action)(button->clickCount()); });
    };
    counted(t.ocrFeedbackThumbsUpButton, &TrovContainerResultViewController::onOCRThumbsUp);
    counted(t.ocrFeedbackThumbsDownButton, &TrovContainerResultViewController::onOCRThumbsDown);
    counted(t.ocrFeedbackTellUsWhyButton, &TrovContainerResultViewController::onTellUsWhy);
    // For buttons that need no handler of their own. The action is built once here and kept by
    // value in the lambda, so each click sends the same one.
    const auto raise = [this](QAbstractButton *button, TrovResultAction action) {
        QObject::connect(button, &QAbstractButton::clicked, this, [this, action] { sendAction(action); });
    };
    using Case = TrovResultAction::Case;
    raise(t.takeScreenshotButton, TrovResultAction::plain(Case::takeScreenshot));
    raise(t.uploadImageButton, TrovResultAction::plain(Case::uploadImage));
    raise(t.editorButton, TrovResultAction::plain(Case::openEditor));
    raise(t.canvasButton, TrovResultAction::openCanvas(std::nullopt));
    raise(t.pdfConversionButton, TrovResultAction::plain(Case::pdfList));
    raise(t.upgradeProButton, TrovResultAction::plain(Case::upgradeAccount));
    raise(t.attachWindowButton, TrovResultAction::plain(Case::attachWindow));
}

// Pairs each hover-sensitive button with a name that travels in the tracking area's user info. On
// enter or leave the name is read back and handed to applyHover, which finds the button again from
// it. A new entry therefore needs a name that ToolbarButton::initFromButtonName knows and a case
// in applyHover; with either missing, hovering does nothing.
void TrovContainerResultViewController::setupTrackingAreas()
{
    const ResultToolbarViews &t = m_toolbar;
    const std::pair<QWidget *, const char *> tracked[] = {
        {t.settingsButton, "settingsButtonName"},
        {t.takeScreenshotButton, "takeScreenshotButtonName"},
        {t.deleteButton, "deleteButtonName"},
        {t.historyBackButton, "historyBackButtonName"},
        {t.historyRewindBackButton, "historyRewindBackButtonName"},
        {t.historyForwardButton, "historyForwardButtonName"},
        {t.historyRewindForwardButton, "historyRewindForwardButtonName"},
        {t.openOriginalImageButton, "openOriginButtonName"},
        {t.ocrFeedbackThumbsUpButton, "thumbsUpButtonName"},
        {t.ocrFeedbackThumbsDownButton, "thumbsDownButtonName"},
        {t.editorButton, "editorButtonName"},
        {t.canvasButton, "canvasButtonName"},
        {t.listButton, "listButtonName"},
        {t.openTrovWebButton, "openTrovWebButtonName"},
        {t.pdfConversionButton, "pdfConversionButtonName"},
        {t.uploadImageButton, "uploadImageButtonName"},
    };
    // The callback holds a guarded pointer, which turns null once the controller is destroyed, so
    // a late enter or leave event is dropped instead of reaching freed memory.
    const QPointer<TrovContainerResultViewController> self(this);
    for (const auto &[button, name] : tracked)
        addTrackingArea(button, buttonTrackingUserInfo(QString::fromLatin1(name)), this,
                        [self](const QVariantMap &userInfo, bool entered) {
                            if (!self)
                                return;
                            if (const std::optional<QString> name = trackedButtonName(userInfo))
                                self->applyHover(*name, entered);
                        });
}

// Turns a tracked name into a button kind and gives that button its hover or rest look. An unknown
// name is ignored. The three lambdas hold the rules that several buttons share: swap the icon,
// change the background, or swap the icon if the feedback cover is hidden.
void TrovContainerResultViewController::applyHover(const QString &buttonName, bool entered)
{
    const std::optional<ToolbarButton> kind = ToolbarButton::initFromButtonName(buttonName);
    if (!kind)
        return;
    const ResultToolbarViews &t = m_toolbar;
    const auto swapImage = [&](QAbstractButton *button) {
        button->setIcon(entered ? kind->hoverImage() : kind->normalImage());
    };
    const auto history = [&](LayerButton *button) {
        // A disabled history button keeps its rest look.
        if (button->isEnabled())
            button->setBackgroundColor(entered ? m_hoverButtonBackgroundColor : m_defaultButtonBackgroundColor);
    };
    // While the cover is shown the thumbs keep whatever icon they have, on entering and on leaving
    // alike. isHidden looks at the cover's own flag, so a cover inside a hidden parent still
    // counts as shown unless it was hidden itself.
    const auto thumb = [&](QAbstractButton *button) {
        if (t.ocrFeedbackNonInteractiveCover->isHidden())
            swapImage(button);
    };
    switch (kind->kind()) {
    case ToolbarButton::settings: swapImage(t.settingsButton); return;
    case ToolbarButton::takeScreenshot: swapImage(t.takeScreenshotButton); return;
    case ToolbarButton::delete_: swapImage(t.deleteButton); return;
    case ToolbarButton::editor: swapImage(t.editorButton); return;
    case ToolbarButton::canvas: swapImage(t.canvasButton); return;
    case ToolbarButton::list: swapImage(t.listButton); return;
    case ToolbarButton::pdfConversion: swapImage(t.pdfConversionButton); return;
    case ToolbarButton::uploadImage: swapImage(t.uploadImageButton); return;
    case ToolbarButton::historyBack: history(t.historyBackButton); return;
    case ToolbarButton::historyRewindBack: history(t.historyRewindBackButton); return;
    case ToolbarButton::historyForward: history(t.historyForwardButton); return;
    case ToolbarButton::historyRewindForward: history(t.historyRewindForwardButton); return;
    case ToolbarButton::thumbsUp: thumb(t.ocrFeedbackThumbsUpButton); return;
    case ToolbarButton::thumbsDown: thumb(t.ocrFeedbackThumbsDownButton); return;
    // Its two icons are named here rather than taken from the kind, and the rest icon has to match
    // the one set in setupViews.
    case ToolbarButton::openTrovWeb:
        t.openTrovWebButton->setIcon(
            Images::named(entered ? QStringLiteral("open_pdf_hover_icon") : QStringLiteral("open_pdf_icon")));
        return;
    // The one button whose title colour follows the pointer along with its icon.
    case ToolbarButton::openOrigin:
        // Leaving restores the rest look even while disabled.
        if (entered && !t.openOriginalImageButton->isEnabled())
            return;
        swapImage(t.openOriginalImageButton);
        applyTitleAttributes(t.openOriginalImageButton, entered ? kOpenOriginHoverTitle : kOpenOriginTitle);
        return;
    default:
        return; // the tabs' own buttons
    }
}

// Sets the toolbar's texts and tooltips again, and can be repeated. Texts that are put together
// from several pieces, such as the remaining count and the tab titles, are rebuilt here too, so
// they don't stay in the former language.
void TrovContainerResultViewController::localize()
{
    const ResultToolbarViews &t = m_toolbar;
    const char *placeholder = "placeholder_value";
    t.settingsButton->setToolTip(localized("settings", "Settings"));
    t.takeScreenshotButton->setToolTip(localized(placeholder, "Create Trov from screenshot"));
    t.deleteButton->setToolTip(localized(placeholder, "Delete Trov"));
    t.historyBackButton->setToolTip(localized(placeholder, "Previous Trov"));
    t.historyRewindBackButton->setToolTip(localized(placeholder, "First Trov"));
    t.historyForwardButton->setToolTip(localized(placeholder, "Next Trov"));
    t.historyRewindForwardButton->setToolTip(localized(placeholder, "Last Trov"));
    t.openOriginalImageButton->setText(localized(placeholder, "Open Original Image"));
    // The colours are applied again after the new text, in the same pair as in setupButtons. This
    // also puts the title back to its rest colour if the pointer was over the button.
    applyTitleAttributes(t.openOriginalImageButton, kOpenOriginTitle);
    applyAlternateTitleAttributes(t.openOriginalImageButton, kOpenOriginAlternateTitle);
    t.editorButton->setToolTip(localized("create_trov_from_text", "Create Trov from text"));
    t.canvasButton->setToolTip(localized(placeholder, "Create Trov from drawing"));
    t.listButton->setToolTip(QStringLiteral("Trovs ") + localized("gallery", "Gallery"));
    t.openTrovWebButton->setToolTip(localized(placeholder, "Open in Trov Web"));
    t.pdfConversionButton->setToolTip(localized(placeholder, "Convert PDF"));
    t.uploadImageButton->setToolTip(localized("create_trov_by_image_upload", "Create Trov from images"));
    t.backButton->setToolTip(localized("back", "Back"));
    t.attachWindowButton->setToolTip(localized(placeholder, "Attach window to status bar"));
    t.upgradeProButton->setText(localized("upgrade_to_pro", "Upgrade to Pro"));
    t.ocrFeedbackTellUsWhyButton->setText(localized(placeholder, "Tell us why"));
    t.newTrovsLabel->setText(localized(placeholder, "New Trovs"));
    // The label joins a translated text with a number, so it is rebuilt from the session's current
    // count rather than set here.
    updateRemainingTrovs();
    // With no tab items the tabs control is left untouched. Otherwise the titles are changed in
    // the existing items first and the control reloads once, after the last of them.
    if (!m_tabItems.isEmpty()) {
        for (const ContainerTabItemPtr &item : std::as_const(m_tabItems))
            item->title = tabTitle(item->type);
        m_tabsControl->reloadTabs();
    }
}

// Puts the rest icons back on the buttons listed here, whatever hover icon they show.
// Open-original, the thumbs, open-web, back, attach and the history buttons are not covered. Does
// nothing before the view is loaded.
void TrovContainerResultViewController::resetToolbarImages()
{
    if (!isViewLoaded())
        return;
    const ResultToolbarViews &t = m_toolbar;
    const std::pair<QAbstractButton *, const char *> rest[] = {
        {t.takeScreenshotButton, "take_scrennshot_icon"}, {t.uploadImageButton, "upload_image_icon"},
        {t.listButton, "list_icon"},                      {t.editorButton, "type_trov_icon"},
        {t.canvasButton, "draw_canvas_icon"},             {t.pdfConversionButton, "pdf_conversion_icon"},
        {t.settingsButton, "more_icon"},                  {t.deleteButton, "trash_icon"},
    };
    for (const auto &[button, name] : rest)
        button->setIcon(Images::named(QString::fromLatin1(name)));
}

// --- controls per mode, banner, remaining items --------------------------------------------------

void TrovContainerResultViewController::setPopoverDetached(bool detached)
{
    // The flag is kept even when the view isn't loaded yet; updateToolbarForMode reads it later,
    // so an early call is not lost.
    m_isPopoverDetached = detached;
    if (isViewLoaded())
        m_toolbar.attachWindowButton->setVisible(detached);
}

// Shows the controls that belong to m_mode and hides the others. It has no check for a loaded
// view, so call it once the toolbar exists, and again after m_mode or m_trov changes. The
// new-items banner also depends on the mode but is handled by updateNewTrovsBanner.
void TrovContainerResultViewController::updateToolbarForMode()
{
    const ResultToolbarViews &t = m_toolbar;
    const bool result = m_mode == ResultContainerMode::result;
    t.backButton->setVisible(!result);
    // Everything in this list is visible in result mode alone. The casts give the list one element
    // type, which the braced loop needs. The upgrade view's visibility set here is separate from
    // its opacity, which updateRemainingTrovs controls.
    for (QWidget *widget :
         {static_cast<QWidget *>(t.openTrovWebButton), static_cast<QWidget *>(t.takeScreenshotButton),
          static_cast<QWidget *>(t.uploadImageButton), static_cast<QWidget *>(t.listButton),
          static_cast<QWidget *>(t.pdfConversionButton), static_cast<QWidget *>(t.divider),
          static_cast<QWidget *>(t.editorButton), static_cast<QWidget *>(t.canvasButton),
          static_cast<QWidget *>(t.historyLabel), static_cast<QWidget *>(t.historyBackButton),
          static_cast<QWidget *>(t.historyRewindBackButton), static_cast<QWidget *>(t.historyForwardButton),
          static_cast<QWidget *>(t.historyRewindForwardButton), static_cast<QWidget *>(t.leftButtonsContainer),
          static_cast<QWidget *>(t.leftButtonsSeparatorView), static_cast<QWidget *>(t.rightButtonsContainer),
          static_cast<QWidget *>(t.rightButtonsSeparatorView), static_cast<QWidget *>(m_tabsControl.data()),
          static_cast<QWidget *>(t.deleteButton), static_cast<QWidget *>(t.ocrFeedbackControlsView),
          static_cast<QWidget *>(t.upgradeProView)})
        widget->setVisible(result);
    // Needs a mode other than result, a current item and an original image for it. The order
    // matters: m_trov is tested before it is used, so having no item simply hides the button.
    t.openOriginalImageButton->setVisible(!result && m_trov && m_trov->hasOriginImage());
    t.attachWindowButton->setVisible(m_isPopoverDetached);
}

// Shows the banner when the first sync is done, at least one new item is unpresented and the
// container is in result mode. If one of these fails, the banner ends up hidden.
void TrovContainerResultViewController::updateNewTrovsBanner()
{
    if (!isViewLoaded())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolean(QString(DefaultsKey::firstTrovsSycningDoneKey))) {
        // A count of 0 hides the banner and a count of 3 shows it. In another mode control falls
        // through to the hide below, which overrides what was set here.
        m_toolbar.newTrovsNotificationView->setHidden(defaults.integer(QString(DefaultsKey::newUnpresentedTrovsKey)) < 1);
        if (m_mode == ResultContainerMode::result)
            return;
    }
    m_toolbar.newTrovsNotificationView->hide();
}

// Shows the session's remaining count next to the upgrade button. No session, no user info and no
// count are treated alike: the area turns transparent and its button is disabled.
void TrovContainerResultViewController::updateRemainingTrovs()
{
    if (!isViewLoaded())
        return;
    const std::shared_ptr<UserSession> session = UserSession::current();
    const std::optional<qint64> remaining =
        session && session->userInfo() ? session->userInfo()->remainingTrovs : std::nullopt;
    // Invisible without a count, but keeping its place.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_toolbar.upgradeProView->graphicsEffect());
    // The effect is created on the first call and found again on later ones. The view owns it once
    // it is set, so it must not be deleted here.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_toolbar.upgradeProView);
        m_toolbar.upgradeProView->setGraphicsEffect(effect);
    }
    // A count of 0 is still a count: the label then ends in 0 and the area stays visible. Without
    // a count the old text remains, unseen at opacity 0.
    if (remaining)
        m_toolbar.remainingTrovsLabel->setText(localized("placehoder_value", "Trovs remaining:") + QStringLiteral(" ")
                                               + QString::number(*remaining));
    effect->setOpacity(remaining ? 1.0 : 0.0);
    // A transparent widget still receives clicks, so the button has to be disabled as well, or an
    // invisible button could start an upgrade.
    m_toolbar.upgradeProButton->setEnabled(remaining.has_value());
}

void TrovContainerResultViewController::stopSyncingAnimation()
{
    // Clears the flag and nothing else; no widget is changed here.
    m_isSyncing = false;
}

// Watches the root view to keep the delete confirmation at full size and to time the first paint
// after a rendered image was set. The event is then passed to the base class, whose answer is
// returned, so neither check swallows it.
bool TrovContainerResultViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The delete confirmation keeps covering the whole window.
    if (watched == view() && event->type() == QEvent::Resize && m_confirmView)
        m_confirmView->setGeometry(view()->rect());
    if (watched == view() && event->type() == QEvent::Paint && m_renderedImageSetAt && m_paintObserver) {
        const double elapsed = mediaTime() - *m_renderedImageSetAt;
        // Cleared before the observer runs, so each start time is reported once and later paints
        // are ignored. An observer that leads to a new start time keeps it, as nothing resets it
        // afterwards.
        m_renderedImageSetAt.reset();
        m_paintObserver(elapsed);
    }
    return ViewController::eventFilter(watched, event);
}

} // namespace vtt
