/*
 * Builds the result window's widgets, tab controllers and web view, then passes each item through
 * them. presentTrov() resets the state, stores its own copy in m_trov and hands it to the tabs;
 * the rendered image and the data formats follow through updateTrov() and updateDataFormats(),
 * which drop results for another item or another text. Tab building, layout and rendering read
 * m_trov, m_mode and m_presentables, so these are set before those steps run. m_presentables holds
 * plain pointers into controllers owned by the Tab members, which fixes the order of set-up and
 * teardown.
 */
#include "result/TrovContainerResultViewController.h"

#include <QVBoxLayout>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "rendering/DrawBound.h"
#include "rendering/WebViewController.h"
#include "result/TrovContainerShared.h"
#include "result/tabs/PlaceholderResultTab.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "store/TrovRemoteDataSource.h"
#include "store/TrovsObserver.h"
#include "ui/LayerView.h"
#include "ui/TCXStyles.h"
#include "ui/TCXThemes.h"

namespace vtt {

using namespace trovcontainer;

// m_parts is declared before the other members, so the parts have already been moved into it when
// m_ocrFeedbackFlow is initialised; the initialiser therefore reads m_parts and not the emptied
// parameter. The three greys share one colour and differ in alpha: 26, 51 and 77 of 255 are about
// 10, 20 and 30 percent.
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
    // The coordinator is shared and may outlive this controller. Clearing the delegate before
    // closing the windows keeps the did-close callbacks, which would resume the window, from
    // reaching an object that is being destroyed.
    m_ocrFeedbackFlow->setDelegate(nullptr);
    m_ocrFeedbackFlow->closeFeedbackWindows();
    // The tabs and the editor go before the web view they may hold.
    removeEmbeddedController();
    m_editor = nullptr;
    m_editorViewController.reset();
    // Each tab lets go of the content view while its controller still exists; the list of plain
    // pointers is emptied before the resets below would make them dangle.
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
    // Only the container has a stretch factor, so extra window height goes to the shown tab while
    // the toolbar, strip and bottom bar keep theirs.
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
    // Wraps a member function without arguments as an observer that ignores the notification. The
    // QPointer is tested at delivery, because the call comes through the main queue and the
    // controller may be gone by then.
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

// Takes the controller from the maker, or from the storyboard when no maker is given. A null
// controller and one that is no TrovPresentable both fail the cast and are replaced by the
// fallback, whose result is used without a further check, so a fallback must return a
// TrovPresentable. The plain pointer stays valid when the Tab is moved, since moving the
// unique_ptr leaves the object where it is.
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
    // Loads the view now, after the delegate is in place, so the tab has its widgets before the
    // first item is presented.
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

// A maker that returns null leads straight to a plain WebViewController; the storyboard is tried
// only when there is no maker.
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
    // isViewLoaded() is tested because view() would load the view as a side effect. A running
    // monitor is left alone, so repeated calls change nothing.
    if (!m_keyMonitor.isStarted() && isViewLoaded())
        m_keyMonitor.start(view());
}

// --- presenting --------------------------------------------------------------------------------

void TrovContainerResultViewController::presentTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                                                    const TrovTimeline &timeline)
{
    // Loads the view if needed: the toolbar, strip, tabs and web view used below come from
    // loadView() and viewDidLoad().
    view();
    m_begin = mediaTime();
    m_trov.reset();
    m_backAfterDeletionElsewhere.reset();
    setWebZoom(1.0);
    // Whether the item is drawn is decided from its size, for every item
    // shown: one too large to draw shows its rows and the line at once, and
    // has no formats but those its rows make.
    Trov shown = trov;
    shown.isTooLargeToDraw = isTooLargeToDraw(shown);
    if (shown.isTooLargeToDraw)
        shown.dataFormats = TrovDataFormatsKeeper();
    m_trov = shown;
    m_timeLine = timeline;
    // Set before selectPreferredTab(), because showTab() does nothing while the mode is editor.
    m_mode = ResultContainerMode::result;
    updateToolbarForMode();
    updateNewTrovsBanner();
    m_tabsControl->setFixedHeight(kTabsControlHeight);
    // A reload passes no position, and the history controls are then left as they are.
    if (position)
        updateHistoryControls(position->first.count, position->second.count);
    for (TrovPresentable *tab : m_presentables)
        tab->present(shown);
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
    // The action callback runs inside sendAction() and may change the shown item, so m_trov is
    // read afresh. Chemistry is left out here because its page needs the height limit that
    // updateTrov() gets from layoutWebContent() once the image is there.
    if (m_trov && hasContent(*m_trov) && !m_trov->isChemistry())
        renderWebContent(*m_trov, 0, true);
}

void TrovContainerResultViewController::reloadCurrentTrov()
{
    if (!m_trov || m_mode == ResultContainerMode::editor)
        return;
    if (m_embedded)
        m_embedded->reset();
    // A copy is needed: presentTrov() takes a reference and resets m_trov near its start, so
    // passing *m_trov would leave it reading a destroyed object. The copy also keeps the image and
    // formats, which are applied again below.
    const Trov shown = *m_trov;
    presentTrov(shown, std::nullopt, TrovTimeline());
    if (hasContent(shown))
        updateTrov(shown);
    if (!shown.dataFormats.formats.isEmpty())
        updateDataFormats(shown);
}

void TrovContainerResultViewController::updateTrov(const Trov &trov)
{
    // A picture drawn from another text of the item (a version the shown
    // one replaced meanwhile) is not the shown item's.
    if (!m_trov || !isSameTrov(*m_trov, trov) || !m_trov->hasSameText(trov))
        return;
    // An item too large to draw has no image, and none will come.
    if (trov.renderedResultImage.isNull() && !trov.isTooLargeToDraw)
        return;
    // Only the image, its size and the too-large flag are taken over; the rest of the item,
    // including formats that arrived earlier, stays as it is.
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    m_trov->isTooLargeToDraw = trov.isTooLargeToDraw;
    for (TrovPresentable *tab : m_presentables)
        tab->updateRenderedImage(trov);
    AppLogger::log(QStringLiteral("present trov delay: %1 s").arg(mediaTime() - m_begin), AppLogger::WEBVIEW);
    const QSizeF size = layoutWebContent(trov);
    if (trov.isChemistry())
        renderWebContent(trov, size.height(), false);
    // Noted before the repaint is requested, so the time given to the paint observer counts from
    // here.
    m_renderedImageSetAt = mediaTime();
    view()->update();
}

void TrovContainerResultViewController::updateDataFormats(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov) || !m_trov->hasSameText(trov))
        return;
    // Stored first because buildTabs() decides from m_trov->dataFormats whether there is a Data
    // tab. The strip is then rebuilt and the preferred tab chosen again, as Data may be a new
    // candidate.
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

} // namespace vtt
