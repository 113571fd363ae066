/*
 * Builds the preferences window: a window controller holds a tab controller, which fills its tabs
 * with panes made from storyboard scenes and puts a notice where a scene gives no pane. One index
 * runs through the tab table, the pane list and the tab widget, so their orders must agree.
 * Selecting a tab sets the window's title and fits the window to that pane, and a later layout
 * request from the pane can only enlarge it. Closing the window queues the owner's handler to run
 * after the close event.
 */
#include "settings/PrefsWindowController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/MainQueue.h"
#include "platform/ScreenPlaces.h"
#include "platform/Storyboard.h"
#include "settings/PaneObservations.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

constexpr int kTabFontSize = 8;

// A scene's pane: its own view controller, or the content of its window.
ViewController *paneOf(QObject *object)
{
    // A window controller keeps owning the pane returned here, so the caller must keep the whole
    // scene object alive. A null object fails both casts and gives null.
    if (auto *window = qobject_cast<WindowController *>(object))
        return window->contentViewController();
    return qobject_cast<ViewController *>(object);
}

} // namespace

// --- tab view controller ------------------------------------------------------------

const std::array<ResizableTabViewController::TabItem, 6> &ResizableTabViewController::tabItems()
{
    // A row's position is its tab index: loadView adds the tabs in this order and localize finds
    // the label by the same number.
    static const std::array<TabItem, 6> items{{
        {"general", "General", "MainSettingsViewController"},
        {"placholder_value", "Formatting", "FormatSettingsViewController"},
        {"placholder_value", "Image Export", "ImageExportSettingsViewController"},
        {"placholder_value", "PDF Export", "PDFExportSettingsViewController"},
        {"advanced_options", "Advanced Settings", "AdvancedSettingsViewController"},
        {"account", "Account", "AccountSettingsViewController"},
    }};
    return items;
}

ResizableTabViewController::ResizableTabViewController(QObject *parent) : ViewController(parent) {}

ResizableTabViewController::~ResizableTabViewController()
{
    // The token is set in viewDidLoad; zero means there is no observation to remove.
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    // Each pane controller takes its view down with it.
    for (ViewController *pane : m_panes) {
        // A QWidget deletes its children, so the view is taken out of the tab widget first;
        // otherwise both the widget and the pane's controller would delete it.
        if (pane && pane->isViewLoaded())
            pane->view()->setParent(nullptr);
    }
}

QWidget *ResizableTabViewController::loadView()
{
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("ResizableTabViewController"));
    tabs->setDocumentMode(true);
    tabs->tabBar()->setExpanding(false);
    Storyboard *board = Storyboard::named(QString::fromLatin1(storyboardName));
    for (const TabItem &item : tabItems()) {
        const QString label = QString::fromLatin1(item.defaultLabel);
        std::unique_ptr<QObject> owner;
        if (board)
            owner = board->instantiate(QString::fromLatin1(item.sceneIdentifier));
        ViewController *pane = paneOf(owner.get());
        // No storyboard, no such scene or a scene without a pane all end here. The notice still
        // takes up a tab, which keeps later tabs at their table index.
        if (!pane) {
            owner = std::make_unique<UnavailableSettingsPane>(label);
            pane = static_cast<ViewController *>(owner.get());
        }
        m_panes.push_back(pane);
        // m_panes only points at the pane; this entry keeps it alive, be it the scene itself or
        // the content of a window controller.
        m_owners.push_back(std::move(owner));
        tabs->addTab(pane->view(), label);
        pane->view()->installEventFilter(this);
    }
    // Connected after the loop because adding the first tab already moves the current index from
    // -1 to 0, and the handler would then ask for a tab view that is still being made.
    connect(tabs, &QTabWidget::currentChanged, this, &ResizableTabViewController::tabViewDidSelectTabViewItem);
    return tabs;
}

void ResizableTabViewController::viewDidLoad()
{
    localize();
    tabView()->tabBar()->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), kTabFontSize));
    m_languageObserver = observeLanguageChange(this);
}

void ResizableTabViewController::viewWillAppear()
{
    // Both calls do little until the tab view sits in a window, so they are made now for the tab
    // selected at the start.
    updateWindowTitle();
    fitWindowToSelectedPane();
}

int ResizableTabViewController::selectedTabViewItemIndex() { return tabView()->currentIndex(); }

void ResizableTabViewController::setSelectedTabViewItemIndex(int index)
{
    QTabWidget *tabs = tabView();
    if (index < 0 || index >= tabs->count())
        return;
    tabs->setCurrentIndex(index);
    // Qt sends currentChanged only when the index differs, so choosing the current tab again would
    // otherwise refresh nothing. After a real change these calls repeat the handler's work with
    // the same result.
    updateWindowTitle();
    fitWindowToSelectedPane();
}

ViewController *ResizableTabViewController::paneAt(int index) const
{
    return index >= 0 && std::size_t(index) < m_panes.size() ? m_panes[std::size_t(index)] : nullptr;
}

void ResizableTabViewController::localize()
{
    const VantrelLocalization localization = ApplicationController::localization();
    QTabWidget *tabs = tabView();
    for (int index = 0; index < tabs->count(); ++index) {
        if (std::size_t(index) >= tabItems().size())
            continue; // a tab beyond the six keeps its label
        const TabItem &item = tabItems()[std::size_t(index)];
        tabs->setTabText(index, localization.localized(QString::fromLatin1(item.labelKey),
                                                       QString::fromLatin1(item.defaultLabel)));
    }
}

void ResizableTabViewController::updateWindowTitle()
{
    if (!isViewLoaded())
        return;
    QTabWidget *tabs = tabView();
    QWidget *window = tabs->window();
    // A widget without a parent is its own window(), so this means the tab view has not been
    // placed in one yet.
    if (!window || window == tabs)
        return;
    const int index = tabs->currentIndex();
    window->setWindowTitle(index >= 0 ? tabs->tabText(index) : QString());
}

void ResizableTabViewController::tabViewDidSelectTabViewItem(int)
{
    updateWindowTitle();
    fitWindowToSelectedPane();
}

bool ResizableTabViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The window's size is the pane's when it is selected; a pane whose
    // content grows later (the general pane's messages) would be squeezed
    // into it, its rows pressed together.
    if (event->type() == QEvent::LayoutRequest && isViewLoaded() && watched == tabView()->currentWidget())
        fitWindowToSelectedPane(true);
    // The request is passed on, as the pane's own layout still needs it.
    return ViewController::eventFilter(watched, event);
}

// Sizes the window to the selected pane. With growOnly unset the window takes exactly that size
// and may shrink; with it set, each dimension keeps the larger value. If 500 by 300 is needed and
// the window is 600 by 250, it becomes 600 by 300 with growOnly and 500 by 300 without.
void ResizableTabViewController::fitWindowToSelectedPane(bool growOnly)
{
    QTabWidget *tabs = tabView();
    // Only the selected pane counts for the size of the tab view.
    for (int index = 0; index < tabs->count(); ++index) {
        QWidget *page = tabs->widget(index);
        const bool selected = index == tabs->currentIndex();
        // The stacked pages' size hint counts an Ignored page as zero, so a large hidden pane does
        // not hold the window open.
        page->setSizePolicy(selected ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            selected ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        page->updateGeometry();
    }
    tabs->updateGeometry();
    QWidget *window = tabs->window();
    if (!window || window == tabs)
        return;
    // The selected pane's own size under the tab bar.
    const QSize pane = tabs->currentWidget() ? tabs->currentWidget()->sizeHint().expandedTo(
                                                   tabs->currentWidget()->minimumSizeHint())
                                             : QSize();
    // What the tab view adds around its pages: the bar and its frame.
    const int frame = 2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    const QSize bar = tabs->tabBar()->sizeHint();
    // The bar can be wider than the pane: with a pane of 400 by 300, a frame of 2 and a bar of 500
    // by 30, the result is 500 by 332.
    const QSize size(std::max(pane.width() + frame, bar.width()), pane.height() + bar.height() + frame);
    // The minimum is replaced before the resize, since Qt would not shrink the window below the
    // minimum left by a larger pane.
    window->setMinimumSize(size);
    window->resize(growOnly ? size.expandedTo(window->size()) : size);
}

// --- notice pane ----------------------------------------------------------------------

UnavailableSettingsPane::UnavailableSettingsPane(QString what, QObject *parent)
    : ViewController(parent), m_what(std::move(what))
{
}

QString UnavailableSettingsPane::text() const
{
    QString format = Bundle::main().localizedString(QStringLiteral("notice.notAvailableYet.format"));
    // Without a %1 the name would have no place to go, so a missing or unusable translation falls
    // back to English, as in "PDF Export is not available yet."
    if (!format.contains(QStringLiteral("%1")))
        format = QStringLiteral("%1 is not available yet.");
    return format.arg(m_what);
}

QWidget *UnavailableSettingsPane::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("UnavailableSettingsPane"));
    auto *label = new QLabel(text(), view);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addWidget(label);
    view->setMinimumSize(420, 160);
    return view;
}

// --- window controller -----------------------------------------------------------------

PrefsWindowController::PrefsWindowController(QObject *parent) : WindowController(parent)
{
    setContentViewController(std::make_unique<ResizableTabViewController>());
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PrefsWindow"));
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(window);
    window->installEventFilter(this);
    setWindow(window);
    // The window takes the selected pane's size, not the largest pane's minimum.
    if (QLayout *layout = window->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    window->setMinimumSize(0, 0);
}

PrefsWindowController::~PrefsWindowController()
{
    // Removed before the base classes are torn down, so that events sent to the window during that
    // time no longer reach this object.
    if (QWidget *w = window())
        w->removeEventFilter(this);
}

ResizableTabViewController *PrefsWindowController::tabViewController() const
{
    // The cast holds because the constructor sets a ResizableTabViewController as the content;
    // putting another type there would break it.
    return static_cast<ResizableTabViewController *>(contentViewController());
}

void PrefsWindowController::selectTab(int index) { tabViewController()->setSelectedTabViewItemIndex(index); }

int PrefsWindowController::selectedTab() const { return tabViewController()->selectedTabViewItemIndex(); }

void PrefsWindowController::setWindowDidCloseHandler(std::function<void()> handler) { m_didClose = std::move(handler); }

bool PrefsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Close && m_didClose) {
        // The window is still inside its close event: the handler runs after it.
        std::function<void()> handler = m_didClose;
        // The queued call holds its own copy of the handler, so the handler may replace m_didClose
        // or destroy this controller while it runs. If the controller is gone before the queue
        // gets there, the handler is not called.
        QPointer<PrefsWindowController> self(this);
        MainQueue::async([self, handler] {
            if (self)
                handler();
        });
    }
    return WindowController::eventFilter(watched, event);
}

} // namespace vtt
