#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "export/SettingsControls.h"
#include "foundation/SearchHits.h"
#include "library/GalleryListType.h"
#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "result/NavigationScreens.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace vtt {

class TrovSearchListViewController;

// What a grid cell of the search results asks of its window.
struct SearchGridCellRequests {
    std::function<void(const QUrl &)> openTrovWeb;
    std::function<void(const QString &trovId)> remove;
};

// Makes the grid cell for one hit, configured in this order: list type,
// requests, item.
using SearchGridCellMaker =
    std::function<std::unique_ptr<ViewController>(GalleryListType type, SearchGridCellRequests requests, const Trov &trov)>;

// The frames of a two-column grid of cells of the given heights: cells go
// to the columns in turn, each column stacks its own; the content is
// 720 points less the side insets wide, whatever the view's width.
struct SearchGridFrames {
    QList<QRectF> frames;
    double contentHeight = 0;
};
SearchGridFrames searchGridFrames(const QList<double> &heights, const QMarginsF &contentInset);

// The results of a search of the user's own items on the service, one page
// of at most 50 hits at a time, as a two-column grid with a page bar, the
// count of hits, the range of the page, a list-type switch and the
// searching, no-results and error views. The hits live in the repository
// (item i of the grid is TrovRepository::searchedTrovs()[i]); the window
// starts requests, shows their answers and turns clicks into navigation
// requests for its delegate. Main thread only.
class TrovSearchListViewController final : public ViewController, public TrovSearchListScreen {
    Q_OBJECT
public:
    static constexpr int maxPossiblePages = 7;
    static constexpr int segmentWidth = 30;
    static constexpr int pagesActiveConstraintValue = 32;
    static inline const QString itemIdentifier = QStringLiteral("TrovSearchListCollectionViewItem");
    static QColor defaultButtonBackgroundColor() { return QColor(125, 130, 156, 26); }
    static QColor hoverButtonBackgroundColor() { return QColor(125, 130, 156, 51); }
    static QColor defaultButtonBorderColor() { return QColor(125, 130, 156, 77); }
    static constexpr QMarginsF contentInset{6, 0, 16, 0}; // left, top, right, bottom

    // An empty maker shows the hits in the stand-alone search-hit cell.
    explicit TrovSearchListViewController(SearchGridCellMaker cellMaker = {}, QObject *parent = nullptr);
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
    size_t dataHash() const;
    void didSelectItem(int index);
    // The cell requests.
    void userDidChooseOpenTrovWebWith(const QUrl &url);
    void userDidChooseRemoveWithTrovID(const QString &trovId);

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
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *searchingView() const { return m_searchingView; }
    QWidget *errorView() const { return m_errorView; }
    QWidget *noResultsView() const { return m_noResultsView; }
    ProgressIndicator *spinner() const { return m_spinner; }
    QWidget *collectionView() const { return m_collectionView; }
    QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    // The height of the page bar (0: hidden).
    int paginationConstant() const { return m_paginationConstant; }
    QList<ViewController *> cells() const;
    // The layer background of a page arrow.
    static QColor backgroundOf(const QPushButton *button);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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

    SearchGridCellMaker m_cellMaker;
    WeakDelegate<TrovSearchListViewControllerDelegate> m_delegate;
    QPointer<SegmentedControl> m_pagesSegementedControl;
    QPointer<QPushButton> m_nextPageButton;
    QPointer<QPushButton> m_previousPageButton;
    QPointer<SegmentedControl> m_listTypeSwitcher;
    QPointer<QLabel> m_totalFoundCountLabel;
    QPointer<QLabel> m_currentPageLabel;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_searchingView;
    QPointer<QWidget> m_errorView;
    QPointer<QWidget> m_noResultsView;
    QPointer<ProgressIndicator> m_spinner;
    QPointer<QWidget> m_collectionView;
    QPointer<QLabel> m_activityLabel;
    QPointer<QLabel> m_noResultsLabel;
    QPointer<QLabel> m_errorLabel;
    QPointer<QPushButton> m_tryAgainButton;
    QPointer<QWidget> m_paginationBar;
    int m_paginationConstant = 0;
    std::optional<QString> m_query;
    GalleryListType m_listType = GalleryListType::both;
    std::vector<std::unique_ptr<ViewController>> m_cells;
};

} // namespace vtt
