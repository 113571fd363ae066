#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "foundation/GalleryListType.h"
#include "foundation/SearchHits.h"
#include "library/ColumnsLayout.h"
#include "library/TrovListCollectionViewItem.h"
#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "ui/CollectionView.h"
#include "ui/SettingsControls.h"

class QLabel;
class QPushButton;

namespace vtt {

class TrovListImageLoading;

// The results of a search of the user's own items on the service, one page
// of at most 50 hits at a time, as a two-column grid with a page bar, the
// count of hits, the range of the page, a list-type switch and the
// searching, no-results and error views. The grid is the history's: the
// pooled collection view with the column layout and the history cells,
// registered under this window's own item identifier. The hits live in the
// repository (item i of the grid is TrovRepository::searchedTrovs()[i]); the
// window starts requests, shows their answers and turns clicks into
// navigation requests for its delegate. Main thread only.
class TrovSearchListViewController final : public ViewController,
                                           public CollectionViewDataSource,
                                           public CollectionViewDelegate,
                                           public TrovLayoutDelegate,
                                           public TrovListCollectionViewItemDelegate,
                                           public TrovSearchListScreen {
    Q_OBJECT
public:
    static constexpr int maxPossiblePages = 7;
    static constexpr int segmentWidth = 30;
    static constexpr int pagesActiveConstraintValue = 32;
    static inline const QString itemIdentifier = QStringLiteral("TrovSearchListCollectionViewItem");
    static QColor defaultButtonBackgroundColor() { return QColor(125, 130, 156, 26); }
    static QColor hoverButtonBackgroundColor() { return QColor(125, 130, 156, 51); }
    static QColor defaultButtonBorderColor() { return QColor(125, 130, 156, 77); }
    static constexpr EdgeInsets contentInset{0, 6, 0, 16};

    // `images` null: the cells load through sharedTrovListImages().
    explicit TrovSearchListViewController(std::shared_ptr<TrovListImageLoading> images = nullptr,
                                          QObject *parent = nullptr);
    ~TrovSearchListViewController() override;

    // --- TrovSearchListScreen
    void setDelegate(TrovSearchListViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    void search(const QString &query) override;
    void resetSearch() override;

    void loadPage(const QString &query, int page);
    const std::optional<QString> &query() const { return m_query; }
    GalleryListType listType() const { return m_listType; }
    void setListType(GalleryListType type);

    // --- actions
    void onPage();
    void onNextPage();
    void onPreviousPage();
    void onTryAgain();
    void onChangeListType();
    void reload();
    void localize();

    // --- the grid
    int numberOfItems() const;
    double heightForItem(int index) const;
    void didSelectItem(int index);
    // --- CollectionViewDataSource, CollectionViewDelegate
    int numberOfItemsInSection(CollectionView &collectionView, int section) override;
    CollectionViewItem *itemForRepresentedObjectAt(CollectionView &collectionView, const ItemIndexPath &indexPath) override;
    void didSelectItemsAt(CollectionView &collectionView, const QList<ItemIndexPath> &indexPaths) override;
    // --- TrovLayoutDelegate
    double heightForItem(CollectionView &collectionView, const ItemIndexPath &indexPath) override;
    qint64 dataHash() override;
    // --- TrovListCollectionViewItemDelegate
    void userDidChooseOpenTrovWebWith(const QUrl &url) override;
    void userDidChooseRemoveWithTrovID(const QString &trovId) override;

    // The hover protocol of the page arrows.
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);

    // --- parts, for tests
    SegmentedControl *pagesSegementedControl() const { return m_pagesSegementedControl; }
    QPushButton *nextPageButton() const { return m_nextPageButton; }
    QPushButton *previousPageButton() const { return m_previousPageButton; }
    SegmentedControl *listTypeSwitcher() const { return m_listTypeSwitcher; }
    QLabel *totalFoundCountLabel() const { return m_totalFoundCountLabel; }
    QLabel *currentPageLabel() const { return m_currentPageLabel; }
    // The grid scrolls itself: it is its own scroll view.
    CollectionView *scrollView() const { return m_collectionView; }
    QWidget *searchingView() const { return m_searchingView; }
    QWidget *errorView() const { return m_errorView; }
    QWidget *noResultsView() const { return m_noResultsView; }
    ProgressIndicator *spinner() const { return m_spinner; }
    CollectionView *collectionView() const { return m_collectionView; }
    ColumnsLayout *columnsLayout() const;
    QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    // The height of the page bar (0: hidden).
    int paginationConstant() const { return m_paginationConstant; }
    // The history cell showing hit `index`, while it is on screen.
    TrovListCollectionViewItem *cellAt(int index) const;
    // The layer background of a page arrow.
    static QColor backgroundOf(const QPushButton *button);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void setUpAppearance();
    void setUpCollectionView();
    void applyColumnsLayout();
    void showSearchingState();
    void showResults(const QList<PreloadedTrov> *hits);
    void showError();
    void updatePagination(const QList<PreloadedTrov> *hits, qint64 total, qint64 size, qint64 page);
    void updateCounters(const QList<PreloadedTrov> *hits, qint64 total, qint64 size, qint64 page);
    void resetPageButtonColors();
    // The enabled page arrow a hover note names, if any.
    QPushButton *pageButtonOf(const QVariantMap &userInfo) const;
    void setPaginationConstant(int constant);
    void setButtonBackground(QPushButton *button, const QColor &color);
    void selectListTypeSegment();
    std::optional<int> selectedPageLabel() const;

    std::shared_ptr<TrovListImageLoading> m_images;
    WeakDelegate<TrovSearchListViewControllerDelegate> m_delegate;
    QPointer<SegmentedControl> m_pagesSegementedControl;
    QPointer<QPushButton> m_nextPageButton;
    QPointer<QPushButton> m_previousPageButton;
    QPointer<SegmentedControl> m_listTypeSwitcher;
    QPointer<QLabel> m_totalFoundCountLabel;
    QPointer<QLabel> m_currentPageLabel;
    QPointer<QWidget> m_searchingView;
    QPointer<QWidget> m_errorView;
    QPointer<QWidget> m_noResultsView;
    QPointer<ProgressIndicator> m_spinner;
    QPointer<CollectionView> m_collectionView;
    QPointer<QLabel> m_activityLabel;
    QPointer<QLabel> m_noResultsLabel;
    QPointer<QLabel> m_errorLabel;
    QPointer<QPushButton> m_tryAgainButton;
    QPointer<QWidget> m_paginationBar;
    int m_paginationConstant = 0;
    std::optional<QString> m_query;
    GalleryListType m_listType = GalleryListType::both;
};

} // namespace vtt
