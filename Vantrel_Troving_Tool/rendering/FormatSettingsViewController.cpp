/*
 * Runs the settings pane with its tables of LaTeX formats, other formats and delimiter choices,
 * and two switches below them. The settings member is the working copy behind the tables:
 * reloadSettings replaces it, and the table callbacks read from it. A change in a cell arrives in
 * rowDidChange, which tries it on the working copy and then either saves it or handles the
 * refusal, usually by giving the cell its stored row back. The views are created in loadView, so
 * that has to run before viewDidLoad and the later callbacks.
 */
#include "rendering/FormatSettingsViewController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/ToggleSwitch.h"
#include "rendering/FormatSettingsStorage.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

using DT = LatexDelimiters::DelimiterType;

// Each name must match a registerCell call in loadView on the table that asks for it.
const QString kFormatRow = QStringLiteral("formatRow");
const QString kCustomFormatRow = QStringLiteral("customFormatRow");
const QString kDelimiterRow = QStringLiteral("delimiterRow");

void logFormatSettings(const QString &message) { AppLogger::log(message, AppLogger::FORMATS); }

QString settingsText(const char *key, const char *english)
{
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString describe(const FormatSettingsError &error)
{
    switch (error.kind) {
    case FormatSettingsError::Kind::incorrectVersion:
        return QStringLiteral("FormatSettingsError.incorrectVersion");
    case FormatSettingsError::Kind::unsupportedConfiguration:
        return QStringLiteral("FormatSettingsError.unsupportedConfiguration");
    case FormatSettingsError::Kind::outOfBounds:
        return QStringLiteral("FormatSettingsError.outOfBounds");
    case FormatSettingsError::Kind::wrongFormat:
        return QStringLiteral("FormatSettingsError.wrongFormat");
    }
    return QString();
}

// tableHeightExtra is split between the space above and below the rows, and reloadSettings adds
// the same amount to the table's height. The two must agree, or the rows no longer fit; an extra
// of 8 would give 4 pixels at each end.
TableView *makeTable(QWidget *parent, const QString &name, int tableHeightExtra)
{
    auto *table = new TableView(parent);
    table->setObjectName(name);
    table->setSelectionHighlightStyle(TableView::SelectionHighlightStyle::none);
    table->setGridColor(QColor(0xE5, 0xE5, 0xEA));
    // The table has no need to scroll, since reloadSettings fixes its height to fit all rows. A
    // pane that is too tall scrolls as a whole instead.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFocusPolicy(Qt::NoFocus);
    // The rows sit inset in their rounded box.
    if (QWidget *rows = table->widget(); rows && rows->layout())
        rows->layout()->setContentsMargins(0, tableHeightExtra / 2, 0, tableHeightExtra / 2);
    // Qt style sheets write the :: of a namespace as --, so this selects vtt::TableView and leaves
    // the widgets inside it alone.
    table->setStyleSheet(QStringLiteral("vtt--TableView { background: white; border: 1px solid #E5E5EA; "
                                        "border-radius: 8px; }"));
    return table;
}

} // namespace

// Asking for the current settings can already convert a legacy entry and write the preferences
// file.
FormatSettingsViewController::FormatSettingsViewController(QObject *parent)
    : ViewController(parent), settings(currentFormatSettings())
{
}

FormatSettingsViewController::~FormatSettingsViewController()
{
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    // The view may outlive this object (a window that took it): its tables
    // and cells must not call back.
    for (TableView *table : {latexFormatRowsTableView.data(), dataFormatRowsTableView.data(), delimitersTableView.data()}) {
        // Null if the view was never loaded or has already been destroyed.
        if (!table)
            continue;
        table->detach();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            // The two cell classes share only FormatRowContainer, which has no delegate, so each
            // needs its own cast. Custom pair cells match the first one, being derived from it; a
            // row without a view fails both.
            if (auto *cell = qobject_cast<FormatRowTableCellView *>(table->viewAtRow(row)))
                cell->delegate = nullptr;
            else if (auto *choice = qobject_cast<DelimiterTableCellView *>(table->viewAtRow(row)))
                choice->delegate = nullptr;
        }
    }
}

QWidget *FormatSettingsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FormatSettingsViewController"));
    auto *root = new QVBoxLayout(view);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    containerView = new QWidget(view);
    containerView->setObjectName(QStringLiteral("containerView"));
    // With the width fixed, the height is all that fitToScreen has to work out.
    containerView->setFixedWidth(paneWidth);
    auto *content = new QVBoxLayout(containerView);
    content->setContentsMargins(24, 20, 24, 20);
    content->setSpacing(8);

    latexRowsBlockHeadLabel = new QLabel(containerView);
    otherRowsBlockHeadLabel = new QLabel(containerView);
    formattingBlockHeadLabel = new QLabel(containerView);
    latexFormatRowsTableView = makeTable(containerView, QStringLiteral("latexFormatRowsTableView"), tableHeightExtra);
    dataFormatRowsTableView = makeTable(containerView, QStringLiteral("dataFormatRowsTableView"), tableHeightExtra);
    delimitersTableView = makeTable(containerView, QStringLiteral("delimitersTableView"), tableHeightExtra);
    latexFormatRowsTableView->registerCell(kFormatRow, [] { return new FormatRowTableCellView; });
    // LaTeX rows come in two kinds, and viewForRow picks this one for a row whose delimiter type
    // is Custom.
    latexFormatRowsTableView->registerCell(kCustomFormatRow, [] { return new CustomDelimiterFormatRowTableCellView; });
    dataFormatRowsTableView->registerCell(kFormatRow, [] { return new FormatRowTableCellView; });
    delimitersTableView->registerCell(kDelimiterRow, [] { return new DelimiterTableCellView; });

    removeMathFontsTitle = new QLabel(containerView);
    enableIdiomaticEqTitle = new QLabel(containerView);
    const QColor secondary = FormatRowTableCellView::secondaryLabelColor();
    removeMathFontsSubtitle = makeLabel(
        QStringLiteral("Leave font commands such as \\mathrm or \\mathbf out of recognised LaTeX."), 9, secondary,
        containerView);
    enableIdiomaticEqSubtitle = makeLabel(
        QStringLiteral("Write a list of equations as aligned, gathered or cases instead of an array."), 9, secondary,
        containerView);
    mathFontsInLatexSwitch = new ToggleSwitch(containerView);
    mathFontsInLatexSwitch->setObjectName(QStringLiteral("mathFontsInLatexSwitch"));
    mathFontsInLatexSwitch->setCheckable(true);
    idiomaticEquationArraysSwitch = new ToggleSwitch(containerView);
    idiomaticEquationArraysSwitch->setObjectName(QStringLiteral("idiomaticEquationArraysSwitch"));
    idiomaticEquationArraysSwitch->setCheckable(true);
    // Each switch is named by its title for screen readers.
    removeMathFontsTitle->setBuddy(mathFontsInLatexSwitch);
    enableIdiomaticEqTitle->setBuddy(idiomaticEquationArraysSwitch);

    // Stays hidden until rowDidChange refuses to switch off the last format of a group.
    refusalLabel = makeLabel(QString(), 11, QColor(0xD7, 0x26, 0x1E), containerView);
    refusalLabel->setObjectName(QStringLiteral("refusalLabel"));
    refusalLabel->hide();

    content->addWidget(latexRowsBlockHeadLabel);
    content->addWidget(latexFormatRowsTableView);
    content->addWidget(refusalLabel);
    content->addSpacing(10);
    content->addWidget(otherRowsBlockHeadLabel);
    content->addWidget(dataFormatRowsTableView);
    content->addSpacing(10);
    content->addWidget(formattingBlockHeadLabel);
    content->addWidget(delimitersTableView);
    content->addSpacing(6);
    m_switchesBlock = new QWidget(containerView);
    auto *switches = new QVBoxLayout(m_switchesBlock);
    // The switch titles line up with the titles of the rows above.
    switches->setContentsMargins(12, 0, 12, 0);
    switches->setSpacing(10);
    const auto addSwitchRow = [&](QLabel *title, QLabel *subtitle, ToggleSwitch *toggle) {
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addLayout(texts, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        switches->addLayout(row);
    };
    addSwitchRow(removeMathFontsTitle, removeMathFontsSubtitle, mathFontsInLatexSwitch);
    addSwitchRow(enableIdiomaticEqTitle, enableIdiomaticEqSubtitle, idiomaticEquationArraysSwitch);
    content->addWidget(m_switchesBlock);
    // The alignment keeps containerView at its own size instead of stretching it over the view.
    // fitToScreen may later move it out of this layout into a scroll area.
    root->addWidget(containerView, 0, Qt::AlignLeft | Qt::AlignTop);

    // Done after the cell kinds are registered, so a table that asks for its rows at once can find
    // them.
    for (TableView *table : {latexFormatRowsTableView.data(), dataFormatRowsTableView.data(), delimitersTableView.data()}) {
        table->setDataSource(this);
        table->setDelegate(this);
    }
    // setChecked does not emit clicked, so viewDidLoad can set both switches without causing a
    // save.
    connect(mathFontsInLatexSwitch, &QAbstractButton::clicked, this,
            &FormatSettingsViewController::onChangeRemoveMathFonts);
    connect(idiomaticEquationArraysSwitch, &QAbstractButton::clicked, this,
            &FormatSettingsViewController::onChangeIdiomaticEquationArrays);
    return view;
}

void FormatSettingsViewController::viewDidLoad()
{
    const QFont head = namedFont(QStringLiteral("IBMPlexSans-Medium"), 14);
    for (QLabel *label : {latexRowsBlockHeadLabel.data(), otherRowsBlockHeadLabel.data(), formattingBlockHeadLabel.data()})
        label->setFont(head);
    removeMathFontsTitle->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    enableIdiomaticEqTitle->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    removeMathFontsSubtitle->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 9));
    enableIdiomaticEqSubtitle->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 9));
    localize();
    mathFontsInLatexSwitch->setChecked(settings.removeMathFonts);
    idiomaticEquationArraysSwitch->setChecked(settings.idiomaticEquationArrays);
    // Assigning the member to itself changes nothing; the call is there to size and fill the
    // tables.
    reloadSettings(settings);
    // A window that sizes itself by this view before showing it gets the
    // fitted size.
    fitToScreen();
    // A notification delivered late then finds a null pointer instead of a destroyed controller.
    QPointer<FormatSettingsViewController> self(this);
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void FormatSettingsViewController::localize()
{
    latexRowsBlockHeadLabel->setText(settingsText("placholder_value", "LaTeX Formats"));
    otherRowsBlockHeadLabel->setText(settingsText("placholder_value", "Other Formats"));
    formattingBlockHeadLabel->setText(settingsText("latex_settings", "LaTeX Settings"));
    removeMathFontsTitle->setText(settingsText("placholder_value", "Remove math fonts"));
    enableIdiomaticEqTitle->setText(settingsText("placholder_value", "Enable idiomatic equation arrays"));
    // The save button's text lives in the custom cells, so they are updated in place. Rebuilding
    // them would go through setRow and overwrite a pair being typed.
    for (int row = 0; row < latexFormatRowsTableView->numberOfRows(); ++row)
        if (auto *custom = qobject_cast<CustomDelimiterFormatRowTableCellView *>(latexFormatRowsTableView->viewAtRow(row)))
            custom->localize();
}

void FormatSettingsViewController::viewWillAppear()
{
    // Fetched again because the settings may have changed since the pane was last shown.
    // saveSettings writes the whole working copy, so an outdated one would undo those changes.
    reloadSettings(currentFormatSettings());
    fitToScreen();
    // Read after fitToScreen, because moving the content into a scroll area changes the view's
    // size hint.
    m_preferredContentSize = view()->sizeHint();
}

void FormatSettingsViewController::viewWillDisappear()
{
    // Ends any editing of a custom pair.
    if (QWidget *focused = view()->window() ? view()->window()->focusWidget() : nullptr)
        focused->clearFocus();
}

void FormatSettingsViewController::viewDidLayout()
{
    fitToScreen();
    // The scroll area exists only once the content has been taller than the limit. From then on
    // each layout pass returns the pane to its top.
    if (scrollView)
        scrollView->verticalScrollBar()->setValue(0);
}

void FormatSettingsViewController::reloadSettings(const FormatSettingsV3 &newSettings)
{
    // Replaced first, because the heights below and the callbacks of the reloaded tables read from
    // it.
    settings = newSettings;
    // If rows were 40 high and the extra 8, three rows would give 3 * 40 + 8 = 128.
    latexFormatRowsTableView->setFixedHeight(formatRowHeight * int(settings.latexRows.size()) + tableHeightExtra);
    dataFormatRowsTableView->setFixedHeight(formatRowHeight * int(settings.dataRows.size()) + tableHeightExtra);
    delimitersTableView->setFixedHeight(delimiterRowHeight * int(settings.latexRowsWithDelimiterChoice().size())
                                        + tableHeightExtra);
    latexFormatRowsTableView->reloadData();
    dataFormatRowsTableView->reloadData();
    delimitersTableView->reloadData();
}

int FormatSettingsViewController::numberOfRowsInTableView(TableView *tableView)
{
    if (tableView == latexFormatRowsTableView)
        return int(settings.latexRows.size());
    if (tableView == delimitersTableView)
        return int(settings.latexRowsWithDelimiterChoice().size());
    if (tableView == dataFormatRowsTableView)
        return int(settings.dataRows.size());
    return 0;
}

double FormatSettingsViewController::heightOfRow(TableView *tableView, int)
{
    // These must be the heights that reloadSettings multiplies by the row counts, or the tables
    // come out too short or too tall.
    return tableView == delimitersTableView ? delimiterRowHeight : formatRowHeight;
}

QWidget *FormatSettingsViewController::viewForRow(TableView *tableView, int row)
{
    if (tableView == latexFormatRowsTableView && row >= 0 && row < settings.latexRows.size()) {
        const LatexFormatRowV2 &latex = settings.latexRows.at(row);
        const bool custom = latex.rowFormat.delimiters.type() == DT::Custom;
        // The cast also accepts the custom kind, which derives from this class. Its extra fields
        // are filled by setRow through the virtual updateFromRow.
        auto *cell = qobject_cast<FormatRowTableCellView *>(tableView->makeView(custom ? kCustomFormatRow : kFormatRow));
        if (!cell)
            return nullptr;
        configureLatexCell(cell, latex);
        cell->delegate = this;
        // The first two rows are always offered.
        QSizePolicy policy = cell->rowSwitch->sizePolicy();
        // The hidden switch keeps its space, so the titles of the first two rows get the same
        // width as those below them.
        policy.setRetainSizeWhenHidden(true);
        cell->rowSwitch->setSizePolicy(policy);
        // Visibility is set either way and not just switched off, so the result does not depend on
        // the row the cell showed before.
        cell->rowSwitch->setVisible(latex.rowIndex != 0 && latex.rowIndex != 1);
        return cell;
    }
    if (tableView == dataFormatRowsTableView && row >= 0 && row < settings.dataRows.size()) {
        auto *cell = qobject_cast<FormatRowTableCellView *>(tableView->makeView(kFormatRow));
        if (!cell)
            return nullptr;
        const DataFormatRowV2 &data = settings.dataRows.at(row);
        cell->setRow(FormatRowValue(data));
        cell->label->setText(data.rowFormat.title());
        cell->delegate = this;
        return cell;
    }
    // The delimiters table counts its rows by this list and not by latexRows, so row is not the
    // row's own index. That index travels inside the row, and storedRow uses it to find the row
    // again.
    const QList<LatexFormatRowV2> delimiterRows = settings.latexRowsWithDelimiterChoice();
    if (tableView == delimitersTableView && row >= 0 && row < delimiterRows.size()) {
        auto *cell = qobject_cast<DelimiterTableCellView *>(tableView->makeView(kDelimiterRow));
        if (!cell)
            return nullptr;
        const LatexFormatRowV2 &latex = delimiterRows.at(row);
        cell->setRow(FormatRowValue(latex));
        cell->titleLabel->setText(FormatSettingsV3::delimiterSectionTitle(latex.rowFormat.type));
        cell->descriptionLabel->setText(FormatSettingsV3::numberingTitle(latex.rowFormat.type));
        // A hidden label takes no space in the layout, so a row without a description shows its
        // title alone.
        cell->descriptionLabel->setVisible(!cell->descriptionLabel->text().isEmpty());
        cell->delegate = this;
        return cell;
    }
    // Reached for an unknown table or for a row outside the current list.
    return nullptr;
}

QString FormatSettingsViewController::exampleText(const LatexFormatRowV2 &row) const
{
    switch (row.rowFormat.delimiters.type()) {
    case DT::Brackets:
        return textExample;
    case DT::Dollars: {
        // The forms with a blank are replaced first so that the blank goes with the delimiter: "\(
        // x \)" becomes "$x$". With the bare forms first the blanks would stay, giving "$ x $".
        QString example = textExample;
        example.replace(QStringLiteral("\\( "), QStringLiteral("$"));
        example.replace(QStringLiteral(" \\)"), QStringLiteral("$"));
        example.replace(QStringLiteral("\\("), QStringLiteral("$"));
        example.replace(QStringLiteral("\\)"), QStringLiteral("$"));
        return example;
    }
    default:
        return latexExample;
    }
}

void FormatSettingsViewController::configureLatexCell(FormatRowTableCellView *cell, const LatexFormatRowV2 &row)
{
    cell->setRow(FormatRowValue(row));
    // The text is set here because the cell's own refresh only colours its title and does not fill
    // it.
    cell->label->setText(row.rowFormat.applyTemplate(exampleText(row), true));
}

// Two tables can show the same LaTeX row, so a change in one has to reach the other. A style
// picked in the delimiters table, for example, can change the example text in the formats table.
void FormatSettingsViewController::refreshLatexRow(const FormatRowValue &row)
{
    const auto *latex = std::get_if<LatexFormatRowV2>(&row);
    // A data row needs no follow-up: its cell already shows the change, and no other table is
    // built from it.
    if (!latex)
        return;
    // Uses rowIndex as the position in the table, which relies on latexRows being kept in index
    // order; storedRow relies on the same.
    if (auto *cell = qobject_cast<FormatRowTableCellView *>(latexFormatRowsTableView->viewAtRow(int(latex->rowIndex))))
        configureLatexCell(cell, *latex);
    delimitersTableView->reloadData();
}

void FormatSettingsViewController::saveSettings()
{
    // A write failure is logged by the store, which keeps the value in use.
    (void)FormatSettingsStore::save(settings);
}

// Unlike a row change, this has no step that can refuse it: the value goes straight into the
// working copy, which is then saved whole.
void FormatSettingsViewController::onChangeRemoveMathFonts()
{
    settings.removeMathFonts = mathFontsInLatexSwitch->isChecked();
    saveSettings();
}

void FormatSettingsViewController::onChangeIdiomaticEquationArrays()
{
    settings.idiomaticEquationArrays = idiomaticEquationArraysSwitch->isChecked();
    saveSettings();
}

// Only the kind and the index of like are used; the values returned come from the working copy.
// The kind decides the list, since index 2 names one row among the LaTeX formats and another among
// the data formats. An index outside its list gives nothing.
std::optional<FormatRowValue> FormatSettingsViewController::storedRow(const FormatRowValue &like) const
{
    const qint64 index = formatRowOf(like).index();
    if (std::holds_alternative<LatexFormatRowV2>(like)) {
        if (index >= 0 && index < settings.latexRows.size())
            return FormatRowValue(settings.latexRows.at(index));
    } else if (index >= 0 && index < settings.dataRows.size()) {
        return FormatRowValue(settings.dataRows.at(index));
    }
    return std::nullopt;
}

void FormatSettingsViewController::rowDidChange(const FormatRowValue &row, FormatRowContainer *cell)
{
    const auto updated = settings.update(formatRowOf(row));
    // An earlier refusal message goes away with the next change, however that ends. It is shown
    // again below if the new change is refused for the same reason.
    refusalLabel->hide();
    if (updated.isSuccess()) {
        saveSettings();
        refreshLatexRow(row);
        return;
    }
    const FormatSettingsError &error = updated.error();
    // A switch turned off that the settings keep on: the last format of its group.
    if (error.kind == FormatSettingsError::Kind::outOfBounds && !formatRowOf(row).isEnabled()) {
        // A stored row that is still enabled tells a refused switch-off from some other edit of a
        // row that was already off.
        if (const auto stored = storedRow(row); stored && formatRowOf(*stored).isEnabled()) {
            refusalLabel->setText(ApplicationController::localization().localized(
                VantrelLocalization::placeholderKey,
                QStringLiteral("At least one format of this group stays on, so this one cannot be switched off.")));
            refusalLabel->show();
        }
    }
    switch (error.kind) {
    case FormatSettingsError::Kind::wrongFormat:
        logFormatSettings(describe(error));
        break;
    // Not logged, but the break still leads to the reset of the cell below.
    case FormatSettingsError::Kind::unsupportedConfiguration:
        break;
    case FormatSettingsError::Kind::outOfBounds:
        logFormatSettings(describe(error));
        break;
    default:
        logFormatSettings(QStringLiteral("Unexpected error: ") + describe(error));
        return;
    }
    // The cell shows the stored state again, so the tables never show a
    // choice that was not saved.
    if (cell)
        if (auto stored = storedRow(row))
            cell->setRow(std::move(stored));
}

double FormatSettingsViewController::screenHeight()
{
    QScreen *screen = nullptr;
    // windowHandle() is null until the native window exists, so a pane measured before it is shown
    // falls back to the primary screen.
    if (isViewLoaded() && view()->window()->windowHandle())
        screen = view()->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the fit still gets a height to work with: 700 here gives a limit of
    // 620 in fitToScreen.
    if (!screen)
        return 700;
    // The available area leaves out space such as a taskbar; the full screen height is used if
    // that area is reported empty.
    const QRect visible = screen->availableGeometry();
    return visible.isEmpty() ? screen->geometry().height() : visible.height();
}

void FormatSettingsViewController::fitToScreen()
{
    // Resizing in here can cause a layout, and viewDidLayout calls this method again. The flag
    // stops that recursion.
    if (m_fitting || !isViewLoaded())
        return;
    m_fitting = true;
    // Keeps 80 pixels of the screen free: 1000 available pixels give a limit of 920.
    const int limit = int(screenHeight()) - 80;
    // Takes the size from the hint, so rows added or removed since the last fit count.
    containerView->resize(containerView->sizeHint());
    const int height = containerView->height();
    // Once created, the scroll area stays even if the content fits again, and it then shrinks to
    // the content: a height of 500 under a limit of 920 gives 500.
    if (height > limit || scrollView) {
        const QSize size(paneWidth, std::min(height, limit));
        if (!scrollView) {
            // The container leaves the layout before setWidget hands it to the scroll area, which
            // becomes its parent and owner.
            view()->layout()->removeWidget(containerView);
            scrollView = new QScrollArea(view());
            scrollView->setObjectName(QStringLiteral("scrollView"));
            scrollView->setFrameShape(QFrame::NoFrame);
            scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // Keeps the scroll area from resizing the container, which holds the size given to it
            // above.
            scrollView->setWidgetResizable(false);
            scrollView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            scrollView->setWidget(containerView);
            // The cast relies on loadView having given the view a QVBoxLayout.
            static_cast<QVBoxLayout *>(view()->layout())->addWidget(scrollView, 0, Qt::AlignLeft | Qt::AlignTop);
        }
        // Applied only when the size differs, so repeated calls from viewDidLayout settle instead
        // of each asking for another layout.
        if (sizeConstraints != size) {
            scrollView->setFixedSize(size);
            sizeConstraints = size;
        }
    }
    m_fitting = false;
}

} // namespace vtt
