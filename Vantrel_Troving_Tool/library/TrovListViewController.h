#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "foundation/GalleryListType.h"
#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "library/ColumnsLayout.h"
#include "library/TrovListCollectionViewItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "ui/CollectionView.h"
#include "ui/SettingsControls.h"

class QLabel;
class QPushButton;
class QButtonGroup;

namespace vtt {

class ProgressIndicator;
class RoundedColoredButton;
class TrovListImageLoading;

// What the history window shows, from the item store: the observed items
// (newest first, as many pages as were loaded), the number of stored items,
// and the store's copy of the list type.
class TrovListSource {
public:
    virtual ~TrovListSource() = default;
    virtual const QList<Trov> &cachedTrovs() const = 0;
    // Answers on the main queue (nothing while the store has no context).
    virtual void countTrovs(std::function<void(qint64 count)> completion) = 0;
    virtual void setGalleryListType(GalleryListType type) = 0;
};

// The shared repository's observer, local store and list type.
std::shared_ptr<TrovListSource> repositoryTrovListSource();

// The history window of the main popover: the grid of the user's items,
// the count and the list type switch above it, the remaining free items and
// the upgrade button below; an invitation when the history is empty.
// Scrolling to the end asks for the next page; a spinner shows syncing and
// page loads. Clicks and cell buttons go to the navigation bar as
// navigation actions (deletion through its confirmation).
class TrovListViewController final : public ViewController,
                                     public CollectionViewDataSource,
                                     public CollectionViewDelegate,
                                     public TrovLayoutDelegate,
                                     public TrovListCollectionViewItemDelegate,
                                     public TrovListScreen {
    Q_OBJECT
public:
    static inline const QString storyboardName = QStringLiteral("List");
    static inline const QString sceneIdentifier = QStringLiteral("TrovListViewController");

    // Null arguments: the shared repository and the shared image loader.
    explicit TrovListViewController(std::shared_ptr<TrovListSource> source = nullptr,
                                    std::shared_ptr<TrovListImageLoading> images = nullptr,
                                    QObject *parent = nullptr);
    ~TrovListViewController() override;

    const QColor defaultButtonBorderColor = QColor(125, 130, 156, 77);
    // The navigation bar (a QObject delegate is held weakly).
    void setDelegate(TrovListViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    TrovListViewControllerDelegate *delegate() const { return m_delegate.get(); }
    const QString itemIdentifier = TrovListCollectionViewItem::itemIdentifier;
    const EdgeInsets contentInset{0, 6, 0, 16};

    bool isRequstedNextPage() const { return m_isRequstedNextPage; }
    double scrollPosition() const { return m_scrollPosition; }
    GalleryListType listType() const { return m_listType; }
    bool isSyncing() const { return m_isSyncing; }

    // --- entry points
    void localize();
    void onUpgradeToPro();
    void onChangeListType();
    void reload();
    // The total count label from the store's count (on load, at a reload
    // and at every change of the items).
    void updateTotalCount();
    void reloadIfNeededWithNotification(const Notification &notification);
    void boundsChanged();
    void userInfoChanged();
    void startLoadingAnimation();
    void stopLoadingAnimation();

    void syncListType();
    void changeListType();
    // Keeps the scroll offset's place in its row across a change of pitch.
    void restoreScrollPosition(GalleryListType oldType, GalleryListType newType);
    void requestNextPageIfNeeded();
    void updateRemainingTrovs();
    // The offset restoreScrollPosition computes, for the pitches of the two types.
    static double restoredScrollPosition(double position, GalleryListType oldType, GalleryListType newType);
    static double cellHeight(GalleryListType type) { return type == GalleryListType::both ? 298.0 : 167.0; }

    // --- CollectionViewDataSource, CollectionViewDelegate
    int numberOfItemsInSection(CollectionView &collectionView, int section) override;
    CollectionViewItem *itemForRepresentedObjectAt(CollectionView &collectionView, const ItemIndexPath &indexPath) override;
    void didSelectItemsAt(CollectionView &collectionView, const QList<ItemIndexPath> &indexPaths) override;
    // --- TrovLayoutDelegate
    double heightForItem(CollectionView &collectionView, const ItemIndexPath &indexPath) override;
    qint64 dataHash() override;
    // --- TrovListCollectionViewItemDelegate
    void userDidChooseOpenTrovWebWith(const QUrl &url) override;
    void userDidChooseRemoveWithTrovID(const QString &trovID) override;

    // --- views (after the view is loaded)
    SegmentedControl *listTypeSwitcher() const { return m_listTypeSwitcher; }
    CollectionView *collectionView() const { return m_collectionView; }
    ColumnsLayout *columnsLayout() const;
    QWidget *helpView() const { return m_helpView; }
    QLabel *totalCountLabel() const { return m_totalCountLabel; }
    QLabel *topDescriptionLabel() const { return m_topDescriptionLabel; }
    QLabel *bottomDescriptionLabel() const { return m_bottomDescriptionLabel; }
    QWidget *bottomSeparatorView() const { return m_bottomSeparatorView; }
    QPushButton *upgradeProButton() const;
    QLabel *remainingTrovsLabel() const { return m_remainingTrovsLabel; }
    int upgradeProConstraint() const { return m_upgradeProHeight; }
    ProgressIndicator *spinner() const { return m_spinner; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void showCaptureShortcutHint();
    void setUpFonts();
    void setUpHelpView();
    void setUpSeparatorAndUpgradeButton();
    void setUpCollectionView();
    void applyColumnsLayout();
    void applyListType(GalleryListType type);
    void send(const NavigationAction &action);

    std::shared_ptr<TrovListSource> m_source;
    std::shared_ptr<TrovListImageLoading> m_images;
    WeakDelegate<TrovListViewControllerDelegate> m_delegate;
    bool m_isRequstedNextPage = false;
    double m_scrollPosition = 0;
    GalleryListType m_listType = GalleryListType::both;
    bool m_isSyncing = false;
    int m_upgradeProHeight = 0;

    SegmentedControl *m_listTypeSwitcher = nullptr;
    CollectionView *m_collectionView = nullptr;
    QWidget *m_helpView = nullptr;
    QLabel *m_totalCountLabel = nullptr;
    QLabel *m_topDescriptionLabel = nullptr;
    QLabel *m_bottomDescriptionLabel = nullptr;
    QWidget *m_bottomSeparatorView = nullptr;
    RoundedColoredButton *m_upgradeProButton = nullptr;
    QLabel *m_remainingTrovsLabel = nullptr;
    ProgressIndicator *m_spinner = nullptr;
    QList<NotificationCenter::Token> m_observations;
};

} // namespace vtt
