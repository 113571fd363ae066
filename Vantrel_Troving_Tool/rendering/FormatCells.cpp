/*
 * Builds the two kinds of format row, one with copy, edit and find-similar buttons and one with a
 * label alone, along with the colours, badge and button helpers they use. Selection comes in
 * through setIsSelected, which redraws the row from its stored state. Hovering arrives through
 * tracking areas whose user info names the part under the pointer, and the mouse handlers choose
 * what to recolour by that name. Button clicks go out to the delegate with the cell itself as
 * argument; the cell does no copying, editing or searching of its own.
 */
#include "rendering/FormatCells.h"

#include <QEvent>
#include <QHBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Appearance.h"
#include "platform/Images.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace FormatCellColors {
// Dark text belongs on the white box and light text on the selection fill; the cells switch text
// and fill together so that the pair always matches.
QColor darkText() { return QColor(15, 15, 15); }
QColor lightText() { return QColor(243, 242, 247); }
QColor hoverText() { return QColor(58, 181, 255); }
QColor disabledText() { return QColor(154, 154, 157); }
QColor selectionFill() { return QColor(0, 147, 255); }
QColor panel() { return QColor(248, 249, 250); }
QColor border() { return QColor(170, 170, 170); }
} // namespace FormatCellColors

namespace {

// The panel shows on both sides of a row's box.
constexpr int kRowSideInset = 12;

// Key of the dynamic property that remembers a button's picture by name. A QIcon cannot be asked
// which named image it came from, so setButtonImage and buttonImageName must share this key.
const QString kImageNameProperty = QStringLiteral("vttImageName");
const QString kAreaName = QStringLiteral("areaName");

QString localized(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// The bordered white box of a format row.
LayerView *makeMainContainer(QWidget *cell)
{
    // The cell is the Qt parent and deletes the box with itself; the caller still has to put it
    // into a layout.
    auto *container = new LayerView(cell);
    container->setBackgroundColor(Qt::white);
    container->setBorderColor(FormatCellColors::border());
    container->setBorderWidth(FormatCellColors::kBorderWidth);
    return container;
}

QLabel *makeFormatLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(namedFont(QStringLiteral("Inconsolata-Regular"), 13));
    // Formats can be markup themselves. With QLabel's automatic detection, content that looks like
    // HTML would be rendered instead of shown as its source.
    label->setTextFormat(Qt::PlainText);
    // The width hint of the text is ignored, so a very long format cannot widen the row; the label
    // takes what the layout leaves over, down to the 20 pixels set next.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(20);
    Appearance::applyAqua(label);
    return label;
}

// The panel colour behind a cell.
void paintPanel(QWidget *cell)
{
    // A plain child widget does not fill its own background, so without this the palette colour
    // set below would not show.
    cell->setAutoFillBackground(true);
    QPalette p = cell->palette();
    p.setColor(QPalette::Window, FormatCellColors::panel());
    cell->setPalette(p);
}

// Resting and hover picture of each button. The constructor, the hover handlers, the click
// handlers and updateAppearance all take the names from here.
const char *kCopyNormal = "copy_clipboard";
const char *kCopyHover = "copy_clipboard_hovered";
const char *kEditNormal = "icon_nav_editor";
const char *kEditHover = "icon_nav_editor_hovered";
const char *kSearchNormal = "search_normal";
const char *kSearchHover = "search_hovered";

} // namespace

// --- tracking areas ------------------------------------------------------------------

std::optional<QString> areaName(const TrackingArea *area)
{
    // No area, no name entry and an entry that is not a string all give nullopt, which callers
    // treat as "not one of ours".
    if (!area)
        return std::nullopt;
    const QVariant value = area->userInfo().value(kAreaName);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void setButtonImage(QAbstractButton *button, const QString &imageName)
{
    if (!button)
        return;
    // Name and icon are set together, so buttonImageName keeps reporting what is displayed.
    // Setting the icon directly would leave the old name behind.
    button->setProperty(kImageNameProperty.toUtf8().constData(), imageName);
    button->setIcon(Images::named(imageName));
}

QString buttonImageName(const QAbstractButton *button)
{
    // Empty for a null button and for one that never went through setButtonImage.
    return button ? button->property(kImageNameProperty.toUtf8().constData()).toString() : QString();
}

CopiedBadge makeCopiedBadge(QWidget *parent)
{
    // Three nested widgets: a container that takes part in the row's layout, the pill inside it
    // and the label inside the pill. The parent owns them all through the container; the text,
    // corner radius and visibility are left to the caller.
    CopiedBadge badge;
    badge.container = new QWidget(parent);
    auto *layout = new QHBoxLayout(badge.container);
    layout->setContentsMargins(0, 0, 0, 0);
    badge.background = new LayerView(badge.container);
    // The fixed height makes height() dependable before any layout has run; the actionable cell
    // derives the pill's corner radius from it, 18 / 2 = 9.
    badge.background->setFixedHeight(18);
    auto *pill = new QHBoxLayout(badge.background);
    pill->setContentsMargins(8, 1, 8, 1);
    badge.label = new QLabel(badge.background);
    badge.label->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    badge.label->setAlignment(Qt::AlignCenter);
    setTextColor(badge.label, FormatCellColors::selectionFill());
    pill->addWidget(badge.label);
    layout->addWidget(badge.background, 0, Qt::AlignVCenter);
    return badge;
}

QToolButton *makeCellButton(const QString &imageName, QWidget *parent)
{
    // Tab reaches the buttons of the selected row only (`setRowButtonsReachable`).
    auto *button = new FocusRingToolButton(parent);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid rgb(170,170,170); "
                                         "border-radius: 5px; }"));
    setButtonImage(button, imageName);
    return button;
}

void setRowButtonsReachable(const QList<QAbstractButton *> &buttons, bool reachable)
{
    for (QAbstractButton *button : buttons) {
        if (!button)
            continue;
        // Changing the policy does not take away focus a button already holds. Without this, a
        // button of a row just deselected would go on receiving key presses.
        if (!reachable && button->hasFocus())
            button->clearFocus();
        // TabFocus rather than StrongFocus: the keyboard can reach the button, but a mouse click
        // on it does not move the focus there.
        button->setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
    }
}

QColor textColor(const QLabel *label)
{
    // A null label gives an invalid QColor, not black.
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

// --- actionable cell ---------------------------------------------------------------

ActionableFormatCell::ActionableFormatCell(QWidget *parent) : QWidget(parent)
{
    Appearance::applyAqua(this);
    paintPanel(this);

    // Only the box sits in the outer layout, inset at both sides, so the panel colour painted on
    // the cell shows beside it.
    m_mainContainerView = makeMainContainer(this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(kRowSideInset, 0, kRowSideInset, 0);
    outer->addWidget(m_mainContainerView);

    m_label = makeFormatLabel(m_mainContainerView);

    const CopiedBadge badge = makeCopiedBadge(m_mainContainerView);
    m_copiedContainer = badge.container;
    m_copiedLabelBackgroundView = badge.background;
    m_copiedLabel = badge.label;

    // The buttons share a container with its own layout, so hiding one closes its gap and leaves
    // the others together at the row's end.
    m_accessoryContainerView = new QWidget(m_mainContainerView);
    auto *buttons = new QHBoxLayout(m_accessoryContainerView);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    m_copyButton = makeCellButton(QString::fromLatin1(kCopyNormal), m_accessoryContainerView);
    m_editButton = makeCellButton(QString::fromLatin1(kEditNormal), m_accessoryContainerView);
    m_findSimilarButton = makeCellButton(QString::fromLatin1(kSearchNormal), m_accessoryContainerView);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_findSimilarButton->setObjectName(QStringLiteral("findSimilarButton"));
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_findSimilarButton);

    auto *inner = new QHBoxLayout(m_mainContainerView);
    inner->setContentsMargins(12, 0, 6, 0);
    inner->setSpacing(8);
    // The label alone has a stretch factor: it absorbs all spare width and gives it up when the
    // badge appears.
    inner->addWidget(m_label, 1);
    inner->addWidget(m_copiedContainer);
    inner->addWidget(m_accessoryContainerView);

    connect(m_copyButton, &QToolButton::clicked, this, &ActionableFormatCell::onCopy);
    connect(m_editButton, &QToolButton::clicked, this, &ActionableFormatCell::onEdit);
    connect(m_findSimilarButton, &QToolButton::clicked, this, &ActionableFormatCell::onSearch);

    m_isSelected = false;
    m_copiedLabel->hide();
    // A pill: half its height.
    m_copiedLabelBackgroundView->setCornerRadius(m_copiedLabelBackgroundView->height() / 2.0);
    // These calls touch the label, badge and buttons, so they have to follow the creation of all
    // of them.
    updateSelectionAppearance();
    setupTrackingAreas();
    localize();
}

void ActionableFormatCell::setupTrackingAreas()
{
    const auto entered = [this](const TrackingArea *area) { mouseEntered(area); };
    const auto exited = [this](const TrackingArea *area) { mouseExited(area); };
    // These names are the contract with mouseEntered and mouseExited, which compare them
    // literally. A renamed or added area needs the same change in both handlers, or its hover does
    // nothing.
    const QList<std::pair<QWidget *, QString>> areas{
        {m_label, QStringLiteral("Label")},
        {m_copyButton, QStringLiteral("CopyButton")},
        {m_editButton, QStringLiteral("EditButton")},
        {m_findSimilarButton, QStringLiteral("SearchButton")},
    };
    for (const auto &[widget, name] : areas)
        m_trackingAreas.append(new TrackingArea(widget, QVariantMap{{kAreaName, name}}, entered, exited));
}

void ActionableFormatCell::setIsSelected(bool selected)
{
    // Everything that depends on selection is redrawn from this flag, so setting the same value
    // again is harmless.
    m_isSelected = selected;
    updateSelectionAppearance();
}

void ActionableFormatCell::setIsCopiable(bool value)
{
    m_isCopiable = value;
    // This only shows or hides the button; the flag does not affect onCopy. The searchable and
    // editable setters work the same way.
    m_copyButton->setHidden(!value);
}

void ActionableFormatCell::setIsSearchable(bool value)
{
    m_isSearchable = value;
    m_findSimilarButton->setHidden(!value);
}

void ActionableFormatCell::setIsEditable(bool value)
{
    m_isEditable = value;
    m_editButton->setHidden(!value);
}

void ActionableFormatCell::updateSelectionAppearance()
{
    // The container must be switched too: hidden, it returns its width to the label, and a shown
    // child stays invisible inside a hidden parent.
    m_copiedLabel->setVisible(m_isSelected);
    m_copiedContainer->setVisible(m_isSelected);
    m_copiedLabelBackgroundView->setVisible(m_isSelected);
    // The label's trailing edge: the badge while it shows, else the cell.
    m_labelTrailingToCopiedContainer = m_isSelected;
    // Keeps Tab within the selected row's buttons instead of walking through those of the whole
    // list.
    setRowButtonsReachable({m_copyButton, m_editButton, m_findSimilarButton}, m_isSelected);
    if (m_isSelected) {
        setTextColor(m_label, FormatCellColors::lightText());
        m_mainContainerView->setBackgroundColor(FormatCellColors::selectionFill());
        m_copiedLabelBackgroundView->setBackgroundColor(Qt::white);
    } else {
        setTextColor(m_label, FormatCellColors::darkText());
        m_mainContainerView->setBackgroundColor(Qt::white);
        m_copiedLabelBackgroundView->setBackgroundColor(Qt::transparent);
    }
}

void ActionableFormatCell::mouseEntered(const TrackingArea *area)
{
    const std::optional<QString> name = areaName(area);
    if (!name)
        return;
    if (*name == QLatin1String("Label")) {
        // A selected row keeps its light text, since the hover blue (58, 181, 255) would hardly
        // stand out from the selection fill (0, 147, 255).
        if (!m_isSelected)
            setTextColor(m_label, FormatCellColors::hoverText());
    } else if (*name == QLatin1String("CopyButton")) {
        setButtonImage(m_copyButton, QString::fromLatin1(kCopyHover));
    } else if (*name == QLatin1String("EditButton")) {
        setButtonImage(m_editButton, QString::fromLatin1(kEditHover));
    } else if (*name == QLatin1String("SearchButton")) {
        setButtonImage(m_findSimilarButton, QString::fromLatin1(kSearchHover));
    }
}

void ActionableFormatCell::mouseExited(const TrackingArea *area)
{
    const std::optional<QString> name = areaName(area);
    if (!name)
        return;
    if (*name == QLatin1String("Label")) {
        // The colour is chosen from the selection as it is now, not as it was on entry: a row
        // clicked while hovered leaves with light text.
        setTextColor(m_label, m_isSelected ? FormatCellColors::lightText() : FormatCellColors::darkText());
    } else if (*name == QLatin1String("CopyButton")) {
        setButtonImage(m_copyButton, QString::fromLatin1(kCopyNormal));
    } else if (*name == QLatin1String("EditButton")) {
        setButtonImage(m_editButton, QString::fromLatin1(kEditNormal));
    } else if (*name == QLatin1String("SearchButton")) {
        setButtonImage(m_findSimilarButton, QString::fromLatin1(kSearchNormal));
    }
}

void ActionableFormatCell::localize()
{
    m_copiedLabel->setText(localized(QStringLiteral("placeholder_value"), QStringLiteral("copied")).toUpper());
    m_copyButton->setToolTip(localized(QStringLiteral("copy"), QStringLiteral("Copy")));
    m_editButton->setToolTip(localized(QStringLiteral("edit_trov"), QStringLiteral("Edit Trov")));
    m_findSimilarButton->setToolTip(localized(QStringLiteral("placeholder_value"), QStringLiteral("Find Similar")));
}

void ActionableFormatCell::updateAppearance()
{
    // Puts the text colour, the resting pictures and the tooltips back. Box fill and badge
    // visibility are untouched; those belong to updateSelectionAppearance.
    setTextColor(m_label, m_isSelected ? FormatCellColors::lightText() : FormatCellColors::darkText());
    setButtonImage(m_copyButton, QString::fromLatin1(kCopyNormal));
    setButtonImage(m_editButton, QString::fromLatin1(kEditNormal));
    setButtonImage(m_findSimilarButton, QString::fromLatin1(kSearchNormal));
    localize();
}

void ActionableFormatCell::onCopy()
{
    // The delegate is looked up at each click, and without one the click does nothing. The cell
    // passes itself so that the receiver can tell which row was meant.
    if (ActionableFormatTableCellViewDelegate *d = delegate())
        d->didClickCopy(this);
}

void ActionableFormatCell::onEdit()
{
    if (ActionableFormatTableCellViewDelegate *d = delegate())
        d->didClickEdit(this);
    // Returns to the resting picture at once, though the pointer is usually still over the button.
    // As members are used after the delegate call, a handler must not delete the cell before
    // returning.
    setButtonImage(m_editButton, QString::fromLatin1(kEditNormal));
}

void ActionableFormatCell::onSearch()
{
    if (ActionableFormatTableCellViewDelegate *d = delegate())
        d->didClickFindSimilar(this);
    setButtonImage(m_findSimilarButton, QString::fromLatin1(kSearchNormal));
}

// --- exportable cell -----------------------------------------------------------------

ExportableFormatCell::ExportableFormatCell(QWidget *parent) : QWidget(parent)
{
    // This row has no buttons or badge, so its look depends on three flags alone: selected,
    // disabled by export and hovered. Each setter stores its flag and lets updateAppearance work
    // out the colours.
    Appearance::applyAqua(this);
    m_mainContainerView = makeMainContainer(this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(kRowSideInset, 0, kRowSideInset, 0);
    outer->addWidget(m_mainContainerView);
    m_label = makeFormatLabel(m_mainContainerView);
    auto *inner = new QHBoxLayout(m_mainContainerView);
    inner->setContentsMargins(12, 0, 12, 0);
    inner->addWidget(m_label, 1);

    m_isSelected = false;
    updateAppearance();
    paintPanel(this);
    m_trackingAreas.append(new TrackingArea(
        m_label, QVariantMap{{kAreaName, QStringLiteral("Label")}},
        [this](const TrackingArea *area) { mouseEntered(area); },
        [this](const TrackingArea *area) { mouseExited(area); }));
    updateAppearance();
}

void ExportableFormatCell::setIsSelected(bool selected)
{
    m_isSelected = selected;
    updateAppearance();
}

void ExportableFormatCell::setIsDisabledByExport(bool value)
{
    // Affects the text colour only. The widget stays enabled, and hover is still recorded so that
    // the right colour returns when the export ends.
    m_isDisabledByExport = value;
    updateAppearance();
}

void ExportableFormatCell::updateAppearance()
{
    // The first match wins: export, selection, hover, then plain dark. A row both selected and
    // exporting therefore gets grey text, yet keeps the selection fill, because the fill below
    // looks at selection alone.
    QColor color = FormatCellColors::darkText();
    if (m_isDisabledByExport)
        color = FormatCellColors::disabledText();
    else if (m_isSelected)
        color = FormatCellColors::lightText();
    else if (m_isHovered)
        color = FormatCellColors::hoverText();
    setTextColor(m_label, color);
    m_mainContainerView->setBackgroundColor(m_isSelected ? FormatCellColors::selectionFill() : QColor(Qt::white));
}

void ExportableFormatCell::mouseEntered(const TrackingArea *area)
{
    // An empty optional compares unequal to any string, so an area without a name is turned away
    // here as well.
    if (areaName(area) != QStringLiteral("Label"))
        return;
    m_isHovered = true;
    updateAppearance();
}

void ExportableFormatCell::mouseExited(const TrackingArea *area)
{
    if (areaName(area) != QStringLiteral("Label"))
        return;
    // Hover is kept as a flag rather than painted directly, so a selection or export change under
    // a resting pointer still ends in the right colour.
    m_isHovered = false;
    updateAppearance();
}

} // namespace vtt
