#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "rendering/FormatSettings.h"
#include "rendering/FormatSettingsRowCells.h"
#include "ui/TableView.h"

namespace vtt {

class ToggleSwitch;

// The formatting pane of the preferences: which LaTeX and data formats the
// result lists offer, the math delimiters, and two recognition options. It
// works on its own copy of the format settings and saves that copy after
// every single accepted change; there is no apply or cancel step.
class FormatSettingsViewController : public ViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate,
                                     public FormatRowTableCellViewDelegate {
    Q_OBJECT
public:
    static constexpr int paneWidth = 740;
    static constexpr int formatRowHeight = 36;
    static constexpr int delimiterRowHeight = 46;
    // Added to each table's rows.
    static constexpr int tableHeightExtra = 20;

    explicit FormatSettingsViewController(QObject *parent = nullptr);
    ~FormatSettingsViewController() override;

    QPointer<QWidget> containerView;
    QPointer<QScrollArea> scrollView;
    std::optional<QSize> sizeConstraints;
    QPointer<QLabel> latexRowsBlockHeadLabel;
    QPointer<QLabel> otherRowsBlockHeadLabel;
    QPointer<QLabel> formattingBlockHeadLabel;
    QPointer<QLabel> removeMathFontsTitle;
    QPointer<QLabel> removeMathFontsSubtitle;
    QPointer<QLabel> enableIdiomaticEqTitle;
    QPointer<QLabel> enableIdiomaticEqSubtitle;
    // Why the last switch could not be turned off; hidden when there is nothing to say.
    QPointer<QLabel> refusalLabel;
    QPointer<ToggleSwitch> mathFontsInLatexSwitch;
    QPointer<ToggleSwitch> idiomaticEquationArraysSwitch;
    QPointer<TableView> latexFormatRowsTableView;
    QPointer<TableView> dataFormatRowsTableView;
    QPointer<TableView> delimitersTableView;

    FormatSettingsV3 settings;
    const QString latexExample = QStringLiteral("x^{2}");
    const QString textExample = QStringLiteral("\\(x^{2}\\)");

    // The size the preferences window gives this tab.
    QSize preferredContentSize() const { return m_preferredContentSize; }

    void localize();
    void onChangeRemoveMathFonts();
    void onChangeIdiomaticEquationArrays();

    // Takes the settings and refills the tables.
    void reloadSettings(const FormatSettingsV3 &newSettings);
    void configureLatexCell(FormatRowTableCellView *cell, const LatexFormatRowV2 &row);
    void refreshLatexRow(const FormatRowValue &row);
    // What the LaTeX row's cell shows as its example.
    QString exampleText(const LatexFormatRowV2 &row) const;

    // The usable height of the screen the pane is on (700 without a screen).
    double screenHeight();
    // Puts the content into a scroll view when it is taller than the screen
    // allows, and sizes that scroll view afterwards.
    void fitToScreen();

    // Tables.
    int numberOfRowsInTableView(TableView *tableView) override;
    QWidget *viewForRow(TableView *tableView, int row) override;
    double heightOfRow(TableView *tableView, int row) override;
    bool shouldSelectRow(TableView *, int) override { return true; }

    // Cells.
    void rowDidChange(const FormatRowValue &row, FormatRowContainer *cell) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidLayout() override;

private:
    std::optional<FormatRowValue> storedRow(const FormatRowValue &like) const;
    void saveSettings();

    QPointer<QWidget> m_switchesBlock;
    QSize m_preferredContentSize;
    NotificationCenter::Token m_languageObserver;
    bool m_fitting = false;
};

} // namespace vtt
