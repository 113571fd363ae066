#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "pdf/PdfItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "ui/TableView.h"

namespace vtt {

// What a button of a PDF list row asks for.
enum class PdfListCellAction { download = 0, open = 1, remove = 2 };
std::optional<PdfListCellAction> pdfListCellActionFromRawValue(int rawValue);

// The look of a PDF list row: plain, lit under the pointer, or inert while
// the list is busy.
enum class PdfListItemState { normal = 0, active = 1, disabled = 2 };

class ActionablePdfListTableCellViewDelegate {
public:
    virtual ~ActionablePdfListTableCellViewDelegate() = default;
    virtual void didPressAction(QAbstractButton *button, PdfListCellAction action) = 0;
};

// What the rows controller sets on a cell.
class PdfListCellProtocol {
public:
    virtual ~PdfListCellProtocol() = default;
    virtual void setDelegate(ActionablePdfListTableCellViewDelegate *delegate) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setIsEnabled(bool enabled) = 0;
    virtual PdfListItemState state() const = 0;
    virtual void setState(PdfListItemState state) = 0;
};

// One row of the PDF list: the file name and, while the pointer is over an
// enabled row, the download, open and remove buttons on a light background.
class ActionablePdfListCell final : public QWidget, public PdfListCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("actionablePdfListCell");
    static inline const QString mainContainerName = QStringLiteral("MainContainerName");

    explicit ActionablePdfListCell(QWidget *parent = nullptr);

    void setDelegate(ActionablePdfListTableCellViewDelegate *delegate) override { m_delegate.set(delegate); }
    bool isEnabled() const override { return m_isEnabled; }
    void setIsEnabled(bool enabled) override;
    PdfListItemState state() const override { return m_state; }
    void setState(PdfListItemState state) override;

    QPointer<QWidget> edgesContainerView;
    QPointer<QWidget> mainContainerView;
    QPointer<QWidget> labelContainerView;
    QPointer<QWidget> accessoryContainerView;
    QPointer<QHBoxLayout> buttonsStackView;
    QPointer<QWidget> separatorView;
    QPointer<QToolButton> downloadButton;
    QPointer<QToolButton> removeButton;
    QPointer<QToolButton> openInTrovWebButton;
    QPointer<QLabel> label;

    // The buttons in the stack, in their order.
    QList<QToolButton *> arrangedButtons() const;

    void localize() { applyToolTips(); }
    void prepareForReuse() { applyToolTips(); }
    // The pointer over the row body (the tracking area's user info).
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);
    void onDownload();
    void onOpenInTrovWeb();
    void onRemove();

    void resetAppearance();

private:
    void buildActionButtons();
    void addHoverTrackingArea();
    void applyToolTips();
    void showActionButtons();
    void setBackground(const QColor &color);
    QToolButton *makeActionButton(const QString &image, void (ActionablePdfListCell::*action)());

    WeakDelegate<ActionablePdfListTableCellViewDelegate> m_delegate;
    bool m_isEnabled = true;
    PdfListItemState m_state = PdfListItemState::normal;
};

class PDFListItemsControllerDelegate {
public:
    virtual ~PDFListItemsControllerDelegate() = default;
    // A row's button: the row index, the raw value of its PdfListCellAction
    // and the button.
    virtual void didClickActionCellAt(int row, int action, QAbstractButton *button) = 0;
};

// The table of the PDF list screen: one 50-point row per item.
class PDFListItemsViewController final : public ViewController,
                                         public TableViewDataSource,
                                         public TableViewDelegate,
                                         public ActionablePdfListTableCellViewDelegate {
    Q_OBJECT
public:
    static inline const QString sceneIdentifier = QStringLiteral("PDFListItemsViewController");
    static constexpr double rowHeight = 50;

    explicit PDFListItemsViewController(QObject *parent = nullptr);
    ~PDFListItemsViewController() override;

    void setDelegate(PDFListItemsControllerDelegate *delegate) { m_delegate.set(delegate); }

    QPointer<TableView> tableView;
    // The table itself scrolls; kept under the name the screen uses.
    QPointer<TableView> scrollView;
    bool isEnabled = true;
    QList<PdfItem> pdfItems;

    void reloadData();
    void localize() { reloadData(); }
    // The cell shown for a row, if any.
    ActionablePdfListCell *cellAt(int row) const;

    // --- TableViewDataSource, TableViewDelegate
    int numberOfRowsInTableView(TableView *table) override;
    QWidget *viewForRow(TableView *table, int row) override;
    double heightOfRow(TableView *, int) override { return rowHeight; }
    bool shouldSelectRow(TableView *, int) override { return false; }
    // --- ActionablePdfListTableCellViewDelegate
    void didPressAction(QAbstractButton *button, PdfListCellAction action) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<PDFListItemsControllerDelegate> m_delegate;
    NotificationCenter::Token m_languageObserver;
};

} // namespace vtt
