// TrovContainerResultViewController: the tabs, the shared web view, the
// preferred formats and the services the tabs call.
#include "result/TrovContainerResultViewController.h"

#include <QWebEngineView>
#include <algorithm>

#include "foundation/ContainerTabsCarrier.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "rendering/WebViewController.h"
#include "result/TrovContainerShared.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "result/tabs/SolverHelpViewController.h"

namespace vtt {

using namespace trovcontainer;

namespace {

ContainerTabItemPtr makeItem(Kind kind)
{
    auto item = std::make_shared<ContainerTabItem>(tabTitle(kind), kind);
    item->selectable = true;
    return item;
}

// Yields null for a variant that holds no tab item, such as the empty one tabsControlItemAtIndex()
// returns for an index out of range; callers test for that.
ContainerTabItemPtr itemOf(const QVariant &value)
{
    return value.canConvert<ContainerTabItemPtr>() ? value.value<ContainerTabItemPtr>() : nullptr;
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

// --- tabs --------------------------------------------------------------------------------------

void TrovContainerResultViewController::buildTabs()
{
    if (!m_trov)
        return;
    m_tabItems.clear();
    m_availableTabs.clear();
    // An item with nothing recognised gets the one Original tab, and controllerForTab() then
    // serves it from m_empty instead of m_origin.
    if (!hasContent(*m_trov)) {
        m_tabItems.append(makeItem(Kind::origin));
    } else {
        m_tabItems.append(makeItem(Kind::result));
        const TrovDataFormatsKeeper &formats = m_trov->dataFormats;
        // A chemistry item gets a Data tab only if its formats go beyond chemistry ones; for other
        // items one format is enough. Formats can arrive after the first build, so the strip may
        // grow from OCR, Original to OCR, Data, Original, which moves Original from index 1 to 2.
        // That is why selectPreferredTab() looks the index up by kind.
        const bool offersData = m_trov->isChemistry() ? !formats.containsOnlyChemistryFormats()
                                                      : !formats.formats.isEmpty();
        if (offersData)
            m_tabItems.append(makeItem(Kind::data));
        if (m_trov->hasOriginImage())
            m_tabItems.append(makeItem(Kind::origin));
    }
    for (const ContainerTabItemPtr &item : m_tabItems)
        m_availableTabs.insert(item->type);
    // Comes last, because the strip gets its count, items and titles from m_tabItems through the
    // data source methods.
    m_tabsControl->reloadTabs();
}

qsizetype TrovContainerResultViewController::indexOfKind(Kind kind) const
{
    for (qsizetype i = 0; i < m_tabItems.size(); ++i)
        if (m_tabItems.at(i)->type == kind)
            return i;
    // A kind that is not in the strip falls back to the first tab. An empty list gives 0 as well,
    // so the result does not prove that the index exists.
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

// Leaves out tabs without a controller and those whose controller says it is not selectable. The
// result can be shorter than m_tabItems, so its indexes are not strip indexes.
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
    // an original image; the editor, open over the tabs, has none to rate.
    const bool rated = item->type == Kind::result || item->type == Kind::origin;
    m_toolbar.ocrFeedbackControlsView->setVisible(m_trov && rated && m_trov->hasOriginImage()
                                                  && m_mode == ResultContainerMode::result);
    if (isUserInitiated) {
        // Pushed before the format selection, which asks the same carrier for the preferred tab
        // and so takes this choice into account.
        ContainerTabsCarrier::shared().pushTab(item->type);
        selectPreferredFormatSoon();
    }
}

void TrovContainerResultViewController::showTab(const ContainerTabItem &item)
{
    // The open editor keeps the container (a selection made while it is
    // open, e.g. by the item's formats arriving, would drop what is being
    // typed); the selected tab shows once the result comes back.
    if (!m_trov || m_mode == ResultContainerMode::editor)
        return;
    // The one web view is taken back from the tabs before the selected one receives it, since a
    // widget can have only one parent at a time.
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
    // The page is already in the layout and is not added again; showTab() still hands it the web
    // view afterwards.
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
    // removeWidget() leaves the parent unchanged. Without this step the page would remain a child
    // of the container and be deleted with it, although its tab controller goes on using it.
    page->setParent(nullptr);
    m_embedded = nullptr;
}

// --- the shared web view ---------------------------------------------------------------------

QSize TrovContainerResultViewController::webContainerSize() const
{
    // Tests isViewLoaded() so that a mere query does not load the web view; the answer is then an
    // invalid QSize.
    return m_webController && m_webController->isViewLoaded() ? m_webController->view()->size() : QSize();
}

void TrovContainerResultViewController::setWebZoom(double scale)
{
    if (!m_webController || !m_webController->internalWebView())
        return;
    if (auto *engine = qobject_cast<QWebEngineView *>(m_webController->internalWebView()->widget()))
        engine->setZoomFactor(scale);
}

// Fits the web view to the item. With a container of 700 by 400 and content of 500 by 300, the
// width is min(690, 510) = 510 and the height min(380, 300) = 300; the view gets 510 by 300 and
// the caller 490 by 280. Content of 900 by 600 is capped at 690 by 380. updateTrov() passes the
// returned height on as the chemistry limit. An item without content returns zero and leaves size
// and zoom alone.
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
    // Cleared before the early return, so the previous item's page does not stay behind when the
    // new one is too large to draw.
    m_webController->clearContent();
    // The tabs show the line in place of the view: the page is not given
    // the content.
    if (trov.isTooLargeToDraw)
        return;
    const QString content = trov.renderableContent().value_or(QString());
    // The limit of an earlier chemistry item must not carry over, so it is lifted first and set
    // again only for chemistry.
    m_webController->turnOffMaxHeight();
    if (!skipChemistryHeight && trov.isChemistry())
        m_webController->setChemistryMaxHeight(chemistryHeight);
    // Chemistry is tested first, so such an item gets 8 even if its text holds a tabular; other
    // text with a tabular gets 12 and the rest 16.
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
    // The index is fixed now, but the format is selected 0.01 seconds later on the main queue,
    // after the running call has finished. The controller may be gone by then, which the QPointer
    // covers, and the strip may have been rebuilt, so selectPreferredFormatOfTab() checks the
    // range.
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

// Steps through the selectable tabs and wraps at both ends. With three of them, down from index 2
// gives 3, which becomes 0, and up from 0 gives -1, which becomes 2. With a single tab the step
// comes back to the start and nothing happens.
void TrovContainerResultViewController::selectAdjacentTab(const ContainerTabItem &item, bool up)
{
    const QList<ContainerTabItemPtr> list = selectableTabItems();
    if (list.isEmpty())
        return;
    // A tab that is not in the selectable list counts as index 0, so down leads to the second
    // selectable tab and up to the last.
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
    // The strip needs an index into m_tabItems, not into the filtered list. If the strip has OCR,
    // Data and Original and Data is not selectable, Original is 1 in the list but 2 in the strip.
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
    // The copied type is stored as the preferred format under the result kind, and the Data tab,
    // if built, is told to select the same type.
    ContainerTabsCarrier::shared().setPreferredFormat(Kind::result, ResultTabSupport::defaultFormat(type));
    if (m_data.presentable)
        m_data.presentable->selectFormatOfType(type);
}

} // namespace vtt
