#include "result/TrovContainerResultViewController.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "rendering/WebViewController.h"
#include "result/WebContentLayout.h"
#include "result/tabs/PlaceholderResultTab.h"
#include "result/tabs/ResultTabSupport.h"
#include "result/tabs/SolverHelpViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "store/TrovRemoteDataSource.h"
#include "store/TrovsObserver.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TCXStyles.h"
#include "ui/TCXThemes.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

using Kind = ContainerTabItemType;

QString localized(const char *key, const char *defaultText);

// The tab strip's title of a kind, in the current language.
QString tabTitle(Kind kind)
{
    switch (kind) {
    case Kind::result: return localized("ocr", "OCR");
    case Kind::data: return localized("data", "Data");
    default: return localized("original", "Original");
    }
}

ContainerTabItemPtr makeItem(Kind kind)
{
    auto item = std::make_shared<ContainerTabItem>(tabTitle(kind), kind);
    item->selectable = true;
    return item;
}

ContainerTabItemPtr itemOf(const QVariant &value)
{
    return value.canConvert<ContainerTabItemPtr>() ? value.value<ContainerTabItemPtr>() : nullptr;
}

std::unique_ptr<ViewController> fromStoryboard(const QString &storyboard, const QString &identifier)
{
    if (Storyboard *board = Storyboard::named(storyboard))
        return board->instantiateAs<ViewController>(identifier);
    return nullptr;
}

const char *userActionOfKind(Kind kind)
{
    switch (kind) {
    case Kind::result: return "select_result_tab";
    case Kind::data: return "select_data_tab";
    case Kind::origin: return "select_origin_tab";
    case Kind::solver: return "select_solver_tab";
    case Kind::trovChat: return "select_chat_tab";
    case Kind::search: return nullptr;
    }
    return nullptr;
}

QString localized(const char *key, const char *defaultText)
{
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

// A text of the bundle's table, or the English one when the table lacks it.
QString bundleText(const char *key, const char *english)
{
    const QString name = QString::fromLatin1(key);
    const QString text = Bundle::main().localizedString(name);
    return text.isEmpty() || text == name ? QString::fromUtf8(english) : text;
}

bool isDeleted(const Trov &trov)
{
    return trov.status() == PdfStatus::deleted;
}

QList<Trov> trovsOf(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    return value.canConvert<QList<Trov>>() ? value.value<QList<Trov>>() : QList<Trov>();
}

const QColor kOpenOriginTitle(70, 70, 71);
const QColor kOpenOriginHoverTitle(58, 181, 255);
const QColor kOpenOriginAlternateTitle(0, 111, 219);
const QColor kVantrelBlue(0, 147, 255);

} // namespace

TrovContainerResultViewController::TrovContainerResultViewController(ResultContainerParts parts, QObject *parent)
    : ViewController(parent), m_parts(std::move(parts)),
      m_defaultButtonTextColor(ColorPalette::vantrelDark2()),
      m_defaultButtonBackgroundColor(QColor(0x7D, 0x82, 0x9C, 26)),
      m_hoverButtonBackgroundColor(QColor(0x7D, 0x82, 0x9C, 51)),
      m_defaultButtonBorderColor(QColor(0x7D, 0x82, 0x9C, 77)),
      m_ocrFeedbackFlow(m_parts.feedback ? m_parts.feedback : OCRFeedbackCoordinator::create())
{
    m_ocrFeedbackFlow->setDelegate(this);
}

TrovContainerResultViewController::~TrovContainerResultViewController()
{
    NotificationCenter::defaultCenter().removeObservers(this);
    m_keyMonitor.stop();
    m_ocrFeedbackFlow->setDelegate(nullptr);
    m_ocrFeedbackFlow->closeFeedbackWindows();
    // The tabs and the editor go before the web view they may hold.
    removeEmbeddedController();
    m_editor = nullptr;
    m_editorViewController.reset();
    for (TrovPresentable *tab : m_presentables)
        tab->removeContentView();
    m_presentables.clear();
    for (Tab *tab : {&m_content, &m_data, &m_origin, &m_empty, &m_solver, &m_chat})
        tab->controller.reset();
    m_search.controller.reset();
    AppLogger::log(QStringLiteral("deinit TrovContainerResultViewController"), AppLogger::LIFECYCLE);
}

QSize TrovContainerResultViewController::sizeHint() const
{
    return QSize(760, 560);
}

// --- view and set-up -------------------------------------------------------------------------

QWidget *TrovContainerResultViewController::loadView()
{
    auto *root = new LayerView();
    root->setMinimumSize(760, 440);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar.buildToolbar(root);
    column->addWidget(m_toolbar.toolbar);
    column->addWidget(m_toolbar.separatorView);
    m_tabsControl = new TCXTabsControl(root);
    m_tabsControl->setObjectName(QStringLiteral("tabsControl"));
    m_tabsControl->setFixedHeight(kTabsControlHeight);
    column->addWidget(m_tabsControl);
    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerLayout = new QVBoxLayout(m_containerView);
    m_containerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_containerView, 1);
    m_toolbar.buildBottomBar(root);
    column->addWidget(m_toolbar.bottomBar);
    return root;
}

void TrovContainerResultViewController::viewDidLoad()
{
    m_keyMonitor.setDelegate(this);
    setupViews();
    setupTrackingAreas();
    setupTabsControl();
    setupResultControllers();
    setupButtons();
    setupActions();
    updateRemainingTrovs();
    localize();
    setupWebController();
    observeNotifications();
    updateToolbarForMode();
    updateHistoryControls(0, 0);
    m_toolbar.ocrFeedbackControlsView->hide();
    updateNewTrovsBanner();
    view()->installEventFilter(this);
}

void TrovContainerResultViewController::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto onMain = NotificationCenter::Delivery::MainQueue;
    const QPointer<TrovContainerResultViewController> self(this);
    auto guarded = [self](void (TrovContainerResultViewController::*method)()) {
        return [self, method](const Notification &) {
            if (self)
                (self.data()->*method)();
        };
    };
    center.addObserver(didChangeTrovsNotificationName,
                       [self](const Notification &notification) {
                           if (self)
                               self->handleTrovsChange(notification);
                       },
                       {}, onMain, this);
    center.addObserver(QString::fromLatin1(ApplicationController::didUpdateNewUnpresentedTrovsCountNotificationName),
                       guarded(&TrovContainerResultViewController::updateNewTrovsBanner), {}, onMain, this);
    center.addObserver(QString::fromLatin1(UserSession::didChangeUserInfoNotificationName),
                       guarded(&TrovContainerResultViewController::updateRemainingTrovs), {}, onMain, this);
    center.addObserver(TrovSyncProgress::didFinishSyncronizationTaskNotification,
                       guarded(&TrovContainerResultViewController::stopSyncingAnimation), {}, onMain, this);
    center.addObserver(VantrelLocalization::didChangeLanguageNotificationName,
                       guarded(&TrovContainerResultViewController::localize), {}, onMain, this);
}

void TrovContainerResultViewController::setupTabsControl()
{
    // Tabs 80 points wide; the strip keeps its own height.
    m_tabsControl->setStyle(std::make_shared<TCXTrovResultStyle>(TCXTrovResultTheme(), TCXTabWidth::flexible(80, 80)));
    m_tabsControl->setDataSource(this);
    m_tabsControl->setDelegate(this);
}

TrovContainerResultViewController::Tab
TrovContainerResultViewController::makeTab(const ResultContainerParts::TabMaker &maker, const QString &identifier,
                                           const std::function<std::unique_ptr<ViewController>()> &fallback)
{
    Tab tab;
    tab.controller = maker ? maker() : fromStoryboard(QStringLiteral("Result"), identifier);
    tab.presentable = dynamic_cast<TrovPresentable *>(tab.controller.get());
    if (!tab.presentable) {
        tab.controller = fallback();
        tab.presentable = dynamic_cast<TrovPresentable *>(tab.controller.get());
    }
    tab.presentable->setDelegate(this);
    tab.controller->view();
    return tab;
}

void TrovContainerResultViewController::setupResultControllers()
{
    const auto nothing = [] { return std::make_unique<PlaceholderResultTab>(); };
    m_content = makeTab(m_parts.content, QStringLiteral("TrovOCRResultViewController"),
                        [] { return std::make_unique<TrovOCRResultViewController>(); });
    m_data = makeTab(m_parts.data, QStringLiteral("TrovDataResultController"), nothing);
    m_origin = makeTab(m_parts.origin, QStringLiteral("TrovOriginResultViewController"),
                       [] { return std::make_unique<TrovOriginResultViewController>(); });
    m_empty = makeTab(m_parts.empty, QStringLiteral("TrovEmptyResultController"),
                      [] { return std::make_unique<PlaceholderResultTab>(false); });
    m_solver = makeTab(m_parts.solver, QStringLiteral("TrovSolverResultViewController"), nothing);
    m_chat = makeTab(m_parts.chat, QStringLiteral("TrovChatResultController"), nothing);
    m_presentables = {m_content.presentable, m_data.presentable,   m_origin.presentable,
                      m_empty.presentable,   m_solver.presentable, m_chat.presentable};
    // The search-result tab has a controller of its own, kept after the six.
    m_search = makeTab(m_parts.search, QStringLiteral("TrovSearchResultViewController"), nothing);
    m_presentables.append(m_search.presentable);
}

void TrovContainerResultViewController::setupWebController()
{
    if (m_parts.webController) {
        m_webController = m_parts.webController();
    } else if (Storyboard *board = Storyboard::named(QStringLiteral("ResultSupport"))) {
        m_webController = board->instantiateAs<WebViewController>(QStringLiteral("WebViewController"));
    }
    if (!m_webController)
        m_webController = std::make_unique<WebViewController>();
    m_webController->webLayoutType = WebLayoutType::withInset;
    QWidget *web = m_webController->view();
    web->setFixedSize(1400, 100);
}

void TrovContainerResultViewController::viewWillAppear()
{
    startKeyMonitor();
    updateNewTrovsBanner();
}

void TrovContainerResultViewController::viewWillDisappear()
{
    m_ocrFeedbackFlow->closeFeedbackWindows();
}

void TrovContainerResultViewController::viewDidDisappear()
{
    resetToolbarImages();
    m_keyMonitor.stop();
}

void TrovContainerResultViewController::startKeyMonitor()
{
    if (!m_keyMonitor.isStarted() && isViewLoaded())
        m_keyMonitor.start(view());
}

// --- toolbar looks -------------------------------------------------------------------------------

void TrovContainerResultViewController::setupViews()
{
    ResultToolbarViews &t = m_toolbar;
    static_cast<LayerView *>(view())->setBackgroundColor(Qt::white);
    t.separatorView->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    t.divider->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    // A fixed light look, whatever the desktop's theme.
    t.historyLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setTextColor(t.historyLabel, QColor(0x46, 0x46, 0x47));
    t.remainingTrovsLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    t.upgradeProButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
    t.ocrFeedbackTellUsWhyButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Italic"), 12));
    for (LayerView *group : {t.leftButtonsContainer.data(), t.rightButtonsContainer.data()}) {
        group->setCornerRadius(3);
        group->setBorderColor(m_defaultButtonBorderColor);
        group->setBorderWidth(1);
    }
    t.leftButtonsSeparatorView->setBackgroundColor(m_defaultButtonBorderColor);
    t.rightButtonsSeparatorView->setBackgroundColor(m_defaultButtonBorderColor);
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
    t.ocrFeedbackNonInteractiveCover->setAttribute(Qt::WA_NoSystemBackground);
    resetToolbarImages();
}

void TrovContainerResultViewController::setupButtons()
{
    m_toolbar.upgradeProButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #0093FF; color: white; border: none; border-radius: 3px; padding: 0 10px; }"
                       "QPushButton:disabled { background: #0093FF; color: white; }"));
    applyTitleAttributes(m_toolbar.openOriginalImageButton, kOpenOriginTitle);
    applyAlternateTitleAttributes(m_toolbar.openOriginalImageButton, kOpenOriginAlternateTitle);
}

void TrovContainerResultViewController::setupActions()
{
    ResultToolbarViews &t = m_toolbar;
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
    QObject::connect(t.settingsButton, &QAbstractButton::clicked, this,
                     [this] { onSettings(m_toolbar.settingsButton); });
    const auto counted = [this](ClickCountingButton *button, void (TrovContainerResultViewController::*action)(int)) {
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, button, action] { (this->*action)(button->clickCount()); });
    };
    counted(t.ocrFeedbackThumbsUpButton, &TrovContainerResultViewController::onOCRThumbsUp);
    counted(t.ocrFeedbackThumbsDownButton, &TrovContainerResultViewController::onOCRThumbsDown);
    counted(t.ocrFeedbackTellUsWhyButton, &TrovContainerResultViewController::onTellUsWhy);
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
    case ToolbarButton::openTrovWeb:
        t.openTrovWebButton->setIcon(
            Images::named(entered ? QStringLiteral("open_pdf_hover_icon") : QStringLiteral("open_pdf_icon")));
        return;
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
    updateRemainingTrovs();
    if (!m_tabItems.isEmpty()) {
        for (const ContainerTabItemPtr &item : std::as_const(m_tabItems))
            item->title = tabTitle(item->type);
        m_tabsControl->reloadTabs();
    }
}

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
    m_isPopoverDetached = detached;
    if (isViewLoaded())
        m_toolbar.attachWindowButton->setVisible(detached);
}

void TrovContainerResultViewController::updateToolbarForMode()
{
    const ResultToolbarViews &t = m_toolbar;
    const bool result = m_mode == ResultContainerMode::result;
    t.backButton->setVisible(!result);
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
    t.openOriginalImageButton->setVisible(!result && m_trov && m_trov->hasOriginImage());
    t.attachWindowButton->setVisible(m_isPopoverDetached);
}

void TrovContainerResultViewController::updateNewTrovsBanner()
{
    if (!isViewLoaded())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolean(QString(DefaultsKey::firstTrovsSycningDoneKey))) {
        m_toolbar.newTrovsNotificationView->setHidden(defaults.integer(QString(DefaultsKey::newUnpresentedTrovsKey)) < 1);
        if (m_mode == ResultContainerMode::result)
            return;
    }
    m_toolbar.newTrovsNotificationView->hide();
}

void TrovContainerResultViewController::updateRemainingTrovs()
{
    if (!isViewLoaded())
        return;
    const std::shared_ptr<UserSession> session = UserSession::current();
    const std::optional<qint64> remaining =
        session && session->userInfo() ? session->userInfo()->remainingTrovs : std::nullopt;
    // Invisible without a count, but keeping its place.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_toolbar.upgradeProView->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_toolbar.upgradeProView);
        m_toolbar.upgradeProView->setGraphicsEffect(effect);
    }
    if (remaining)
        m_toolbar.remainingTrovsLabel->setText(localized("placehoder_value", "Trovs remaining:") + QStringLiteral(" ")
                                               + QString::number(*remaining));
    effect->setOpacity(remaining ? 1.0 : 0.0);
    m_toolbar.upgradeProButton->setEnabled(remaining.has_value());
}

void TrovContainerResultViewController::stopSyncingAnimation()
{
    m_isSyncing = false;
}

bool TrovContainerResultViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The delete confirmation keeps covering the whole window.
    if (watched == view() && event->type() == QEvent::Resize && m_confirmView)
        m_confirmView->setGeometry(view()->rect());
    if (watched == view() && event->type() == QEvent::Paint && m_renderedImageSetAt && m_paintObserver) {
        const double elapsed = mediaTime() - *m_renderedImageSetAt;
        m_renderedImageSetAt.reset();
        m_paintObserver(elapsed);
    }
    return ViewController::eventFilter(watched, event);
}

// --- presenting --------------------------------------------------------------------------------

void TrovContainerResultViewController::presentTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                                                    const TrovTimeline &timeline)
{
    view();
    m_begin = mediaTime();
    m_trov.reset();
    setWebZoom(1.0);
    m_trov = trov;
    m_timeLine = timeline;
    m_mode = ResultContainerMode::result;
    updateToolbarForMode();
    updateNewTrovsBanner();
    m_tabsControl->setFixedHeight(kTabsControlHeight);
    if (position)
        updateHistoryControls(position->first.count, position->second.count);
    for (TrovPresentable *tab : m_presentables)
        tab->present(trov);
    m_ocrFeedbackFlow->closeFeedbackWindows();
    m_toolbar.ocrFeedbackControlsView->hide();
    updateOCRFeedbackControls();
    setDeleteEnabled(trov);
    // The editor leaves; the selected tab comes back below.
    removeEmbeddedEditor();
    if (m_embedded)
        m_embedded->setContentView(nullptr);
    // Sized for the item before its rendered image arrives, so the window
    // never takes the web view's resting width.
    layoutWebContent(trov);
    buildTabs();
    selectPreferredTab();
    sendAction(TrovResultAction::refreshData(trov));
    if (m_trov && hasContent(*m_trov) && !m_trov->isChemistry())
        renderWebContent(*m_trov, 0, true);
}

void TrovContainerResultViewController::reloadCurrentTrov()
{
    if (!m_trov || m_mode == ResultContainerMode::editor)
        return;
    if (m_embedded)
        m_embedded->reset();
    const Trov shown = *m_trov;
    presentTrov(shown, std::nullopt, TrovTimeline());
    if (hasContent(shown))
        updateTrov(shown);
    if (!shown.dataFormats.formats.isEmpty())
        updateDataFormats(shown);
}

void TrovContainerResultViewController::updateTrov(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    if (trov.renderedResultImage.isNull())
        return;
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    for (TrovPresentable *tab : m_presentables)
        tab->updateRenderedImage(trov);
    AppLogger::log(QStringLiteral("present trov delay: %1 s").arg(mediaTime() - m_begin), AppLogger::WEBVIEW);
    const QSizeF size = layoutWebContent(trov);
    if (trov.isChemistry())
        renderWebContent(trov, size.height(), false);
    m_renderedImageSetAt = mediaTime();
    view()->update();
}

void TrovContainerResultViewController::updateDataFormats(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    m_trov->dataFormats = trov.dataFormats;
    for (TrovPresentable *tab : m_presentables)
        tab->updateDataFormats(trov);
    if (AppLogger::isEnabled(AppLogger::RESULT)) {
        QStringList kinds;
        for (const TrovOutputFormatV2 &format : trov.dataFormats.formats)
            kinds << format.key();
        AppLogger::log(QStringLiteral("Returned data formats ") + kinds.join(QStringLiteral(", ")), AppLogger::RESULT);
    }
    buildTabs();
    selectPreferredTab();
    selectPreferredFormatSoon();
}

// --- tabs --------------------------------------------------------------------------------------

void TrovContainerResultViewController::buildTabs()
{
    if (!m_trov)
        return;
    m_tabItems.clear();
    m_availableTabs.clear();
    if (!hasContent(*m_trov)) {
        m_tabItems.append(makeItem(Kind::origin));
    } else {
        m_tabItems.append(makeItem(Kind::result));
        const TrovDataFormatsKeeper &formats = m_trov->dataFormats;
        const bool offersData = m_trov->isChemistry() ? !formats.containsOnlyChemistryFormats()
                                                      : !formats.formats.isEmpty();
        if (offersData)
            m_tabItems.append(makeItem(Kind::data));
        if (m_trov->hasOriginImage())
            m_tabItems.append(makeItem(Kind::origin));
    }
    for (const ContainerTabItemPtr &item : m_tabItems)
        m_availableTabs.insert(item->type);
    m_tabsControl->reloadTabs();
}

qsizetype TrovContainerResultViewController::indexOfKind(Kind kind) const
{
    for (qsizetype i = 0; i < m_tabItems.size(); ++i)
        if (m_tabItems.at(i)->type == kind)
            return i;
    return 0;
}

void TrovContainerResultViewController::selectPreferredTab()
{
    const Kind kind = ContainerTabsCarrier::shared().preferredTab(m_availableTabs);
    m_tabsControl->selectItemAtIndex(indexOfKind(kind), false);
}

std::optional<ContainerTabItemType> TrovContainerResultViewController::selectedTabKind() const
{
    if (!m_tabsControl)
        return std::nullopt;
    const auto index = m_tabsControl->selectedButtonIndex();
    if (!index || *index < 0 || *index >= m_tabItems.size())
        return std::nullopt;
    return m_tabItems.at(*index)->type;
}

TrovPresentable *TrovContainerResultViewController::controllerForTab(Kind kind) const
{
    switch (kind) {
    case Kind::result: return m_content.presentable;
    case Kind::data: return m_data.presentable;
    case Kind::origin:
        return m_trov && !hasContent(*m_trov) ? m_empty.presentable : m_origin.presentable;
    case Kind::solver:
    case Kind::search: return m_solver.presentable;
    case Kind::trovChat: return m_chat.presentable;
    }
    return nullptr;
}

QList<ContainerTabItemPtr> TrovContainerResultViewController::selectableTabItems() const
{
    QList<ContainerTabItemPtr> items;
    for (const ContainerTabItemPtr &item : m_tabItems) {
        TrovPresentable *tab = controllerForTab(item->type);
        if (tab && tab->isSelectable() && m_availableTabs.contains(item->type))
            items.append(item);
    }
    return items;
}

qsizetype TrovContainerResultViewController::tabsControlNumberOfTabs(TCXTabsControl *)
{
    return m_tabItems.size();
}

QVariant TrovContainerResultViewController::tabsControlItemAtIndex(TCXTabsControl *, qsizetype index)
{
    if (index < 0 || index >= m_tabItems.size())
        return {};
    return QVariant::fromValue(m_tabItems.at(index));
}

QString TrovContainerResultViewController::tabsControlTitleForItem(TCXTabsControl *, const QVariant &item)
{
    const ContainerTabItemPtr tab = itemOf(item);
    return tab ? tab->title : QString();
}

void TrovContainerResultViewController::tabsControlDidChangeSelection(TCXTabsControl *, const QVariant &item,
                                                                      bool isUserInitiated)
{
    if (const ContainerTabItemPtr tab = itemOf(item))
        tabSelectionDidChange(tab, isUserInitiated);
}

void TrovContainerResultViewController::tabSelectionDidChange(const ContainerTabItemPtr &item, bool isUserInitiated)
{
    showTab(*item);
    // The thumbs rate what the OCR and Original tabs show of an item with
    // an original image.
    const bool rated = item->type == Kind::result || item->type == Kind::origin;
    m_toolbar.ocrFeedbackControlsView->setVisible(m_trov && rated && m_trov->hasOriginImage());
    if (isUserInitiated) {
        ContainerTabsCarrier::shared().pushTab(item->type);
        selectPreferredFormatSoon();
    }
}

void TrovContainerResultViewController::showTab(const ContainerTabItem &item)
{
    if (!m_trov)
        return;
    for (TrovPresentable *tab : m_presentables)
        tab->removeContentView();
    if (item.type == Kind::search)
        return;
    if (const char *action = userActionOfKind(item.type))
        CrashReporter::setCustomValue(QStringLiteral("user_action"), QString::fromLatin1(action));
    TrovPresentable *tab = embedController(controllerForTab(item.type));
    if (!tab)
        return;
    QWidget *web = m_webController ? m_webController->view() : nullptr;
    tab->setContentView(web)->layoutContentView(web);
}

TrovPresentable *TrovContainerResultViewController::embedController(TrovPresentable *controller)
{
    if (!controller)
        return nullptr;
    if (m_embedded == controller)
        return controller;
    removeEmbeddedController();
    m_embedded = controller;
    QWidget *page = controller->tabView();
    m_containerLayout->addWidget(page);
    page->show();
    return controller;
}

void TrovContainerResultViewController::removeEmbeddedController()
{
    removeEmbeddedEditor();
    if (!m_embedded)
        return;
    QWidget *page = m_embedded->tabView();
    if (m_containerLayout)
        m_containerLayout->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    m_embedded = nullptr;
}

// --- the shared web view ---------------------------------------------------------------------

QSize TrovContainerResultViewController::webContainerSize() const
{
    return m_webController && m_webController->isViewLoaded() ? m_webController->view()->size() : QSize();
}

void TrovContainerResultViewController::setWebZoom(double scale)
{
    if (!m_webController || !m_webController->internalWebView())
        return;
    if (auto *engine = qobject_cast<QWebEngineView *>(m_webController->internalWebView()->widget()))
        engine->setZoomFactor(scale);
}

QSizeF TrovContainerResultViewController::layoutWebContent(const Trov &trov)
{
    if (!hasContent(trov))
        return QSizeF(0, 0);
    const WebContentLayout layout = webContentLayout(trov, webContentHeightLimit(visibleScreenHeight(view())));
    const double width = std::min(layout.containerSize.width() - 10, layout.contentSize.width() + 10);
    const double height = std::min(layout.containerSize.height() - 20, layout.contentSize.height());
    if (m_webController)
        m_webController->view()->setFixedSize(static_cast<int>(width), static_cast<int>(height));
    setWebZoom(layout.scale);
    return QSizeF(width - 20, height - 20);
}

void TrovContainerResultViewController::renderWebContent(const Trov &trov, double chemistryHeight,
                                                         bool skipChemistryHeight)
{
    if (!m_webController)
        return;
    const QString content = trov.renderableContent().value_or(QString());
    m_webController->clearContent();
    m_webController->turnOffMaxHeight();
    if (!skipChemistryHeight && trov.isChemistry())
        m_webController->setChemistryMaxHeight(chemistryHeight);
    int fontSize = 16;
    if (trov.isChemistry())
        fontSize = 8;
    else if (trov.text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        fontSize = 12;
    m_webController->render(content, fontSize, WebRenderingMode::markdown, WebAlignment::left, false);
}

// --- preferred formats ---------------------------------------------------------------------

void TrovContainerResultViewController::selectPreferredFormatSoon()
{
    const qsizetype index = indexOfKind(ContainerTabsCarrier::shared().preferredTab(m_availableTabs));
    QPointer<TrovContainerResultViewController> self(this);
    MainQueue::asyncAfter(kPreferredFormatDelay, [self, index] {
        if (self)
            self->selectPreferredFormatOfTab(index);
    });
}

void TrovContainerResultViewController::selectPreferredFormatOfTab(qsizetype index)
{
    if (index < 0 || index >= m_tabItems.size())
        return;
    if (TrovPresentable *tab = controllerForTab(m_tabItems.at(index)->type))
        tab->selectPreferredFormat();
}

// --- services for the tabs -----------------------------------------------------------------

void TrovContainerResultViewController::sendAction(const TrovResultAction &action)
{
    if (m_actionCompletion)
        m_actionCompletion(action);
}

void TrovContainerResultViewController::openLink(const QString &address)
{
    using Case = TrovResultAction::Case;
    // The three pages the solver's help links to.
    if (address == solverHelpAddress(SolverHelpLink::markdownOverview))
        sendAction(TrovResultAction::plain(Case::openMarkdownOverview));
    else if (address == solverHelpAddress(SolverHelpLink::trovNotes))
        sendAction(TrovResultAction::plain(Case::openTrovNotes));
    else if (address == solverHelpAddress(SolverHelpLink::markdownGithub))
        sendAction(TrovResultAction::plain(Case::openMarkdownGithub));
    else
        sendAction(TrovResultAction::openURL(address));
}

void TrovContainerResultViewController::selectNextTab()
{
    const auto index = m_tabsControl ? m_tabsControl->selectedButtonIndex() : std::nullopt;
    if (index && *index >= 0 && *index < m_tabItems.size())
        selectAdjacentTab(*m_tabItems.at(*index), false);
}

void TrovContainerResultViewController::selectPreviousTab()
{
    const auto index = m_tabsControl ? m_tabsControl->selectedButtonIndex() : std::nullopt;
    if (index && *index >= 0 && *index < m_tabItems.size())
        selectAdjacentTab(*m_tabItems.at(*index), true);
}

void TrovContainerResultViewController::selectAdjacentTab(const ContainerTabItem &item, bool up)
{
    const QList<ContainerTabItemPtr> list = selectableTabItems();
    if (list.isEmpty())
        return;
    qsizetype i = 0;
    for (qsizetype k = 0; k < list.size(); ++k)
        if (*list.at(k) == item) {
            i = k;
            break;
        }
    qsizetype j = up ? i - 1 : i + 1;
    if (j < 0)
        j = list.size() - 1;
    if (j == list.size())
        j = 0;
    if (j == i)
        return;
    const ContainerTabItemPtr target = list.at(j);
    qsizetype position = 0;
    for (qsizetype k = 0; k < m_tabItems.size(); ++k)
        if (*m_tabItems.at(k) == *target) {
            position = k;
            break;
        }
    m_tabsControl->selectItemAtIndex(position, true);
    if (TrovPresentable *tab = controllerForTab(target->type)) {
        if (up)
            tab->selectLastRow();
        else
            tab->selectFirstRow();
    }
}

void TrovContainerResultViewController::didCopyResultFormat(TrovOutputFormatV2::FormatType type)
{
    ContainerTabsCarrier::shared().setPreferredFormat(Kind::result, ResultTabSupport::defaultFormat(type));
    if (m_data.presentable)
        m_data.presentable->selectFormatOfType(type);
}

// --- history ---------------------------------------------------------------------------------

bool TrovContainerResultViewController::canMoveBackward() const
{
    return m_toolbar.historyBackButton && m_toolbar.historyBackButton->isEnabled();
}

bool TrovContainerResultViewController::canMoveForward() const
{
    return m_toolbar.historyForwardButton && m_toolbar.historyForwardButton->isEnabled();
}

void TrovContainerResultViewController::refreshHistoryPosition()
{
    if (!m_trov || !m_parts.historyPosition)
        return;
    const QPointer<TrovContainerResultViewController> self(this);
    m_parts.historyPosition(*m_trov, [self](const Trov &asked, const HistoryPosition &position) {
        if (self)
            self->applyHistoryPosition(asked, position.first.count, position.second.count);
    });
}

void TrovContainerResultViewController::applyHistoryPosition(const Trov &asked, qsizetype newer, qsizetype older)
{
    // An answer for an item no longer shown came too late.
    if (m_trov && isSameTrov(*m_trov, asked))
        updateHistoryControls(newer, older);
}

void TrovContainerResultViewController::updateHistoryControls(qsizetype newer, qsizetype older)
{
    view();
    const ResultToolbarViews &t = m_toolbar;
    t.historyBackButton->setEnabled(older >= 1);
    t.historyRewindBackButton->setEnabled(older >= 1);
    t.historyForwardButton->setEnabled(newer >= 1);
    t.historyRewindForwardButton->setEnabled(newer >= 1);
    t.historyLabel->setText(QString::number(older + 1) + QStringLiteral("/") + QString::number(newer + older + 1));
    // No hover colour stays on a button that has just been disabled.
    for (LayerButton *button : {t.historyBackButton.data(), t.historyRewindBackButton.data(),
                                t.historyForwardButton.data(), t.historyRewindForwardButton.data()})
        if (!button->isEnabled())
            button->setBackgroundColor(m_defaultButtonBackgroundColor);
}

void TrovContainerResultViewController::historyBack()
{
    if (m_trov)
        sendAction(TrovResultAction::historyBackward(*m_trov));
}

void TrovContainerResultViewController::historyRewindBack()
{
    if (m_trov)
        sendAction(TrovResultAction::historyRewindBackward(*m_trov));
}

void TrovContainerResultViewController::historyForward()
{
    if (!m_trov)
        return;
    sendAction(TrovResultAction::historyForward(*m_trov));
    ApplicationController::setNewUnpresentedTrovsCount(0);
}

void TrovContainerResultViewController::historyRewindForward()
{
    if (!m_trov)
        return;
    sendAction(TrovResultAction::historyRewindForward(*m_trov));
    ApplicationController::setNewUnpresentedTrovsCount(0);
}

// --- item commands ---------------------------------------------------------------------------

void TrovContainerResultViewController::setDeleteEnabled(const Trov &trov)
{
    m_toolbar.deleteButton->setEnabled(!isDeleted(trov));
}

void TrovContainerResultViewController::deleteTrov()
{
    if (m_mode == ResultContainerMode::editor) {
        if (m_editor)
            m_editor->clearEditor();
        return;
    }
    if (m_trov)
        showDeleteConfirmation();
}

void TrovContainerResultViewController::showDeleteConfirmation()
{
    if (m_confirmView) {
        m_confirmView->hide();
        m_confirmView->deleteLater();
        m_confirmView = nullptr;
    }
    RemoveTrovConfirmationInput *input = nullptr;
    std::unique_ptr<QWidget> overlay = makeRemoveTrovConfirmation(m_parts.removeTrovConfirmation, input);
    if (!input) {
        AppLogger::log(QStringLiteral("no delete confirmation to show"), AppLogger::RESULT);
        return;
    }
    input->setTrov(*m_trov);
    input->setDelegate(this);
    // It covers the whole container and follows its size.
    QWidget *cover = overlay.release();
    cover->setParent(view());
    cover->setGeometry(view()->rect());
    cover->raise();
    cover->show();
    m_confirmView = cover;
}

void TrovContainerResultViewController::confirmDelete(const Trov &trov)
{
    sendAction(TrovResultAction::delete_(trov));
    m_trov.reset();
    cancelDelete();
}

void TrovContainerResultViewController::cancelDelete()
{
    if (m_confirmView) {
        // The overlay may still be in its own click handler: it goes once that returns.
        m_confirmView->hide();
        m_confirmView->deleteLater();
    }
    m_confirmView = nullptr;
}

void TrovContainerResultViewController::backToList()
{
    if (m_trov && m_trov->isSearched)
        sendAction(TrovResultAction::back(TrovResultAction::BackType::searchList(m_trov->searchQuery.value_or(QString()))));
    else
        sendAction(TrovResultAction::back(TrovResultAction::BackType::list()));
    m_trov.reset();
    for (TrovPresentable *tab :
         {m_data.presentable, m_origin.presentable, m_content.presentable, m_empty.presentable, m_solver.presentable})
        tab->reset();
    m_search.presentable->reset();
    // The next editor mode makes a new editor.
    removeEmbeddedEditor();
    m_editor = nullptr;
    m_editorViewController.reset();
}

void TrovContainerResultViewController::openOriginalImage()
{
    if (m_trov)
        sendAction(TrovResultAction::openOrigin(*m_trov));
}

void TrovContainerResultViewController::openTrovWeb()
{
    if (!m_trov)
        return;
    if (const std::optional<QUrl> address = webURL(*m_trov))
        sendAction(TrovResultAction::openTrovWebURL(*address));
}

void TrovContainerResultViewController::showSettingsMenu(QWidget *sender)
{
    if (m_mainMenu && qobject_cast<QPushButton *>(sender))
        popUpMenuBelow(m_mainMenu, sender);
}

// --- OCR feedback ------------------------------------------------------------------------------

void TrovContainerResultViewController::onOCRThumbsUp(int clickCount)
{
    if (clickCount == 1)
        giveOCRFeedback(OCRFeedback::Accuracy::accurate);
}

void TrovContainerResultViewController::onOCRThumbsDown(int clickCount)
{
    if (clickCount == 1)
        giveOCRFeedback(OCRFeedback::Accuracy::inaccurate);
}

void TrovContainerResultViewController::onTellUsWhy(int clickCount)
{
    if (clickCount == 1)
        tellUsWhy();
}

void TrovContainerResultViewController::giveOCRFeedback(OCRFeedback::Accuracy accuracy)
{
    if (!m_trov)
        return;
    OCRFeedback feedback;
    feedback.trovID = m_trov->id;
    feedback.ocrFeedback = accuracy;
    feedback.isFilled = true;
    const std::optional<OCRFeedback> previous = m_trov->ocrFeedback;
    m_trov->ocrFeedback = feedback;
    m_ocrFeedbackFlow->setTrov(feedback, previous, *m_trov);
}

void TrovContainerResultViewController::tellUsWhy()
{
    const std::shared_ptr<UserSession> session = UserSession::current();
    if (!session)
        return;
    if (!session->localSettings().isShowOCRFeedbackReport) {
        SessionRecords::LocalSettings settings = session->localSettings();
        settings.isShowOCRFeedbackReport = true;
        // Saved and announced by the session.
        session->updateLocalSettings(settings);
    }
    giveOCRFeedback(OCRFeedback::Accuracy::inaccurate);
}

void TrovContainerResultViewController::updateOCRFeedbackControls()
{
    if (!m_trov || !m_trov->hasOriginImage())
        return;
    const ResultToolbarViews &t = m_toolbar;
    const QColor chosen = ColorPalette::colorFromHexString(QStringLiteral("#0093FF")).value_or(kVantrelBlue);
    const QColor neutral = ColorPalette::colorFromHexString(QStringLiteral("#7D819C")).value_or(Qt::gray);
    const QColor notChosen = ColorPalette::colorFromHexString(QStringLiteral("#D8DAE1")).value_or(Qt::lightGray);
    const QSize size = t.ocrFeedbackThumbsUpButton->iconSize();
    std::optional<OCRFeedback> verdict = m_trov->ocrFeedback;
    const bool fromItem = verdict.has_value();
    if (!verdict)
        verdict = m_ocrFeedbackFlow->scheduledFeedback(*m_trov);
    if (verdict) {
        const bool accurate = verdict->ocrFeedback == OCRFeedback::Accuracy::accurate;
        t.ocrFeedbackThumbsUpButton->setIcon(tintedImage(QStringLiteral("thumbs_up"), accurate ? chosen : notChosen, size));
        t.ocrFeedbackThumbsDownButton->setIcon(
            tintedImage(QStringLiteral("thumbs_down"), accurate ? notChosen : chosen, size));
        t.ocrFeedbackNonInteractiveCover->show();
        t.ocrFeedbackNonInteractiveCover->raise();
        t.ocrFeedbackTellUsWhyButton->setHidden(fromItem && verdict->isFilled);
    } else {
        t.ocrFeedbackThumbsUpButton->setIcon(tintedImage(QStringLiteral("thumbs_up"), neutral, size));
        t.ocrFeedbackThumbsDownButton->setIcon(tintedImage(QStringLiteral("thumbs_down"), neutral, size));
        t.ocrFeedbackTellUsWhyButton->hide();
        t.ocrFeedbackNonInteractiveCover->hide();
    }
}

void TrovContainerResultViewController::suspendForFeedbackWindow()
{
    sendAction(TrovResultAction::plain(TrovResultAction::Case::disableControls));
    m_keyMonitor.stop();
}

void TrovContainerResultViewController::resumeAfterFeedbackWindow()
{
    sendAction(TrovResultAction::plain(TrovResultAction::Case::enableControls));
    startKeyMonitor();
}

void TrovContainerResultViewController::ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov)
{
    if (m_trov && isSameTrov(*m_trov, trov)) {
        m_trov->ocrFeedback = feedback;
        updateOCRFeedbackControls();
    }
    Trov rated = trov;
    rated.ocrFeedback = feedback;
    sendAction(TrovResultAction::addOCRFeedback(rated));
}

void TrovContainerResultViewController::ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback)
{
    startKeyMonitor();
    if (m_trov && isSameTrov(*m_trov, trov)) {
        m_trov->ocrFeedback = feedback;
        updateOCRFeedbackControls();
    }
}

void TrovContainerResultViewController::ocrFeedbackDidFail(const Trov &trov, const SessionError &error)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    m_trov->ocrFeedback.reset();
    updateOCRFeedbackControls();
    showOCRFeedbackError(error);
}

void TrovContainerResultViewController::showOCRFeedbackError(const std::optional<SessionError> &error)
{
    if (!isViewLoaded() || !view()->window() || !view()->window()->isVisible())
        return;
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.messageText = QStringLiteral("Error with OCR Feedback");
    if (error)
        alert.informativeText = std::holds_alternative<NetworkError>(*error) ? QStringLiteral("Check internet connection")
                                                                             : localizedDescription(*error);
    Alerts::runModal(alert);
}

// --- editor mode ------------------------------------------------------------------------------

void TrovContainerResultViewController::notAvailable(const QString &what)
{
    if (m_parts.notAvailable) {
        m_parts.notAvailable(what);
        return;
    }
    AppLogger::log(what + QStringLiteral(": not available yet"), AppLogger::EDITOR);
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = bundleText("notice.notAvailableYet.format", "%1 is not available yet.").arg(what);
    alert.buttons = {QStringLiteral("OK")};
    Alerts::runModal(alert);
}

void TrovContainerResultViewController::openEditorMode(const TrovOutputFormatV2 &format, const Trov &trov,
                                                       bool clearFirst)
{
    if (clearFirst && m_editor)
        m_editor->clearEditor();
    if (!showEditor())
        return; // no editor in this build: the tabs stay
    m_mode = ResultContainerMode::editor;
    updateToolbarForMode();
    updateNewTrovsBanner();
    m_tabsControl->setFixedHeight(0);
    const bool markdown = format.type == TrovOutputFormatV2::FormatType::text || trov.type() == TrovType::text;
    if (m_editor)
        m_editor->loadTrov(trov, markdown, view()->width());
}

bool TrovContainerResultViewController::showEditor()
{
    if (!m_editor) {
        std::unique_ptr<ViewController> editor =
            m_parts.editor ? m_parts.editor() : fromStoryboard(QStringLiteral("ResultSupport"), QStringLiteral("TrovEditorViewController"));
        auto *screen = dynamic_cast<TrovEditorScreen *>(editor.get());
        if (!screen) {
            notAvailable(localized("placeholder_value", "The item editor"));
            return false;
        }
        m_editorViewController = std::move(editor);
        m_editor = screen;
        m_editor->setDelegate(this);
        m_editorViewController->view();
    }
    if (!m_editorEmbedded) {
        removeEmbeddedController();
        embedEditor();
    }
    return true;
}

void TrovContainerResultViewController::embedEditor()
{
    QWidget *page = m_editorViewController->view();
    m_containerLayout->addWidget(page);
    page->show();
    m_editorEmbedded = true;
}

void TrovContainerResultViewController::removeEmbeddedEditor()
{
    if (!m_editorEmbedded || !m_editorViewController)
        return;
    QWidget *page = m_editorViewController->view();
    if (m_containerLayout)
        m_containerLayout->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    m_editorEmbedded = false;
}

void TrovContainerResultViewController::backToResult()
{
    if (!m_trov)
        return;
    const Trov shown = *m_trov;
    presentTrov(shown, std::nullopt, TrovTimeline());
    if (m_editor)
        m_editor->clearEditor();
}

void TrovContainerResultViewController::editorDidUpdateTrov(const Trov &trov)
{
    if (!isDeleted(trov))
        presentTrov(trov, std::nullopt, TrovTimeline());
    sendAction(TrovResultAction::update(trov));
}

// --- changes of the stored items ---------------------------------------------------------------

void TrovContainerResultViewController::handleTrovsChange(const Notification &notification)
{
    if (!m_trov)
        return;
    refreshHistoryPosition();
    if (!notification.userInfo.value(QStringLiteral("trovs")).canConvert<QList<Trov>>())
        return;
    const QList<Trov> changed = trovsOf(notification.userInfo, QStringLiteral("trovs"));
    const auto match = std::find_if(changed.begin(), changed.end(),
                                    [this](const Trov &trov) { return isSameTrov(*m_trov, trov); });
    if (match == changed.end())
        return;
    Trov m = *match;
    m.isSearched = m_trov->isSearched;
    m.searchQuery = m_trov->searchQuery;
    m.preloaded = m_trov->preloaded;
    // An item the store removed counts as deleted, whatever its last answer
    // from the service said.
    const QList<Trov> removed = trovsOf(notification.userInfo, QStringLiteral("deleted"));
    const bool deleted = isDeleted(m) || std::any_of(removed.begin(), removed.end(), [&m](const Trov &trov) {
                             return isSameTrov(m, trov);
                         });
    if (!deleted && m.id == m_trov->id && m.localId == m_trov->localId && m.hasSameText(*m_trov)) {
        m_trov = m; // nothing to redraw
        return;
    }
    if (deleted) {
        sendAction(TrovResultAction::back(TrovResultAction::BackType::forTrov(*m_trov)));
        m_trov.reset();
        return;
    }
    replaceTrov(m);
}

void TrovContainerResultViewController::replaceTrov(const Trov &trov)
{
    if (m_mode == ResultContainerMode::editor)
        openEditorMode(ContainerTabsCarrier::shared().preferredFormat(Kind::result), trov, false);
    m_trov = trov;
    for (TrovPresentable *tab : m_presentables)
        tab->present(trov);
    refreshHistoryPosition();
    m_ocrFeedbackFlow->closeFeedbackWindows();
    updateOCRFeedbackControls();
    setDeleteEnabled(trov);
    sendAction(TrovResultAction::refreshData(trov));
}

// --- keys ----------------------------------------------------------------------------------------

QKeyEvent *TrovContainerResultViewController::returnDidPressWithEvent(QKeyEvent *event)
{
    // Return on the OCR tab opens the editor on its preferred format.
    const std::optional<Kind> selected = selectedTabKind();
    if (!selected || !m_trov || m_mode == ResultContainerMode::editor || *selected != Kind::result)
        return event;
    openEditorMode(ContainerTabsCarrier::shared().preferredFormat(Kind::result), *m_trov, true);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::controlReturnDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode != ResultContainerMode::editor)
        return event;
    if (m_editor)
        m_editor->save();
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::shiftReturnDidPressWithEvent(QKeyEvent *event)
{
    return controlReturnDidPressWithEvent(event);
}

QKeyEvent *TrovContainerResultViewController::historyKey(bool enabled, TrovResultAction (*make)(Trov), bool forward)
{
    if (!enabled || !m_trov)
        return nullptr;
    sendAction(make(*m_trov));
    if (forward)
        ApplicationController::setNewUnpresentedTrovsCount(0);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::leftArrowDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(canMoveBackward(), &TrovResultAction::historyBackward, false);
}

QKeyEvent *TrovContainerResultViewController::leftArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(m_toolbar.historyRewindBackButton->isEnabled(), &TrovResultAction::historyRewindBackward, false);
}

QKeyEvent *TrovContainerResultViewController::rightArrowDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(canMoveForward(), &TrovResultAction::historyForward, true);
}

QKeyEvent *TrovContainerResultViewController::rightArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(m_toolbar.historyRewindForwardButton->isEnabled(), &TrovResultAction::historyRewindForward, true);
}

QKeyEvent *TrovContainerResultViewController::removeDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    deleteTrov();
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::moveTabKey(bool up)
{
    const auto index = m_tabsControl->selectedButtonIndex();
    if (!index || m_tabItems.isEmpty())
        return nullptr;
    const qsizetype last = m_tabItems.size() - 1;
    qsizetype next = 0;
    if (up)
        next = *index == 0 ? last : *index - 1;
    else
        next = *index >= last ? 0 : *index + 1;
    m_tabsControl->selectItemAtIndex(next, true);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::upArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return moveTabKey(true);
}

QKeyEvent *TrovContainerResultViewController::downArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    return moveTabKey(false);
}

} // namespace vtt
