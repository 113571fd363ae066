#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "platform/WeakDelegate.h"
#include "rendering/FormatCells.h"

namespace vtt {

class LayerView;

// One format text of the plain format list on one line, with the copied
// badge while the row is selected. The row view pushes the selection in.
// Reuse identifier "simpleFormatRow".
class SimpleFormatTableCellView : public QWidget, public SelectableFormatCell {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("simpleFormatRow");

    explicit SimpleFormatTableCellView(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QLabel *copiedLabel() const { return m_copiedLabel; }
    QWidget *copiedContainer() const { return m_copiedContainer; }
    LayerView *copiedLabelBackgroundView() const { return m_copiedLabelBackgroundView; }
    bool labelTrailingToCopiedContainer() const { return m_labelTrailingToCopiedContainer; }
    // The cell's own background.
    QColor backgroundColor() const { return m_background; }

    bool isSelected = false;
    void setIsSelected(bool selected) override { isSelected = selected; }
    // The row takes the accent colour behind a plain or editable cell.
    bool colorsItsRow() const override { return true; }
    void updateSelectionAppearance() override;

    virtual void mouseEntered();
    virtual void mouseExited();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void setBackgroundColor(const QColor &color);
    void applyBadge();
    QHBoxLayout *contentLayout() const { return m_layout; }

    QLabel *m_label = nullptr;
    QLabel *m_copiedLabel = nullptr;
    QWidget *m_copiedContainer = nullptr;
    LayerView *m_copiedLabelBackgroundView = nullptr;
    bool m_labelTrailingToCopiedContainer = false;

private:
    QHBoxLayout *m_layout = nullptr;
    QColor m_background = Qt::white;
};

// The same row with an edit button, shown on hover and on the selected row.
// Reuse identifier "editableFormatRow".
class EditableFormatTableCellView final : public SimpleFormatTableCellView {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("editableFormatRow");

    explicit EditableFormatTableCellView(QWidget *parent = nullptr);

    LayerView *editContainer() const { return m_editContainer; }
    QToolButton *editButton() const { return m_editButton; }

    // Held weakly.
    ActionableFormatTableCellViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(ActionableFormatTableCellViewDelegate *delegate) { m_delegate.set(delegate); }

    void updateSelectionAppearance() override;
    void mouseEntered() override;
    void mouseExited() override;
    void prepareForReuse();
    void onEdit();

private:
    LayerView *m_editContainer = nullptr;
    QToolButton *m_editButton = nullptr;
    WeakDelegate<ActionableFormatTableCellViewDelegate> m_delegate;
};

} // namespace vtt
