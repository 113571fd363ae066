/*
 * Runs the history grid: builds its widgets, fills cells from the source's cached list and passes
 * clicks on as NavigationAction values to the delegate's handler. Notifications on the main queue
 * drive the spinner and labels and either insert an appended page or reload the grid. The list
 * type sets the cell height, so a change goes through applyListType, which tells the source,
 * replaces the layout, reloads and restores the scroll position. Reaching the end of the content
 * requests another page, one request at a time. Paging and syncing share one spinner, and
 * m_isSyncing tells a finished page request whether to leave it running.
 */
#include "library/TrovListViewController.h"

#include <QEvent>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/Keys.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "library/TrovListImages.h"
#include "platform/MainQueue.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "store/TrovRemoteDataSource.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

QString listPlaceholder(const QString &english)
{
    return ApplicationController::localization().localized(VantrelLocalization::placeholderKey, english);
}

// Looks up the shared repository at each call and stores nothing itself. cachedTrovs hands out a
// reference to the observer's own list, so callers should read it afresh instead of keeping it
// while the list may change.
class RepositorySource final : public TrovListSource {
public:
    const QList<Trov> &cachedTrovs() const override { return TrovRepository::shared()->trovsObserver().cachedTrovs(); }
    void countTrovs(std::function<void(qint64)> completion) override
    {
        TrovRepository::shared()->localDataSource().countTrovs(std::move(completion));
    }
    void setGalleryListType(GalleryListType type) override { TrovRepository::shared()->gallerylistType = type; }
};

// The default covers the third segment as well as any index outside the range, such as a control
// with nothing selected.
GalleryListType typeOfSegment(int segment)
{
    switch (segment) {
    case 0: return GalleryListType::original;
    case 1: return GalleryListType::rendered;
    default: return GalleryListType::both;
    }
}

// Distance between rows as the scroll conversion counts it. The layout takes its heights from
// cellHeight instead, so a change of cell height has to be carried over here by hand.
double rowPitch(GalleryListType type)
{
    return type == GalleryListType::both ? 303.0 : 172.0;
}

// A click on the empty-state view.
class ClickFilter final : public QObject {
public:
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    // Acts on the release of the left button and consumes that event; everything else goes on to
    // the watched widget.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

std::shared_ptr<TrovListSource> repositoryTrovListSource()
{
    return std::make_shared<RepositorySource>();
}

// --- TrovListViewController ------------------------------------------------------------------

TrovListViewController::TrovListViewController(std::shared_ptr<TrovListSource> source,
                                               std::shared_ptr<TrovListImageLoading> images, QObject *parent)
    : ViewController(parent), m_source(source ? std::move(source) : repositoryTrovListSource()),
      m_images(std::move(images))
{
}

// Gives back the observer tokens collected in viewDidLoad. A block that still ran after the
// controller's end would find its QPointer null and do nothing.
TrovListViewController::~TrovListViewController()
{
    for (const NotificationCenter::Token &token : std::as_const(m_observations))
        NotificationCenter::defaultCenter().removeObserver(token);
}

// Null when there is no grid yet or its layout is of another class, so callers have to check.
ColumnsLayout *TrovListViewController::columnsLayout() const
{
    return m_collectionView ? dynamic_cast<ColumnsLayout *>(m_collectionView->collectionViewLayout()) : nullptr;
}

QPushButton *TrovListViewController::upgradeProButton() const
{
    return m_upgradeProButton;
}

// Only creates and arranges the widgets. Texts, fonts, colours and connections follow in
// viewDidLoad, which relies on the members set here.
QWidget *TrovListViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(720, 560);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(root);
    top->setFixedHeight(40);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(14, 6, 22, 6);
    topRow->setSpacing(8);
    m_totalCountLabel = new QLabel(top);
    m_spinner = new ProgressIndicator(top);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setControlSize(ProgressIndicator::ControlSize::small);
    m_listTypeSwitcher = new SegmentedControl(top);
    // Blank segments for now: syncListType selects one of the three before localize supplies their
    // titles.
    m_listTypeSwitcher->setSegments({QString(), QString(), QString()});
    m_listTypeSwitcher->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    topRow->addWidget(m_totalCountLabel);
    topRow->addWidget(m_spinner);
    topRow->addStretch(1);
    topRow->addWidget(m_listTypeSwitcher);
    column->addWidget(top);

    auto *gridArea = new QWidget(root);
    auto *stack = new QGridLayout(gridArea);
    stack->setContentsMargins(0, 0, 0, 0);
    m_collectionView = new CollectionView(gridArea);
    m_helpView = new QWidget(gridArea);
    auto *help = new QVBoxLayout(m_helpView);
    help->addStretch(1);
    m_topDescriptionLabel = new QLabel(m_helpView);
    m_bottomDescriptionLabel = new QLabel(m_helpView);
    for (QLabel *label : {m_topDescriptionLabel, m_bottomDescriptionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:#464647;"));
        help->addWidget(label);
    }
    help->addStretch(1);
    // Grid and help view share one cell, so they overlap. The help view is created later and
    // therefore lies on top, covering the grid whenever it is visible.
    stack->addWidget(m_collectionView, 0, 0);
    stack->addWidget(m_helpView, 0, 0);
    column->addWidget(gridArea, 1);

    m_bottomSeparatorView = new QWidget(root);
    m_bottomSeparatorView->setFixedHeight(1);
    column->addWidget(m_bottomSeparatorView);
    auto *bottom = new QWidget(root);
    bottom->setObjectName(QStringLiteral("remainingTrovsRow"));
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(14, 3, 22, 3);
    // updateRemainingTrovs reaches the whole row as this label's parent widget, so the label must
    // stay a direct child of it.
    m_remainingTrovsLabel = new QLabel(bottom);
    m_upgradeProButton = new RoundedColoredButton(bottom);
    m_upgradeProButton->setFixedHeight(24);
    bottomRow->addWidget(m_remainingTrovsLabel);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_upgradeProButton);
    column->addWidget(bottom);
    return root;
}

// The order counts. The list type is settled before the grid gets its data source, so the first
// cells have the right kind and height. Fonts come before localize, which measures the button's
// text. Signals are connected last, so nothing in the set-up can pass for a user's choice or
// request a page. isViewLoaded must already be true here, because localize and
// updateRemainingTrovs return early otherwise.
void TrovListViewController::viewDidLoad()
{
    QWidget *root = view();
    root->setAutoFillBackground(false);
    m_collectionView->viewport()->setAutoFillBackground(true);
    QPalette palette = m_collectionView->viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    m_collectionView->viewport()->setPalette(palette);
    syncListType();
    setUpHelpView();
    setUpCollectionView();
    setUpSeparatorAndUpgradeButton();
    updateRemainingTrovs();
    setUpFonts();
    localize();

    connect(m_listTypeSwitcher, &SegmentedControl::activated, this, [this](int) { onChangeListType(); });
    connect(m_upgradeProButton, &QPushButton::clicked, this, [this] { onUpgradeToPro(); });
    m_helpView->installEventFilter(new ClickFilter(m_helpView, [this] {
        send(NavigationAction::plain(NavigationAction::Case::takeScreenshot));
    }));
    connect(m_collectionView, &CollectionView::boundsChanged, this, [this] { boundsChanged(); });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto main = NotificationCenter::Delivery::MainQueue;
    QPointer<TrovListViewController> self(this);
    // The blocks below capture a bare this; the wrapper runs them only while the QPointer still
    // finds the controller. Delivery on the main queue is what allows them to touch widgets.
    auto observe = [&](const QString &name, std::function<void(const Notification &)> block) {
        m_observations.append(center.addObserver(
            name,
            [self, block = std::move(block)](const Notification &notification) {
                if (self)
                    block(notification);
            },
            {}, main));
    };
    observe(TrovSyncProgress::didFinishSyncronizationTaskNotification, [this](const Notification &) { stopLoadingAnimation(); });
    observe(TrovSyncProgress::didStartFirstSyncronizationTaskNotificationName,
            [this](const Notification &) { startLoadingAnimation(); });
    observe(didChangeTrovsNotificationName,
            [this](const Notification &notification) { reloadIfNeededWithNotification(notification); });
    observe(QString::fromLatin1(UserSession::didChangeUserInfoNotificationName),
            [this](const Notification &) { userInfoChanged(); });
    observe(VantrelLocalization::didChangeLanguageNotificationName, [this](const Notification &) { localize(); });
    // The store's count from the start: no change may come for a while.
    updateTotalCount();
}

void TrovListViewController::setUpHelpView()
{
    m_helpView->setAutoFillBackground(true);
    QPalette palette = m_helpView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_helpView->setPalette(palette);
    m_helpView->setCursor(Qt::PointingHandCursor);
    // Hidden until numberOfItemsInSection has counted an empty list.
    m_helpView->hide();
}

void TrovListViewController::setUpCollectionView()
{
    // The factory captures the loader, not the controller, so the cells it makes share ownership
    // of the loader and do not depend on this object for it.
    std::shared_ptr<TrovListImageLoading> images = m_images;
    m_collectionView->registerItem(itemIdentifier, [images] { return new TrovListCollectionViewItem(images); });
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    applyColumnsLayout();
}

// Installs a new layout with its delegate and inset already set. The grid takes ownership and
// drops the former one, so a pointer from columnsLayout() should not be kept across this call.
void TrovListViewController::applyColumnsLayout()
{
    auto layout = std::make_unique<ColumnsLayout>();
    layout->delegate = this;
    layout->contentInset = contentInset;
    m_collectionView->setCollectionViewLayout(std::move(layout));
}

void TrovListViewController::setUpSeparatorAndUpgradeButton()
{
    m_bottomSeparatorView->setAutoFillBackground(true);
    QPalette palette = m_bottomSeparatorView->palette();
    palette.setColor(QPalette::Window, defaultButtonBorderColor);
    m_bottomSeparatorView->setPalette(palette);
    m_upgradeProButton->cornerRadius = 3.0;
    m_upgradeProButton->bgColor = QColor(0, 147, 255);
    m_upgradeProButton->disableColor = QColor(0, 147, 255);
    m_upgradeProButton->applyAppearance();
}

void TrovListViewController::setUpFonts()
{
    const QString regular = QStringLiteral("IBMPlexSans-Regular");
    m_totalCountLabel->setFont(namedFont(regular, 13));
    m_topDescriptionLabel->setFont(namedFont(regular, 18));
    m_bottomDescriptionLabel->setFont(namedFont(regular, 18));
    m_remainingTrovsLabel->setFont(namedFont(regular, 13));
    m_upgradeProButton->setFont(namedFont(regular, 13));
    // The spinner begins at rest. If a sync was flagged before the view existed, viewWillAppear
    // starts it again from m_isSyncing.
    m_spinner->stopAnimation();
    m_spinner->setVisible(false);
}

void TrovListViewController::localize()
{
    if (!isViewLoaded())
        return;
    m_upgradeProButton->setText(
        ApplicationController::localization().localized(QStringLiteral("upgrade_to_pro"), QStringLiteral("Upgrade to Pro")));
    // Measured after the text and font are set, with 24 pixels to spare: a text 92 wide asks for
    // at least 116. Each language change measures anew.
    m_upgradeProButton->setMinimumWidth(m_upgradeProButton->fontMetrics().horizontalAdvance(m_upgradeProButton->text()) + 24);
    // Remembered and set again below, so the choice survives the replacement of the segments
    // whatever that does to the selection.
    const int selected = m_listTypeSwitcher->selectedSegment();
    m_listTypeSwitcher->setSegments({listPlaceholder(QStringLiteral("Original")), listPlaceholder(QStringLiteral("Rendered")),
                                     listPlaceholder(QStringLiteral("Both"))});
    m_listTypeSwitcher->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    m_listTypeSwitcher->setSelectedSegment(selected);
    m_topDescriptionLabel->setText(listPlaceholder(QStringLiteral("Click here to take a trov!")));
    showCaptureShortcutHint();
    updateRemainingTrovs();
}

void TrovListViewController::showCaptureShortcutHint()
{
    // The shortcut the user set, as the General pane names it.
    const StoredHotKey stored = ApplicationController::getLatexHotKey();
    const QString hint = listPlaceholder(QStringLiteral("Or enter %1 on your keyboard."));
    // A translation without %1 is shown as it stands, since QString::arg finds no place for the
    // shortcut and would only log a warning.
    m_bottomDescriptionLabel->setText(
        hint.contains(QLatin1String("%1")) ? hint.arg(shortcutName(stored.carbonKeyCode, stored.carbonModifiers)) : hint);
}

// Catches up with what may have changed while the list was out of sight: the shortcut, the stored
// list type and a running sync. The count of new items is cleared because they are now about to be
// seen.
void TrovListViewController::viewWillAppear()
{
    ApplicationController::setNewUnpresentedTrovsCount(0);
    showCaptureShortcutHint();
    syncListType();
    if (m_isSyncing)
        startLoadingAnimation();
}

// m_listType changes first because heightForItem and the cells read it during the reload. The
// scroll position comes last, once the new layout and data are in place. Without a loaded view
// only the type is recorded and passed to the source.
void TrovListViewController::applyListType(GalleryListType type)
{
    const GalleryListType old = m_listType;
    m_listType = type;
    m_source->setGalleryListType(type);
    if (isViewLoaded() && m_collectionView) {
        applyColumnsLayout();
        reload();
        restoreScrollPosition(old, type);
    }
}

void TrovListViewController::syncListType()
{
    const GalleryListType stored = ContainerTabsCarrier::galleryListType();
    if (stored != m_listType)
        applyListType(stored);
    // Reverses typeOfSegment by arithmetic: segment 0 stands for original, so this relies on the
    // values original 2, rendered 1 and both 0. Reordering the enum would select the wrong
    // segment.
    if (m_listTypeSwitcher)
        m_listTypeSwitcher->setSelectedSegment(2 - static_cast<int>(m_listType));
    // Repeated outside applyListType, which is skipped when the type is unchanged, so that the
    // source learns the type in that case too.
    m_source->setGalleryListType(m_listType);
}

void TrovListViewController::onChangeListType()
{
    changeListType();
}

void TrovListViewController::changeListType()
{
    // Read before applyListType replaces the layout and reloads, as either may move the grid;
    // restoreScrollPosition converts this value.
    m_scrollPosition = m_collectionView->contentOffsetY();
    const GalleryListType type = typeOfSegment(m_listTypeSwitcher->selectedSegment());
    if (type != m_listType)
        applyListType(type);
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setInteger(QStringLiteral("galleryListTypeKey"), static_cast<qint64>(type));
    defaults.synchronize();
}

// Keeps the same row at the top. Whole rows are converted to the new pitch and the rest is added
// unscaled: 400 in original is 2 rows of 172 plus 56, which gives 2 * 303 + 56 = 662 in both.
// Going back, 662 is 2 rows of 303 plus 56, hence 400. Original and rendered share a pitch, so
// between them the position does not change.
double TrovListViewController::restoredScrollPosition(double position, GalleryListType oldType, GalleryListType newType)
{
    const double oldPitch = rowPitch(oldType);
    const double rows = std::trunc(position / oldPitch);
    return rows * rowPitch(newType) + (position - rows * oldPitch);
}

void TrovListViewController::restoreScrollPosition(GalleryListType oldType, GalleryListType newType)
{
    m_scrollPosition = restoredScrollPosition(m_scrollPosition, oldType, newType);
    const double position = m_scrollPosition;
    // With both on either side the row pitch changes, and the scroll is put off by a delayed
    // block. It uses the position captured now, even if m_scrollPosition changes meanwhile, and
    // checks that the controller and grid still exist.
    if (oldType == GalleryListType::both || newType == GalleryListType::both) {
        QPointer<TrovListViewController> self(this);
        MainQueue::asyncAfter(0.2, [self, position] {
            if (self && self->m_collectionView)
                self->m_collectionView->scrollToY(position);
        });
        return;
    }
    m_collectionView->scrollToY(position);
}

void TrovListViewController::reload()
{
    m_collectionView->reloadData();
    updateTotalCount();
}

// The number comes from the source's own count, not from the cached list, so it can exceed the
// items in the grid. The answer may arrive later, hence the check for the controller and the
// label. One gives "1 Trov"; zero gives "0 Trovs".
void TrovListViewController::updateTotalCount()
{
    QPointer<TrovListViewController> self(this);
    m_source->countTrovs([self](qint64 count) {
        if (!self || !self->m_totalCountLabel)
            return;
        self->m_totalCountLabel->setText(QString::number(count) +
                                         (count == 1 ? QStringLiteral(" Trov") : QStringLiteral(" Trovs")));
    });
}

void TrovListViewController::reloadIfNeededWithNotification(const Notification &notification)
{
    if (!isViewLoaded())
        return;
    // The total is refreshed on every change, even when the grid itself is left alone.
    updateTotalCount();
    // Only a real bool that is true lets the grid update. A missing key or a value of another type
    // counts as no.
    const QVariant flag = notification.userInfo.value(QStringLiteral("isRequiredGalleryUpdate"));
    if (flag.typeId() != QMetaType::Bool || !flag.toBool())
        return;
    // A page appended to the list the grid shows: only its items are added.
    const QVariant appended = notification.userInfo.value(appendedTrovsKey);
    // A missing or differently typed value counts as zero added items and so leads to the full
    // reload.
    const qsizetype added = appended.metaType() == QMetaType::fromType<QList<Trov>>()
        ? appended.value<QList<Trov>>().size()
        : 0;
    // Inserting is right only if the list is exactly the shown items plus the page. With 50 shown
    // and 20 added, a list of 70 inserts items 50 to 69; a list of 71 has changed in some other
    // way and is reloaded whole. The source must already hold the page at this point.
    const int shown = m_collectionView->numberOfItems();
    if (added > 0 && shown + added == m_source->cachedTrovs().size()) {
        QList<ItemIndexPath> indexPaths;
        indexPaths.reserve(added);
        for (int item = shown; item < shown + added; ++item)
            indexPaths.append(ItemIndexPath{0, item});
        m_collectionView->insertItems(indexPaths);
        return;
    }
    m_collectionView->reloadData();
}

int TrovListViewController::numberOfItemsInSection(CollectionView &, int)
{
    const int count = static_cast<int>(m_source->cachedTrovs().size());
    AppLogger::log(QStringLiteral("did change number of items ") + QString::number(count), AppLogger::TROV_STORAGE);
    // The grid's question for the count also switches the empty-state view, so callers that reload
    // need not do so. The section is ignored: every item is in section 0.
    if (m_helpView)
        m_helpView->setVisible(count == 0);
    return count;
}

CollectionViewItem *TrovListViewController::itemForRepresentedObjectAt(CollectionView &collectionView,
                                                                       const ItemIndexPath &indexPath)
{
    CollectionViewItem *item = collectionView.makeItem(itemIdentifier, indexPath);
    auto *cell = qobject_cast<TrovListCollectionViewItem *>(item);
    const QList<Trov> &trovs = m_source->cachedTrovs();
    // An index past the end of the current list gets an unfilled item instead of reading outside
    // the list.
    if (!cell || indexPath.item < 0 || indexPath.item >= trovs.size())
        return item;
    const Trov &trov = trovs.at(indexPath.item);
    // The list type and delegate are set before the item, so the cell already has them when
    // setTrov runs.
    cell->listType = m_listType;
    cell->setDelegate(this);
    cell->setTrov(trov);
    // Only the newest place in the list can be recent, and only when its item was created under 60
    // seconds ago: 59,999 ms still counts, 60,000 does not. The flag is assigned for every filled
    // cell, so a reused one loses its old mark, and applyDateStyle has to follow it.
    cell->isRecent = indexPath.item == 0 && trov.created.isValid() &&
                     trov.created.msecsTo(QDateTime::currentDateTimeUtc()) < 60 * 1000;
    cell->applyDateStyle();
    return cell;
}

double TrovListViewController::heightForItem(CollectionView &, const ItemIndexPath &)
{
    return cellHeight(m_listType);
}

qint64 TrovListViewController::dataHash()
{
    // What a cell shows changes only with the item's identity or its change
    // date; the heights are the list type's. Reading nothing from the
    // items' JSON keeps this cheap for a history of many pages.
    const QList<Trov> &trovs = m_source->cachedTrovs();
    // Each item's hash is the seed for the next, so the order of items counts as well as their
    // content. A missing localId hashes like an empty one.
    size_t seed = ::qHash(static_cast<qint64>(trovs.size()));
    for (const Trov &trov : trovs)
        seed = qHashMulti(seed, trov.id, trov.localId.value_or(QString()), trov.updated.toMSecsSinceEpoch());
    return static_cast<qint64>(seed);
}

void TrovListViewController::didSelectItemsAt(CollectionView &collectionView, const QList<ItemIndexPath> &indexPaths)
{
    if (indexPaths.isEmpty())
        return;
    const QList<Trov> &trovs = m_source->cachedTrovs();
    const int number = indexPaths.first().item;
    if (number >= 0 && number < trovs.size())
        send(NavigationAction::openTrov(trovs.at(number)));
    // Selection serves only as a click. Clearing it leaves no cell marked and lets the same one be
    // chosen again.
    collectionView.deselectAll();
}

void TrovListViewController::userDidChooseOpenTrovWebWith(const QUrl &url)
{
    send(NavigationAction::openTrovWebURL(url));
}

// Nothing is removed here: the first item with this id goes to the delegate for confirmation, and
// an id that is no longer in the list does nothing.
void TrovListViewController::userDidChooseRemoveWithTrovID(const QString &trovID)
{
    for (const Trov &trov : m_source->cachedTrovs())
        if (trov.id == trovID) {
            if (TrovListViewControllerDelegate *target = m_delegate.get())
                target->showRemoveTrovConfirmation(trov);
            return;
        }
}

void TrovListViewController::onUpgradeToPro()
{
    send(NavigationAction::plain(NavigationAction::Case::upgradeAccount));
}

// Without a delegate or a handler the action is dropped. The handler is held in a local, so it
// outlives the call even if the delegate replaces its own meanwhile.
void TrovListViewController::send(const NavigationAction &action)
{
    TrovListViewControllerDelegate *target = m_delegate.get();
    if (!target)
        return;
    if (const auto handler = target->actionCompletion())
        handler(action);
}

void TrovListViewController::boundsChanged()
{
    requestNextPageIfNeeded();
}

void TrovListViewController::requestNextPageIfNeeded()
{
    if (m_isRequstedNextPage || !m_collectionView)
        return;
    const QRectF bounds = m_collectionView->bounds();
    const QSizeF content = m_collectionView->contentSize();
    // The visible bottom edge must reach the end of the content: at y 900 with height 500, content
    // 1500 high returns here and 1400 goes on. Content shorter than the view passes too, so a
    // short list can also ask for more.
    if (bounds.height() + bounds.y() < content.height())
        return;
    TrovListViewControllerDelegate *target = m_delegate.get();
    const auto handler = target ? target->actionCompletion() : nullptr;
    if (!handler)
        return; // nobody to ask: nothing is marked as running
    // Set before the handler is called, because the handler may answer at once; set afterwards, it
    // would overwrite the cleared flag and block all later requests.
    m_isRequstedNextPage = true;
    AppLogger::log(QStringLiteral("Request next page bounds: %1 %2 %3 %4 content size: %5 %6")
                       .arg(bounds.x())
                       .arg(bounds.y())
                       .arg(bounds.width())
                       .arg(bounds.height())
                       .arg(content.width())
                       .arg(content.height()),
                   AppLogger::EVENTS);
    m_spinner->setVisible(true);
    m_spinner->startAnimation();
    QPointer<TrovListViewController> self(this);
    // Until the handler calls this completion, m_isRequstedNextPage stays set and no further page
    // is requested.
    handler(NavigationAction::requestNextPage([self] {
        if (!self)
            return;
        self->m_spinner->stopAnimation();
        // A sync may still be running when the page arrives, and then the shared spinner stays
        // visible and is started again.
        self->m_spinner->setVisible(self->m_isSyncing);
        if (self->m_isSyncing)
            self->m_spinner->startAnimation();
        self->m_isRequstedNextPage = false;
    }));
}

void TrovListViewController::updateRemainingTrovs()
{
    if (!isViewLoaded())
        return;
    // Stays empty without a session or user info, which hides the row. The test below is for
    // presence, not value, so a remaining count of 0 still shows the row and the upgrade button.
    std::optional<qint64> remaining;
    if (const auto session = UserSession::current(); session && session->userInfo())
        remaining = session->userInfo()->remainingTrovs;
    QWidget *row = m_remainingTrovsLabel->parentWidget();
    if (remaining) {
        m_remainingTrovsLabel->setText(listPlaceholder(QStringLiteral("Free Trovs remaining")) + QStringLiteral(": ") +
                                       QString::number(*remaining));
        m_upgradeProHeight = 30;
        m_bottomSeparatorView->show();
        row->setFixedHeight(30);
        row->show();
    } else {
        // Height and visibility change together in both branches, with m_upgradeProHeight matching
        // the fixed height of the row.
        m_upgradeProHeight = 0;
        m_bottomSeparatorView->hide();
        row->setFixedHeight(0);
        row->hide();
    }
}

void TrovListViewController::userInfoChanged()
{
    updateRemainingTrovs();
}

void TrovListViewController::startLoadingAnimation()
{
    // Recorded before the spinner check, so a sync that starts before the view is loaded is
    // remembered for viewWillAppear.
    m_isSyncing = true;
    if (!m_spinner)
        return;
    m_spinner->setVisible(true);
    m_spinner->startAnimation();
}

void TrovListViewController::stopLoadingAnimation()
{
    // Cleared even without a spinner, so viewWillAppear does not start one for a sync that has
    // already ended.
    m_isSyncing = false;
    if (!m_spinner)
        return;
    m_spinner->stopAnimation();
    m_spinner->setVisible(false);
}

} // namespace vtt
