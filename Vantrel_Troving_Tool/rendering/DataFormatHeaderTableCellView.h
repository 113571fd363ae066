#pragma once

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/ViewController.h"

namespace vtt {

class LayerView;
class Popover;
class TrackingArea;

// A small view controller whose only content is a message label (the help
// texts of the format lists). Scene "DocxHeaderHelpViewController" of the
// storyboard "Supplementary".
class HelpMessageViewController : public ViewController {
    Q_OBJECT
public:
    using ViewController::ViewController;
    QLabel *messageLabel() { view(); return m_messageLabel; }

protected:
    QWidget *loadView() override;

private:
    QPointer<QLabel> m_messageLabel;
};

// The section title of the data-format list, with a help button that shows
// the section's help text in a popover beside it. Reuse identifier
// "dataFormatHeaderRow".
class DataFormatHeaderTableCellView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("dataFormatHeaderRow");
    static inline const QString helpButtonName = QStringLiteral("helpSolverButtonName");
    // The help button's image name, normal or hovered.
    static QString helpImageName(bool hovered);

    explicit DataFormatHeaderTableCellView(QWidget *parent = nullptr);
    ~DataFormatHeaderTableCellView() override;

    LayerView *backgroundView() const { return m_backgroundView; }
    QLabel *label() const { return m_label; }
    QToolButton *helpButton() const { return m_helpButton; }

    const std::optional<QString> &helpDescription() const { return m_helpDescription; }
    // Also hides the help button while there is no description.
    void setHelpDescription(const std::optional<QString> &description);

    // The help button's action: the description in a popover at the
    // button's right edge; nothing while the cell is in no shown window.
    void onHelp();
    // The popover of the last onHelp, while it exists.
    Popover *helpPopover() const { return m_popover.get(); }
    HelpMessageViewController *helpController() const { return m_helpController.get(); }
    void closeHelp();

    void mouseEntered(const TrackingArea *area);
    void mouseExited(const TrackingArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LayerView *m_backgroundView = nullptr;
    QLabel *m_label = nullptr;
    QToolButton *m_helpButton = nullptr;
    std::optional<QString> m_helpDescription;
    std::unique_ptr<HelpMessageViewController> m_helpController;
    std::unique_ptr<Popover> m_popover;
    bool m_watchingClicks = false;
};

} // namespace vtt
