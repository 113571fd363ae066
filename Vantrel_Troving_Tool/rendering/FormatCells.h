#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "foundation/TrovOutputFormatV2.h"
#include "platform/WeakDelegate.h"
#include "ui/ButtonImages.h"
#include "ui/CustomTableRow.h"

namespace vtt {

class LayerView;

// Colours of the format cells.
namespace FormatCellColors {
QColor darkText();      // 15, 15, 15
QColor lightText();     // 243, 242, 247
QColor hoverText();     // 58, 181, 255
QColor disabledText();  // 154, 154, 157
QColor selectionFill(); // #0093FF
QColor panel();         // #F8F9FA
QColor border();        // the light grey of borders
constexpr double kBorderWidth = 0.6;
} // namespace FormatCellColors

// The value under "areaName" of a tracking area's user info, when it is a text.
std::optional<QString> areaName(const TrackingArea *area);

// Sets the button's image by its resource name (no image when the bundle
// has none) and remembers the name.
void setButtonImage(QAbstractButton *button, const QString &imageName);
QString buttonImageName(const QAbstractButton *button);

// The copied badge of a format row: a container holding a pill-shaped
// background with the badge text (in the accent colour), all shown.
struct CopiedBadge {
    QWidget *container = nullptr;
    LayerView *background = nullptr;
    QLabel *label = nullptr;
};
CopiedBadge makeCopiedBadge(QWidget *parent);

// A small bordered icon button of the format cells.
QToolButton *makeCellButton(const QString &imageName, QWidget *parent);
// The selected row's buttons are Tab stops (its table puts them right after
// itself); the other rows' are not, so Tab leaves the list after them.
void setRowButtonsReachable(const QList<QAbstractButton *> &buttons, bool reachable);

// What a format cell's buttons report; each call names the cell's widget.
class ActionableFormatTableCellViewDelegate {
public:
    virtual ~ActionableFormatTableCellViewDelegate() = default;
    virtual void didClickEdit(QWidget *cell) = 0;
    virtual void didClickCopy(QWidget *cell) = 0;
    virtual void didClickFindSimilar(QWidget *cell) = 0;
};

// How the format lists fill a cell and how the row view tells it its
// selected state (the cell refreshes itself when told and leaves the row's
// colour alone). The delegate is held weakly.
class FormatCellProtocol : public SelectableFormatCell {
public:
    ~FormatCellProtocol() override = default;

    virtual ActionableFormatTableCellViewDelegate *delegate() const = 0;
    virtual void setDelegate(ActionableFormatTableCellViewDelegate *delegate) = 0;
    virtual LayerView *mainContainerView() const = 0;
    virtual QLabel *label() const = 0;
    virtual bool isSelected() const = 0;
    void setIsSelected(bool selected) override = 0;
    bool colorsItsRow() const override { return false; }
    virtual bool isCopiable() const = 0;
    virtual void setIsCopiable(bool value) = 0;
    virtual bool isSearchable() const = 0;
    virtual void setIsSearchable(bool value) = 0;
    virtual bool isEditable() const = 0;
    virtual void setIsEditable(bool value) = 0;
    virtual const TrovOutputFormatV2 &format() const = 0;
    virtual void setFormat(const TrovOutputFormatV2 &format) = 0;
    virtual bool isDisabledByExport() const = 0;
    virtual void setIsDisabledByExport(bool value) = 0;
    virtual void updateAppearance() = 0;

    // The widget of the cell.
    virtual QWidget *cellView() = 0;
};

// A format row that is copied, edited or searched with: the format's text,
// the copy, edit and find-similar buttons, and the copied badge while the
// row is selected. Reuse identifier "actionableFormatCell".
class ActionableFormatCell final : public QWidget, public FormatCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("actionableFormatCell");

    explicit ActionableFormatCell(QWidget *parent = nullptr);

    // --- FormatCellProtocol
    ActionableFormatTableCellViewDelegate *delegate() const override { return m_delegate.get(); }
    void setDelegate(ActionableFormatTableCellViewDelegate *delegate) override { m_delegate.set(delegate); }
    LayerView *mainContainerView() const override { return m_mainContainerView; }
    QLabel *label() const override { return m_label; }
    bool isSelected() const override { return m_isSelected; }
    void setIsSelected(bool selected) override;
    bool isCopiable() const override { return m_isCopiable; }
    void setIsCopiable(bool value) override;
    bool isSearchable() const override { return m_isSearchable; }
    void setIsSearchable(bool value) override;
    bool isEditable() const override { return m_isEditable; }
    void setIsEditable(bool value) override;
    const TrovOutputFormatV2 &format() const override { return m_format; }
    void setFormat(const TrovOutputFormatV2 &format) override { m_format = format; }
    bool isDisabledByExport() const override { return m_isDisabledByExport; }
    void setIsDisabledByExport(bool value) override { m_isDisabledByExport = value; }
    void updateAppearance() override;
    QWidget *cellView() override { return this; }

    void updateSelectionAppearance() override;
    void localize();

    // Pointer over one of the tracking areas ("Label", "CopyButton",
    // "EditButton", "SearchButton"); other areas are ignored.
    void mouseEntered(const TrackingArea *area);
    void mouseExited(const TrackingArea *area);
    const QList<TrackingArea *> &trackingAreas() const { return m_trackingAreas; }

    // Button actions.
    void onCopy();
    void onEdit();
    void onSearch();

    // --- outlets
    QWidget *accessoryContainerView() const { return m_accessoryContainerView; }
    QToolButton *copyButton() const { return m_copyButton; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *findSimilarButton() const { return m_findSimilarButton; }
    QLabel *copiedLabel() const { return m_copiedLabel; }
    QWidget *copiedContainer() const { return m_copiedContainer; }
    LayerView *copiedLabelBackgroundView() const { return m_copiedLabelBackgroundView; }
    // Whether the label ends where the badge begins (else at the cell's end).
    bool labelTrailingToCopiedContainer() const { return m_labelTrailingToCopiedContainer; }

private:
    void setupTrackingAreas();

    WeakDelegate<ActionableFormatTableCellViewDelegate> m_delegate;
    LayerView *m_mainContainerView = nullptr;
    QWidget *m_accessoryContainerView = nullptr;
    QToolButton *m_copyButton = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_findSimilarButton = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_copiedLabel = nullptr;
    QWidget *m_copiedContainer = nullptr;
    LayerView *m_copiedLabelBackgroundView = nullptr;
    bool m_labelTrailingToCopiedContainer = false;
    bool m_isCopiable = true;
    bool m_isSearchable = true;
    bool m_isEditable = true;
    bool m_isSelected = false;
    TrovOutputFormatV2 m_format{FormatType::latex};
    bool m_isDisabledByExport = false;
    QList<TrackingArea *> m_trackingAreas;
};

// A DOCX, XLSX or CSV row, opened or exported rather than copied: only the
// label, with a hover colour and a greyed look while an export of the item
// runs. Reuse identifier "bareFormatCell".
class ExportableFormatCell final : public QWidget, public FormatCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("bareFormatCell");

    explicit ExportableFormatCell(QWidget *parent = nullptr);

    ActionableFormatTableCellViewDelegate *delegate() const override { return m_delegate.get(); }
    void setDelegate(ActionableFormatTableCellViewDelegate *delegate) override { m_delegate.set(delegate); }
    LayerView *mainContainerView() const override { return m_mainContainerView; }
    QLabel *label() const override { return m_label; }
    bool isSelected() const override { return m_isSelected; }
    void setIsSelected(bool selected) override;
    bool isCopiable() const override { return m_isCopiable; }
    void setIsCopiable(bool value) override { m_isCopiable = value; }
    bool isSearchable() const override { return m_isSearchable; }
    void setIsSearchable(bool value) override { m_isSearchable = value; }
    bool isEditable() const override { return m_isEditable; }
    void setIsEditable(bool value) override { m_isEditable = value; }
    const TrovOutputFormatV2 &format() const override { return m_format; }
    void setFormat(const TrovOutputFormatV2 &format) override { m_format = format; }
    bool isDisabledByExport() const override { return m_isDisabledByExport; }
    void setIsDisabledByExport(bool value) override;
    void updateAppearance() override;
    QWidget *cellView() override { return this; }

    bool isHovered() const { return m_isHovered; }
    void mouseEntered(const TrackingArea *area);
    void mouseExited(const TrackingArea *area);
    const QList<TrackingArea *> &trackingAreas() const { return m_trackingAreas; }

private:
    WeakDelegate<ActionableFormatTableCellViewDelegate> m_delegate;
    LayerView *m_mainContainerView = nullptr;
    QLabel *m_label = nullptr;
    bool m_isCopiable = false;
    bool m_isSearchable = false;
    bool m_isEditable = false;
    bool m_isSelected = false;
    bool m_isDisabledByExport = false;
    bool m_isHovered = false;
    TrovOutputFormatV2 m_format{FormatType::docxMSWord};
    QList<TrackingArea *> m_trackingAreas;
};

// The text colour a label shows.
QColor textColor(const QLabel *label);

} // namespace vtt
