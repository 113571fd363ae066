#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "pdf/PdfItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

namespace vtt {

class LayerView;
class TitledButton;

// What the rows report to the conversion screen: a row button was clicked
// (row index, PdfCellAction raw value, the clicked button).
class PDFItemsControllerDelegate {
public:
    virtual ~PDFItemsControllerDelegate() = default;
    virtual void didClickActionCellAt(int row, int action, QWidget *button)
    {
        (void)row;
        (void)action;
        (void)button;
    }
};

// How a cell reaches the table it sits in.
class ActionablePdfTableCellViewDelegate {
public:
    virtual ~ActionablePdfTableCellViewDelegate() = default;
    // The row of the cell that holds the view; -1 when none does.
    virtual int rowForView(const QWidget *view) const = 0;
    virtual PDFItemsControllerDelegate *itemsDelegate() const = 0;
};

// What the table sets on a cell.
class PdfCellProtocol {
public:
    virtual ~PdfCellProtocol() = default;
    virtual void setDelegate(ActionablePdfTableCellViewDelegate *delegate) = 0;
    virtual void setEnabledState(bool enabled) = 0;
    virtual void setErrorMessage(const QString &message) = 0;
    virtual void setState(PdfItemState state) = 0;
};

// One row of the conversion screen: the file name, the buttons of its state
// (open, retry, failure, warning, remove) and, for a file too large, a red
// line under the name.
class ActionablePdfCell : public QWidget, public PdfCellProtocol {
    Q_OBJECT
public:
    explicit ActionablePdfCell(QWidget *parent = nullptr);

    void setDelegate(ActionablePdfTableCellViewDelegate *delegate) override { m_delegate.set(delegate); }
    void setEnabledState(bool enabled) override;
    void setErrorMessage(const QString &message) override { errorMessage = message; }
    void setState(PdfItemState state) override;

    bool isEnabled() const { return m_isEnabled; }
    PdfItemState state() const { return m_state; }
    // Back to a fresh row: state prepare, no message, normal images and colours.
    void reset();
    void localize();

    // The buttons shown now, left to right.
    QList<QWidget *> visibleButtons() const;

    LayerView *mainContainerView = nullptr;
    QLabel *label = nullptr;
    QLabel *maxFileSizeErrorLabel = nullptr;
    QWidget *buttonsStackView = nullptr;
    QPushButton *warningButton = nullptr;
    TitledButton *errorUploadButton = nullptr;
    TitledButton *errorConversionButton = nullptr;
    QPushButton *retryButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *openButton = nullptr;
    QString errorMessage;

    void onOpen() { report(PdfCellAction::open); }
    void onUploadError() { report(PdfCellAction::uploadError); }
    void onConversionError() { report(PdfCellAction::conversionError); }
    void onWarning() { report(PdfCellAction::warning); }
    void onRemove() { report(PdfCellAction::remove); }
    void onRetry() { report(PdfCellAction::retry); }

    // Hover of the three icon buttons, by the "btnName" of their tracking area.
    void hover(const QString &buttonName, bool entered);

private:
    void makeButtons();
    void report(PdfCellAction action);
    QPushButton *iconButton(const QString &image, const QString &buttonName);

    WeakDelegate<ActionablePdfTableCellViewDelegate> m_delegate;
    bool m_isEnabled = true;
    PdfItemState m_state = PdfItemState::prepare;
};

// The rows of the conversion screen: one cell per item, 50 points high (70
// for a file too large), scrolling when they do not fit. Main thread only.
class PDFItemsViewController : public ViewController, public ActionablePdfTableCellViewDelegate {
    Q_OBJECT
public:
    explicit PDFItemsViewController(QObject *parent = nullptr);
    ~PDFItemsViewController() override;

    void setDelegate(PDFItemsControllerDelegate *delegate) { m_delegate.set(delegate); }
    PDFItemsControllerDelegate *itemsDelegate() const override { return m_delegate.get(); }
    int rowForView(const QWidget *view) const override;

    bool isEnabled = true;
    QList<PdfItem> pdfItems;

    // Makes every cell again from `pdfItems`.
    void reloadData();
    int numberOfRows() const { return static_cast<int>(pdfItems.size()); }
    // 50, 70 for a maxFileSizeError row, 50 for an index beyond the list.
    int heightOfRow(int row) const;
    static int rowHeight(const PdfItem &item);
    // The cell of a row, none before the view loads or beyond the list.
    ActionablePdfCell *cellAt(int row) const;
    // The failure text of a row's error.
    static QString failureText(const std::optional<ApiError> &error);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    void configure(ActionablePdfCell &cell, int row) const;

    WeakDelegate<PDFItemsControllerDelegate> m_delegate;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_rowsView;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QPointer<ActionablePdfCell>> m_cells;
    NotificationCenter::Token m_languageObserver;
};

} // namespace vtt
