/*
 * Runs a search through the shared repository and shows one page of hits in a grid, with counters
 * above and page buttons below. The text, page, arrow and retry entry points lead to loadPage,
 * which puts up the searching view and asks the repository. The answer shows either the error view
 * or the hits, and then sets the page bar and counters. The grid takes its items from the
 * repository's list of searched items, so that list must be up to date before a reload. Clicks and
 * cell buttons are passed to the delegate, and the chosen list type sets the cell heights.
 */
#include "library/TrovSearchListViewController.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "library/TrovListImages.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "store/TrovRepository.h"
#include "ui/ButtonImages.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/SettingsControls.h"

namespace vtt {

namespace {

// The colour is kept as a dynamic property beside the style sheet, so backgroundOf can read it
// back without parsing style text.
const char *const kBackgroundProperty = "layerBackground";

QString localized(const char *key, const char *defaultText, const std::optional<QString> &section = {})
{
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(defaultText),
                                                           section);
}

QLabel *makeLabel(QWidget *parent, const char *name, double points)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    return label;
}

QPushButton *makeArrowButton(QWidget *parent, const char *name, const QString &arrow)
{
    auto *button = new FocusRingButton(arrow, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(32, 24);
    button->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    return button;
}

// A white view with a line of text (and optionally more) in the middle.
QWidget *makeStateView(QWidget *parent, const char *name, QPointer<QLabel> &label, const char *labelName)
{
    auto *view = new LayerView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(view);
    // Just the upper stretch is added here. The caller adds its own widgets and then the lower
    // stretch, which together keep the group in the vertical middle.
    column->addStretch(1);
    // The label goes back to the caller through the reference and is still empty; localize fills
    // it.
    label = makeLabel(view, labelName, 15);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return view;
}

std::shared_ptr<TrovRepository> repository()
{
    return TrovRepository::shared();
}

} // namespace

TrovSearchListViewController::TrovSearchListViewController(std::shared_ptr<TrovListImageLoading> images,
                                                           QObject *parent)
    : ViewController(parent), m_images(std::move(images))
{
}

// Removes the observers that viewDidLoad registered with this object as their owner.
TrovSearchListViewController::~TrovSearchListViewController()
{
    NotificationCenter::defaultCenter().removeObservers(this);
}

// --- view -----------------------------------------------------------------------------------------

QWidget *TrovSearchListViewController::loadView()
{
    auto *root = new LayerView();
    root->setObjectName(QStringLiteral("searchListView"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(19, 0, 29, 0);
    m_totalFoundCountLabel = makeLabel(root, "totalFoundCountLabel", 13);
    m_currentPageLabel = makeLabel(root, "currentPageLabel", 13);
    m_listTypeSwitcher = new SegmentedControl(root);
    m_listTypeSwitcher->setObjectName(QStringLiteral("listTypeSwitcher"));
    // The order matters: selectListTypeSegment, localize and onChangeListType rely on Original
    // being segment 0, Rendered 1 and Both 2.
    m_listTypeSwitcher->setSegments({QStringLiteral("Original"), QStringLiteral("Rendered"), QStringLiteral("Both")});
    header->addWidget(m_totalFoundCountLabel);
    header->addSpacing(12);
    header->addWidget(m_currentPageLabel);
    header->addStretch(1);
    header->addWidget(m_listTypeSwitcher);
    column->addLayout(header);

    // The grid and, over it, the three state views.
    auto *content = new QWidget(root);
    // The grid and the state views occupy the same layout cell, so switching state is a matter of
    // showing and hiding. The state views are created later than the grid and therefore lie above
    // it.
    auto *stack = new QGridLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    m_collectionView = new CollectionView(content);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    stack->addWidget(m_collectionView, 0, 0);
    m_searchingView = makeStateView(content, "searchingView", m_activityLabel, "activityLabel");
    m_spinner = new ProgressIndicator(m_searchingView);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setFixedSize(24, 24);
    // Index 0 is the upper stretch and index 1 the label, so inserting at 1 puts the spinner
    // between them. The cast holds because makeStateView installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(m_searchingView->layout())->insertWidget(1, m_spinner, 0, Qt::AlignHCenter);
    static_cast<QVBoxLayout *>(m_searchingView->layout())->addStretch(1);
    m_errorView = makeStateView(content, "errorView", m_errorLabel, "errorLabel");
    m_tryAgainButton = new FocusRingButton(m_errorView);
    m_tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    static_cast<QVBoxLayout *>(m_errorView->layout())->addWidget(m_tryAgainButton, 0, Qt::AlignHCenter);
    static_cast<QVBoxLayout *>(m_errorView->layout())->addStretch(1);
    m_noResultsView = makeStateView(content, "noResultsView", m_noResultsLabel, "noResultsLabel");
    static_cast<QVBoxLayout *>(m_noResultsView->layout())->addStretch(1);
    stack->addWidget(m_searchingView, 0, 0);
    stack->addWidget(m_errorView, 0, 0);
    stack->addWidget(m_noResultsView, 0, 0);
    m_searchingView->hide();
    m_errorView->hide();
    m_noResultsView->hide();
    column->addWidget(content, 1);

    m_paginationBar = new QWidget(root);
    m_paginationBar->setObjectName(QStringLiteral("paginationBar"));
    auto *pages = new QHBoxLayout(m_paginationBar);
    pages->setContentsMargins(0, 4, 0, 4);
    pages->setSpacing(8);
    m_previousPageButton = makeArrowButton(m_paginationBar, "previousPageButton", QStringLiteral("\u2039"));
    m_nextPageButton = makeArrowButton(m_paginationBar, "nextPageButton", QStringLiteral("\u203A"));
    m_pagesSegementedControl = new SegmentedControl(m_paginationBar);
    m_pagesSegementedControl->setObjectName(QStringLiteral("pagesSegementedControl"));
    pages->addStretch(1);
    pages->addWidget(m_previousPageButton);
    pages->addWidget(m_pagesSegementedControl);
    pages->addWidget(m_nextPageButton);
    pages->addStretch(1);
    column->addWidget(m_paginationBar);

    // The index carried by the signal is ignored: onPage and onChangeListType read the selected
    // segment from the control themselves.
    connect(m_pagesSegementedControl, &SegmentedControl::activated, this, [this](int) { onPage(); });
    connect(m_nextPageButton, &QPushButton::clicked, this, [this] { onNextPage(); });
    connect(m_previousPageButton, &QPushButton::clicked, this, [this] { onPreviousPage(); });
    connect(m_tryAgainButton, &QPushButton::clicked, this, [this] { onTryAgain(); });
    connect(m_listTypeSwitcher, &SegmentedControl::activated, this, [this](int) { onChangeListType(); });
    return root;
}

// Sets the starting state before any search. The list type is assigned directly and not through
// setListType, because setUpCollectionView applies the layout further down and needs the type by
// then.
void TrovSearchListViewController::viewDidLoad()
{
    m_listType = ContainerTabsCarrier::galleryListType();
    selectListTypeSegment();
    repository()->gallerylistType = m_listType;
    setUpCollectionView();
    setUpAppearance();
    // Height 0 hides the page bar until a result has more than one page.
    setPaginationConstant(0);
    resetPageButtonColors();
    m_currentPageLabel->clear();
    m_totalFoundCountLabel->clear();
    // The button name stored here comes back with the enter and exit events, where pageButtonOf
    // turns it into the button again.
    addTrackingArea(m_previousPageButton, buttonTrackingUserInfo(QStringLiteral("historyBackButtonName")), this,
                    [this](const QVariantMap &info, bool entered) { entered ? mouseEntered(info) : mouseExited(info); });
    addTrackingArea(m_nextPageButton, buttonTrackingUserInfo(QStringLiteral("historyForwardButtonName")), this,
                    [this](const QVariantMap &info, bool entered) { entered ? mouseEntered(info) : mouseExited(info); });
    localize();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QPointer<TrovSearchListViewController> weakSelf(this);
    // After a deletion among the hits the grid is read again from the repository. Delivery on the
    // main queue is needed because the handlers touch widgets, and the weak pointer covers a
    // notification that arrives after the controller is gone.
    center.addObserver(
        TrovRepository::didDeleteSearchedTrovNotificationName,
        [weakSelf](const Notification &) {
            if (weakSelf)
                weakSelf->reload();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
    center.addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [weakSelf](const Notification &) {
            if (weakSelf)
                weakSelf->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void TrovSearchListViewController::viewWillAppear()
{
    // A change made in the history window is followed (with new heights).
    setListType(ContainerTabsCarrier::galleryListType());
    selectListTypeSegment();
    // Written here too because setListType returns early when the type is unchanged, and the
    // repository's copy may have been set elsewhere meanwhile.
    repository()->gallerylistType = m_listType;
}

void TrovSearchListViewController::setUpCollectionView()
{
    // The history's cell, under this window's identifier.
    const std::shared_ptr<TrovListImageLoading> images = m_images;
    // The factory captures the shared pointer by value and not the controller, so the cells share
    // one image loader that lives as long as the factory does.
    m_collectionView->registerItem(itemIdentifier, [images] { return new TrovListCollectionViewItem(images); });
    QWidget *viewport = m_collectionView->viewport();
    viewport->setAutoFillBackground(true);
    QPalette palette = viewport->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    viewport->setPalette(palette);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    // Comes after the data source and delegate are in place, as the layout asks this controller
    // for item heights.
    applyColumnsLayout();
}

void TrovSearchListViewController::setUpAppearance()
{
    static_cast<LayerView *>(view())->setBackgroundColor(Qt::transparent);
    m_pagesSegementedControl->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_tryAgainButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
}

// Sets the fixed texts and runs again at each language change. It uses the widgets without a test,
// so the view must be loaded.
void TrovSearchListViewController::localize()
{
    // The texts are matched to the segment buttons by position, which relies on findChildren
    // returning them in segment order. The limit of 3 keeps the index inside the label array.
    const QList<QAbstractButton *> segments = m_listTypeSwitcher->findChildren<QAbstractButton *>();
    const char *labels[] = {"Original", "Rendered", "Both"};
    for (int i = 0; i < segments.size() && i < 3; ++i)
        segments.at(i)->setText(localized("placeholder_value", labels[i]));
    m_tryAgainButton->setText(localized("placeholder_value", "Try again"));
    m_noResultsLabel->setText(localized("no_results", "No results", QStringLiteral("files_search")));
    m_errorLabel->setText(localized("placeholder_value", "Something went wrong."));
    m_activityLabel->setText(localized("searching_status", "Searching...", QStringLiteral("files_search")));
}

// Segments run opposite to the enum's numbers: value 0 selects segment 2 (Both) and value 2
// selects segment 0 (Original). This is the inverse of onChangeListType as long as both, rendered
// and original are 0, 1 and 2.
void TrovSearchListViewController::selectListTypeSegment()
{
    if (m_listTypeSwitcher)
        m_listTypeSwitcher->setSelectedSegment(2 - int(m_listType));
}

// The type is stored before the layout is replaced because heightForItem reads m_listType. With
// the old value, the new layout would get the old heights.
void TrovSearchListViewController::setListType(GalleryListType type)
{
    if (type == m_listType)
        return;
    m_listType = type;
    repository()->gallerylistType = type;
    applyColumnsLayout();
}

// --- the grid -----------------------------------------------------------------------------------

int TrovSearchListViewController::numberOfItems() const
{
    // Item count, cells and dataHash are taken from the same repository list, which keeps them in
    // step with each other.
    const qsizetype count = repository()->searchedTrovs().size();
    AppLogger::log(QStringLiteral("did change number of items ") + QString::number(count), AppLogger::TROV_STORAGE);
    return int(count);
}

int TrovSearchListViewController::numberOfItemsInSection(CollectionView &, int)
{
    return numberOfItems();
}

// Makes or reuses a cell and gives it the type, the delegate and the hit at this index. An item of
// another class is returned as it came.
CollectionViewItem *TrovSearchListViewController::itemForRepresentedObjectAt(CollectionView &collectionView,
                                                                             const ItemIndexPath &indexPath)
{
    CollectionViewItem *item = collectionView.makeItem(itemIdentifier, indexPath);
    auto *cell = qobject_cast<TrovListCollectionViewItem *>(item);
    if (!cell)
        return item;
    cell->listType = m_listType;
    cell->setDelegate(this);
    const QList<Trov> &trovs = repository()->searchedTrovs();
    // An index path can be older than the current list, for example after a deletion. Outside the
    // range the cell is given no item, so a reused cell does not keep its former one.
    if (indexPath.item >= 0 && indexPath.item < trovs.size())
        cell->setTrov(trovs.at(indexPath.item));
    else
        cell->setTrov(std::nullopt);
    return cell;
}

// The same two heights as TrovListViewController::cellHeight. Both grids use the same cell class,
// so the values have to be changed together.
double TrovSearchListViewController::heightForItem(int) const
{
    return m_listType == GalleryListType::both ? 298.0 : 167.0;
}

double TrovSearchListViewController::heightForItem(CollectionView &, const ItemIndexPath &indexPath)
{
    return heightForItem(indexPath.item);
}

// Condenses the hits into one number that depends on their order. Display hashes 1 and 2 give 1 *
// 31 + 2 = 33, while 2 and 1 give 2 * 31 + 1 = 63. The sum is unsigned, so overflow wraps around;
// an empty list gives 0.
qint64 TrovSearchListViewController::dataHash()
{
    size_t hash = 0;
    for (const Trov &trov : repository()->searchedTrovs())
        hash = hash * 31 + trov.displayHash();
    return static_cast<qint64>(hash);
}

// Builds a new layout each time, with this controller as the source of heights and data hash, and
// hands its ownership to the collection view.
void TrovSearchListViewController::applyColumnsLayout()
{
    if (!m_collectionView)
        return;
    auto layout = std::make_unique<ColumnsLayout>();
    layout->delegate = this;
    layout->contentInset = contentInset;
    m_collectionView->setCollectionViewLayout(std::move(layout));
}

// Null before the view is loaded, and also if the collection view holds a layout of another class.
ColumnsLayout *TrovSearchListViewController::columnsLayout() const
{
    return m_collectionView ? dynamic_cast<ColumnsLayout *>(m_collectionView->collectionViewLayout()) : nullptr;
}

// Before the view is loaded there is nothing to refresh, and the call is ignored.
void TrovSearchListViewController::reload()
{
    if (isViewLoaded() && m_collectionView)
        m_collectionView->reloadData();
}

TrovListCollectionViewItem *TrovSearchListViewController::cellAt(int index) const
{
    return m_collectionView ? qobject_cast<TrovListCollectionViewItem *>(m_collectionView->itemAt(index)) : nullptr;
}

// A selection is treated as a click: the first index is opened and the selection is cleared at
// once, also when the list of paths is empty.
void TrovSearchListViewController::didSelectItemsAt(CollectionView &collectionView,
                                                    const QList<ItemIndexPath> &indexPaths)
{
    if (!indexPaths.isEmpty())
        didSelectItem(indexPaths.first().item);
    collectionView.deselectAll();
}

void TrovSearchListViewController::didSelectItem(int index)
{
    const QList<Trov> &trovs = repository()->searchedTrovs();
    // The list may have become shorter since the cell was drawn, so an index outside it is
    // ignored.
    if (index < 0 || index >= trovs.size())
        return;
    TrovSearchListViewControllerDelegate *delegate = m_delegate.get();
    // Without a delegate the completion is an empty function, so one test below covers both a
    // missing delegate and a delegate without a completion.
    const NavigationActionCompletion completion = delegate ? delegate->actionCompletion() : NavigationActionCompletion();
    if (completion)
        completion(NavigationAction::openSearchedTrov(trovs.at(index)));
}

void TrovSearchListViewController::userDidChooseOpenTrovWebWith(const QUrl &url)
{
    TrovSearchListViewControllerDelegate *delegate = m_delegate.get();
    const NavigationActionCompletion completion = delegate ? delegate->actionCompletion() : NavigationActionCompletion();
    if (completion)
        completion(NavigationAction::openTrovWebURL(url));
}

// Looks the item up by its id because the delegate needs the whole item for its confirmation.
// Nothing is deleted here; the grid follows when the deletion notification arrives. An id that is
// not among the hits does nothing.
void TrovSearchListViewController::userDidChooseRemoveWithTrovID(const QString &trovId)
{
    for (const Trov &trov : repository()->searchedTrovs())
        if (trov.id == trovId) {
            if (TrovSearchListViewControllerDelegate *delegate = m_delegate.get())
                delegate->showRemoveTrovConfirmation(trov);
            // Leaves right after the delegate call, so the loop does not continue over a list
            // which that call may have changed.
            return;
        }
}

// --- search and pages -----------------------------------------------------------------------------

void TrovSearchListViewController::search(const QString &query)
{
    // The same text again does not start a second search, even if the first one failed; onTryAgain
    // goes to loadPage directly for that reason. resetSearch clears the stored text, after which
    // it can be searched again.
    if (m_query && *m_query == query)
        return;
    AppLogger::log(QStringLiteral("Start search process with query: ") + query, AppLogger::SEARCH);
    loadPage(query, 0);
}

// Starts a search for one page, counted from 0, and shows the searching view until the answer
// comes. Paging inside the same query comes through here too.
void TrovSearchListViewController::loadPage(const QString &query, int page)
{
    // Makes sure the widgets exist, since the steps below use them without a test.
    view();
    // Has to be compared before m_query is overwritten. A new query hides the page bar, as its
    // number of pages is still unknown; a page change within the same query keeps the bar in
    // place.
    if (!m_query || *m_query != query) {
        setPaginationConstant(0);
        resetPageButtonColors();
    }
    m_query = query;
    AppLogger::log(QStringLiteral("Start search process with query: ") + query, AppLogger::SEARCH);
    m_currentPageLabel->clear();
    m_totalFoundCountLabel->clear();
    showSearchingState();
    const QPointer<TrovSearchListViewController> weakSelf(this);
    // The page number is captured because the result handling needs it for the selected segment
    // and the hit range. The weak pointer lets an answer arrive after the controller is destroyed.
    repository()->searchTrovs(query, page,
                              [weakSelf, page](const QString &, const std::optional<SearchTrovsResult> &result,
                                               const QList<Trov> &, const std::optional<TrovApiError> &error) {
                                  if (!weakSelf)
                                      return;
                                  if (error || !result) {
                                      weakSelf->showError();
                                      return;
                                  }
                                  // A missing or negative page size would spoil the page count and
                                  // the ranges, so 50 is used. For 120 hits that makes 3 pages.
                                  const qint64 size = result->size > 0 ? result->size : 50;
                                  weakSelf->showResults(&result->hits);
                                  weakSelf->updatePagination(&result->hits, result->total, size, page);
                                  // A page button disabled during the search ignores the pointer
                                  // leaving it and could keep its hover colour; this puts the
                                  // default back.
                                  weakSelf->resetPageButtonColors();
                                  weakSelf->updateCounters(&result->hits, result->total, size, page);
                              });
}

// Forgets the query and empties the grid. The repository's hits are cleared before showResults,
// because showResults reloads the grid from them.
void TrovSearchListViewController::resetSearch()
{
    m_query.reset();
    if (!isViewLoaded())
        return; // this window searches only once its view is loaded: nothing to end
    setPaginationConstant(0);
    resetPageButtonColors();
    repository()->clearSearch();
    showResults(nullptr);
}

// Page controls are disabled while a search runs, so another page cannot be requested from the bar
// meanwhile. updatePagination enables them again once hits have arrived.
void TrovSearchListViewController::showSearchingState()
{
    m_errorView->hide();
    m_noResultsView->hide();
    m_pagesSegementedControl->setEnabled(false);
    m_previousPageButton->setEnabled(false);
    m_nextPageButton->setEnabled(false);
    m_searchingView->show();
    m_collectionView->hide();
    m_spinner->startAnimation();
}

// The grid stays hidden and the page controls stay disabled from showSearchingState. The way on is
// the try-again button or a new query.
void TrovSearchListViewController::showError()
{
    m_spinner->stopAnimation();
    m_searchingView->hide();
    m_errorView->show();
}

// The hits passed in just decide whether the no-results view is shown; the cells come from the
// repository during reload. A null pointer counts as no hits.
void TrovSearchListViewController::showResults(const QList<PreloadedTrov> *hits)
{
    m_collectionView->show();
    m_searchingView->hide();
    m_spinner->stopAnimation();
    m_errorView->hide();
    m_noResultsView->setHidden(hits && !hits->isEmpty());
    reload();
    m_collectionView->scrollToY(0); // a new page is shown from its first hit
}

// Fills the page bar for a zero-based page. When there are more pages than segments, the labels
// form a window that moves with the current page; otherwise each page has its own segment.
void TrovSearchListViewController::updatePagination(const QList<PreloadedTrov> *hits, qint64 total, qint64 size,
                                                    qint64 page)
{
    if (!hits) {
        setPaginationConstant(0);
        return;
    }
    // Rounded up so that a partly filled last page counts: 120 hits at 50 a page give 2.4, so 3
    // pages.
    const qint64 pages = size > 0 ? qint64(std::ceil(double(total) / double(size))) : 0;
    std::optional<qint64> offset;
    int segments = 0;
    if (pages >= maxPossiblePages + 1) {
        segments = maxPossiblePages;
        // Up to page index 3 the window starts at label 1. After that the current page stays in
        // the fourth segment: index 9 gives offset 6, so the labels start at 7 and segment 3 reads
        // 10. Near the end the minimum stops the window at the last page.
        offset = page <= 3 ? 0 : std::min(pages - maxPossiblePages, page - 3);
    } else if (pages >= 1) {
        segments = int(pages);
        offset = 0;
    }
    // With no hits there is no offset and the old segments stay as they are; the bar is hidden
    // below in that case.
    if (offset) {
        QStringList labels;
        for (int i = 0; i < segments; ++i)
            labels << QString::number(*offset + i + 1);
        m_pagesSegementedControl->setSegments(labels);
        // Font and width are applied after setSegments so that they reach the buttons that carry
        // the new labels.
        m_pagesSegementedControl->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
        for (QAbstractButton *segment : m_pagesSegementedControl->findChildren<QAbstractButton *>())
            segment->setFixedWidth(segmentWidth);
        m_pagesSegementedControl->setSelectedSegment(int(page - *offset));
    }
    // The bar appears when the hits do not fit on one page: at 50 a page, 50 hits leave it hidden
    // and 51 show it.
    setPaginationConstant(size < total ? pagesActiveConstraintValue : 0);
    m_pagesSegementedControl->setEnabled(true);
    m_previousPageButton->setEnabled(page > 0);
    // Pages count from 0, so with 3 pages the last index is 2 and the forward arrow is disabled
    // there.
    m_nextPageButton->setEnabled(page < pages - 1);
}

// Writes the total and, when there is more than one page, the range of hits on the current one.
// Null hits clear both labels.
void TrovSearchListViewController::updateCounters(const QList<PreloadedTrov> *hits, qint64 total, qint64 size,
                                                  qint64 page)
{
    if (!hits) {
        m_totalFoundCountLabel->clear();
        m_currentPageLabel->clear();
        return;
    }
    m_totalFoundCountLabel->setText(QString::number(total) + (total == 1 ? QStringLiteral(" Trov") : QStringLiteral(" Trovs")));
    if (size < total) {
        // People count from 1, pages from 0. At 50 a page, page 2 of 120 hits starts at 2 * 50 + 1
        // = 101 and ends at the smaller of 150 and 120, which reads "101 - 120".
        const qint64 first = page * size + 1;
        const qint64 last = std::min((page + 1) * size, total);
        m_currentPageLabel->setText(QString::number(first) + QStringLiteral(" - ") + QString::number(last));
    } else {
        m_currentPageLabel->clear();
    }
}

// Height and visibility change together, so a bar of height 0 is also hidden and takes no room.
// The value is stored even if the bar does not exist yet.
void TrovSearchListViewController::setPaginationConstant(int constant)
{
    m_paginationConstant = constant;
    if (m_paginationBar) {
        m_paginationBar->setFixedHeight(constant);
        m_paginationBar->setVisible(constant > 0);
    }
}

// Reads the current page from the text of the selected segment, because the segment's index alone
// does not tell how far the window has moved. The result counts from 1; it is empty if nothing is
// selected or the text is not a number.
std::optional<int> TrovSearchListViewController::selectedPageLabel() const
{
    const int segment = m_pagesSegementedControl->selectedSegment();
    if (segment < 0)
        return std::nullopt;
    bool ok = false;
    const int label = m_pagesSegementedControl->label(segment).toInt(&ok);
    return ok ? std::optional<int>(label) : std::nullopt;
}

// The control has already selected the clicked segment, so its label is the wanted page; minus 1
// makes it zero-based.
void TrovSearchListViewController::onPage()
{
    if (!m_query)
        return;
    if (const std::optional<int> label = selectedPageLabel())
        loadPage(*m_query, *label - 1);
}

// The label counts from 1, so it already equals the zero-based index of the next page: label 5
// stands for index 4, and 5 is loaded. The upper end is guarded by the disabled arrow, not here.
void TrovSearchListViewController::onNextPage()
{
    if (!m_query)
        return;
    if (const std::optional<int> label = selectedPageLabel())
        loadPage(*m_query, *label);
}

// Minus 1 for the zero-based index and minus 1 for the step back: label 5 loads index 3. On the
// first page this would be -1, which the disabled arrow prevents.
void TrovSearchListViewController::onPreviousPage()
{
    if (!m_query)
        return;
    if (const std::optional<int> label = selectedPageLabel())
        loadPage(*m_query, *label - 2);
}

// Starts again from the first page, whichever page failed.
void TrovSearchListViewController::onTryAgain()
{
    if (m_query)
        loadPage(*m_query, 0);
}

void TrovSearchListViewController::onChangeListType()
{
    const int segment = m_listTypeSwitcher->selectedSegment();
    setListType(segment == 0 ? GalleryListType::original
                             : segment == 1 ? GalleryListType::rendered : GalleryListType::both);
    UserDefaults &defaults = UserDefaults::standard();
    // Saved as the enum's number and not as the segment index, since the two run in opposite
    // directions.
    defaults.setInteger(QString(DefaultsKey::galleryListTypeKey), int(m_listType));
    defaults.synchronize();
}

// --- page arrows ---------------------------------------------------------------------------------

void TrovSearchListViewController::setButtonBackground(QPushButton *button, const QColor &color)
{
    if (!button)
        return;
    // Style sheet and property are written together, so backgroundOf reports the colour that was
    // last applied.
    button->setProperty(kBackgroundProperty, color);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 4px; background: rgba(%1, %2, %3, %4); }")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alphaF()));
}

QColor TrovSearchListViewController::backgroundOf(const QPushButton *button)
{
    return button ? button->property(kBackgroundProperty).value<QColor>() : QColor();
}

void TrovSearchListViewController::resetPageButtonColors()
{
    setButtonBackground(m_previousPageButton, defaultButtonBackgroundColor());
    setButtonBackground(m_nextPageButton, defaultButtonBackgroundColor());
}

// Finds the arrow for a tracking event by way of the button name and its toolbar kind. An unknown
// name or another kind gives null.
QPushButton *TrovSearchListViewController::pageButtonOf(const QVariantMap &userInfo) const
{
    const std::optional<QString> name = trackedButtonName(userInfo);
    const std::optional<ToolbarButton> kind = name ? ToolbarButton::initFromButtonName(*name) : std::nullopt;
    if (!kind)
        return nullptr;
    QPushButton *button = kind->kind() == ToolbarButton::historyBack      ? m_previousPageButton.data()
                          : kind->kind() == ToolbarButton::historyForward ? m_nextPageButton.data()
                                                                          : nullptr;
    // A disabled arrow counts as no button, so it does not light up under the pointer. Its colour
    // is not restored on exit either, which is why resetPageButtonColors is needed after a search.
    return button && button->isEnabled() ? button : nullptr;
}

void TrovSearchListViewController::mouseEntered(const QVariantMap &userInfo)
{
    if (QPushButton *button = pageButtonOf(userInfo))
        setButtonBackground(button, hoverButtonBackgroundColor());
}

void TrovSearchListViewController::mouseExited(const QVariantMap &userInfo)
{
    if (QPushButton *button = pageButtonOf(userInfo))
        setButtonBackground(button, defaultButtonBackgroundColor());
}

} // namespace vtt
