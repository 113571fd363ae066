#include "result/TrovContainerResultViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "rendering/WebViewController.h"
#include "result/ContainerTabsCarrier.h"
#include "result/WebContentLayout.h"
#include "result/tabs/PlaceholderResultTab.h"
#include "result/tabs/ResultTabSupport.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "ui/LayerView.h"
#include "ui/TCXStyles.h"
#include "ui/TCXThemes.h"

namespace vtt {

namespace {

using Kind = ContainerTabItemType;

ContainerTabItemPtr makeItem(const QString &title, Kind kind)
{
    auto item = std::make_shared<ContainerTabItem>(title, kind);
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

} // namespace

TrovContainerResultViewController::TrovContainerResultViewController(ResultContainerParts parts, QObject *parent)
    : ViewController(parent), m_parts(std::move(parts))
{
}

TrovContainerResultViewController::~TrovContainerResultViewController()
{
    m_keyMonitor.stop();
    if (m_ocrFeedbackFlow)
        m_ocrFeedbackFlow->closeFeedbackWindows();
    // The tabs go before the web view they may hold.
    removeEmbeddedController();
    for (TrovPresentable *tab : m_presentables)
        tab->removeContentView();
    m_presentables.clear();
    for (Tab *tab : {&m_content, &m_data, &m_origin, &m_empty, &m_solver, &m_chat})
        tab->controller.reset();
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
    root->setBackgroundColor(Qt::white);
    root->setMinimumSize(760, 440);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The toolbar and history controls come with their own window parts.
    m_toolbarContainer = new QWidget(root);
    m_toolbarContainer->setObjectName(QStringLiteral("toolbarContainer"));
    m_toolbarContainer->hide();
    column->addWidget(m_toolbarContainer);
    m_tabsControl = new TCXTabsControl(root);
    m_tabsControl->setObjectName(QStringLiteral("tabsControl"));
    m_tabsControl->setFixedHeight(kTabsControlHeight);
    column->addWidget(m_tabsControl);
    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerLayout = new QVBoxLayout(m_containerView);
    m_containerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_containerView, 1);

    // Until the result toolbar comes, the status menu (preferences, sign
    // out, quit ...) stays reachable from the result window through this bar.
    auto *menuBar = new QWidget(root);
    menuBar->setObjectName(QStringLiteral("interimMenuBar"));
    auto *menuRow = new QHBoxLayout(menuBar);
    menuRow->setContentsMargins(16, 4, 16, 12);
    menuRow->addStretch(1);
    auto *menuButton = new QPushButton(
        ApplicationController::localization().localized(QStringLiteral("notice.buttons.menu"), QStringLiteral("Menu")),
        menuBar);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    QObject::connect(menuButton, &QPushButton::clicked, this, [this, menuButton] {
        if (m_mainMenu)
            m_mainMenu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    menuRow->addWidget(menuButton);
    column->addWidget(menuBar);
    return root;
}

void TrovContainerResultViewController::viewDidLoad()
{
    m_keyMonitor.setDelegate(this);
    setupTabsControl();
    setupResultControllers();
    setupWebController();
    view()->installEventFilter(this);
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
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
}

void TrovContainerResultViewController::viewWillDisappear()
{
    if (m_ocrFeedbackFlow)
        m_ocrFeedbackFlow->closeFeedbackWindows();
}

void TrovContainerResultViewController::viewDidDisappear()
{
    m_keyMonitor.stop();
}

bool TrovContainerResultViewController::eventFilter(QObject *watched, QEvent *event)
{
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
    m_tabsControl->setFixedHeight(kTabsControlHeight);
    m_tabsControl->show();
    if (position) {
        m_newerCount = position->first.count;
        m_olderCount = position->second.count;
    }
    for (TrovPresentable *tab : m_presentables)
        tab->present(trov);
    if (m_ocrFeedbackFlow)
        m_ocrFeedbackFlow->closeFeedbackWindows();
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
        m_tabItems.append(makeItem(QStringLiteral("Original"), Kind::origin));
    } else {
        m_tabItems.append(makeItem(QStringLiteral("OCR"), Kind::result));
        const TrovDataFormatsKeeper &formats = m_trov->dataFormats;
        const bool offersData = m_trov->isChemistry() ? !formats.containsOnlyChemistryFormats()
                                                      : !formats.formats.isEmpty();
        if (offersData)
            m_tabItems.append(makeItem(QStringLiteral("Data"), Kind::data));
        if (m_trov->hasOriginImage())
            m_tabItems.append(makeItem(QStringLiteral("Original"), Kind::origin));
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
    // The three pages the solver's help links to, as the web-page opener builds them.
    if (address == AppSettings::selectedString(QStringLiteral("WebsiteURL")) + QStringLiteral("/docs/vantrel-markdown/overview"))
        sendAction(TrovResultAction::plain(Case::openMarkdownOverview));
    else if (address == AppSettings::selectedString(QStringLiteral("WebAppURL")))
        sendAction(TrovResultAction::plain(Case::openTrovNotes));
    else if (address == AppSettings::selectedString(QStringLiteral("MarkdownRendererProjectURL")))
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

void TrovContainerResultViewController::openEditorMode(const TrovOutputFormatV2 &, const Trov &, bool)
{
    // The item editor is a window of its own that this build does not have.
    AppLogger::log(QStringLiteral("editor mode is not available"), AppLogger::EDITOR);
}

// --- keys ----------------------------------------------------------------------------------------

QKeyEvent *TrovContainerResultViewController::returnDidPressWithEvent(QKeyEvent *event)
{
    // Return opens the editor on the OCR tab; without an editor the key
    // goes on to the window as usual.
    return event;
}

QKeyEvent *TrovContainerResultViewController::controlReturnDidPressWithEvent(QKeyEvent *event)
{
    return event; // saving belongs to the editor mode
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
    return historyKey(canMoveBackward(), &TrovResultAction::historyRewindBackward, false);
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
    return historyKey(canMoveForward(), &TrovResultAction::historyRewindForward, true);
}

QKeyEvent *TrovContainerResultViewController::removeDidPressWithEvent(QKeyEvent *event)
{
    if (m_mode == ResultContainerMode::editor)
        return event;
    if (m_trov && m_deleteRequest)
        m_deleteRequest(*m_trov);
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
