/*
 * Shows one row per PDF item of the conversion screen and passes clicks on the row buttons to the
 * screen. The controller keeps the items; reloadData throws the old cells away, makes new ones and
 * fills each through configure, which sets the error text before the state because the state
 * copies that text into a tooltip. Every button of a cell exists from its construction, and
 * setState only chooses which of them sit in the button stack. A click goes from the cell to the
 * controller, which finds the row and supplies the delegate to notify. A language change simply
 * reloads the rows.
 */
#include "pdf/PDFItemsViewController.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "foundation/VantrelLocalization.h"
#include "pdf/PDFPanels.h"
#include "platform/Images.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

namespace vtt {

namespace {

// These names serve both as object names and as the names in the tracking info, and hover compares
// against them to pick the button whose icon changes.
const QString kRemove = QStringLiteral("RemoveBtnName");
const QString kOpen = QStringLiteral("OpenPDFBtnName");
const QString kRetry = QStringLiteral("RetryBtnName");

QColor labelColor() { return Qt::black; }

// The "Failed" button: its title on a rounded pink layer.
class FailedButton final : public TitledButton {
public:
    using TitledButton::TitledButton;

protected:
    // The rounded background goes down first and the base class then draws the title over it. The
    // painter is ended before that call because a widget can have only one active painter at a
    // time.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(254, 240, 244));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        painter.end();
        TitledButton::paintEvent(event);
    }
};
// Name colour of a file that is too large; reset puts labelColor back.
QColor blockedLabelColor() { return QColor(186, 189, 201); }

} // namespace

// --- cell -------------------------------------------------------------------------------------

ActionablePdfCell::ActionablePdfCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(actionablePdfCellIdentifier());
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    mainContainerView = new LayerView(this);
    mainContainerView->setBackgroundColor(Qt::white);
    mainContainerView->setBorderColor(QColor(232, 232, 238));
    mainContainerView->setBorderWidth(1);
    mainContainerView->setCornerRadius(6);
    label = new QLabel(mainContainerView);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    // A file name may contain characters that look like markup, so it is shown literally.
    label->setTextFormat(Qt::PlainText);
    maxFileSizeErrorLabel = new QLabel(mainContainerView);
    maxFileSizeErrorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setTextColor(maxFileSizeErrorLabel, QColor(223, 81, 81));
    maxFileSizeErrorLabel->hide();
    buttonsStackView = new QWidget(mainContainerView);
    auto *stack = new QHBoxLayout(buttonsStackView);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    names->addWidget(label);
    names->addWidget(maxFileSizeErrorLabel);
    names->addStretch();
    auto *row = new QHBoxLayout(mainContainerView);
    row->setContentsMargins(14, 0, 8, 0);
    row->addLayout(names, 1);
    row->addWidget(buttonsStackView, 0, Qt::AlignVCenter);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 3, 0, 3);
    outer->addWidget(mainContainerView);

    // The buttons are children of buttonsStackView and setState uses its layout, so both must
    // exist by now. localize and reset dereference the buttons and therefore come after
    // makeButtons.
    makeButtons();
    for (auto [button, name] : {std::pair{removeButton, kRemove}, std::pair{openButton, kOpen}, std::pair{retryButton, kRetry}})
        addTrackingArea(button, buttonTrackingUserInfo(name), this, [this](const QVariantMap &info, bool entered) {
            if (const auto name = trackedButtonName(info))
                hover(*name, entered);
        });
    localize();
    reset();
}

QPushButton *ActionablePdfCell::iconButton(const QString &image, const QString &buttonName)
{
    // The button starts hidden and outside the layout; setState adds and shows it when the state
    // calls for it.
    auto *button = new QPushButton(buttonsStackView);
    button->setObjectName(buttonName);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIcon(Images::named(image));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(35, 35);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
    return button;
}

void ActionablePdfCell::makeButtons()
{
    removeButton = iconButton(QStringLiteral("remove_pdf_icon"), kRemove);
    retryButton = iconButton(QStringLiteral("retry_pdf_icon"), kRetry);
    openButton = iconButton(QStringLiteral("open_pdf_icon"), kOpen);
    warningButton = iconButton(QStringLiteral("caution_pdf_icon"), QStringLiteral("WarningBtnName"));
    const auto failed = [this](const QString &name) {
        auto *button = new FailedButton(buttonsStackView);
        button->setObjectName(name);
        button->setFixedSize(50, 30);
        button->setFont(namedFont(QStringLiteral("IBMPlexSans-Medium"), 12));
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
        return button;
    };
    errorUploadButton = failed(QStringLiteral("UploadFailedBtnName"));
    errorConversionButton = failed(QStringLiteral("ConversionFailedBtnName"));
    connect(removeButton, &QPushButton::clicked, this, &ActionablePdfCell::onRemove);
    connect(retryButton, &QPushButton::clicked, this, &ActionablePdfCell::onRetry);
    connect(openButton, &QPushButton::clicked, this, &ActionablePdfCell::onOpen);
    connect(warningButton, &QPushButton::clicked, this, &ActionablePdfCell::onWarning);
    connect(errorUploadButton, &QPushButton::clicked, this, &ActionablePdfCell::onUploadError);
    connect(errorConversionButton, &QPushButton::clicked, this, &ActionablePdfCell::onConversionError);
}

// Runs once in the constructor. Rows already on screen follow a language change by being replaced
// in reloadData, not by a second call here.
void ActionablePdfCell::localize()
{
    removeButton->setToolTip(pdfLocalized({}, QStringLiteral("Remove file")));
    retryButton->setToolTip(pdfLocalized({}, QStringLiteral("Retry convert and download")));
    openButton->setToolTip(pdfLocalized({}, QStringLiteral("Open PDF in Trov Web")));
    warningButton->setToolTip(pdfLocalized({}, QStringLiteral("This PDF file already exists")));
    for (TitledButton *button : {errorUploadButton, errorConversionButton}) {
        button->setText(pdfLocalized({}, QStringLiteral("Failed")));
        applyTitleAttributes(button, QColor(213, 11, 62));
    }
    maxFileSizeErrorLabel->setText(pdfLocalized({}, QStringLiteral("File size must be less than 1 GB")));
}

// Undoes what setState leaves behind: maxFileSizeError greys the name and shows the red line, and
// no other state reverts either. It also clears the message, so a caller has to set message and
// state after this call.
void ActionablePdfCell::reset()
{
    setState(PdfItemState::prepare);
    errorMessage.clear();
    errorUploadButton->setToolTip({});
    errorConversionButton->setToolTip({});
    removeButton->setIcon(Images::named(QStringLiteral("remove_pdf_icon")));
    openButton->setIcon(Images::named(QStringLiteral("open_pdf_icon")));
    retryButton->setIcon(Images::named(QStringLiteral("retry_pdf_icon")));
    setTextColor(label, labelColor());
    maxFileSizeErrorLabel->hide();
}

void ActionablePdfCell::setEnabledState(bool enabled)
{
    m_isEnabled = enabled;
    // The casts give the list one element type, as the two failure buttons are TitledButton
    // pointers. Buttons outside the stack are switched too, so a later setState shows them with
    // the right enabled flag.
    for (QPushButton *button : {static_cast<QPushButton *>(warningButton), static_cast<QPushButton *>(errorUploadButton),
                                static_cast<QPushButton *>(errorConversionButton), retryButton, removeButton, openButton})
        button->setEnabled(enabled);
}

void ActionablePdfCell::setState(PdfItemState state)
{
    m_state = state;
    auto *stack = static_cast<QHBoxLayout *>(buttonsStackView->layout());
    // takeAt hands over the layout item, which must be deleted here, while the button itself stays
    // a child of buttonsStackView and is used again. It has to be hidden as well, or it would stay
    // painted at its old place.
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (item->widget())
            item->widget()->hide();
        delete item;
    }
    QList<QPushButton *> buttons;
    using S = PdfItemState;
    switch (state) {
    case S::uploaded:
    case S::converted: buttons = {openButton, removeButton}; break;
    case S::uploadError:
        buttons = {retryButton, errorUploadButton, removeButton};
        // The message is copied at this moment, so a setErrorMessage call made afterwards does not
        // reach the tooltip until the state is set again.
        errorUploadButton->setToolTip(errorMessage);
        break;
    case S::conversionError:
        buttons = {retryButton, errorConversionButton, removeButton};
        errorConversionButton->setToolTip(errorMessage);
        break;
    case S::maxFileSizeError:
        buttons = {removeButton};
        setTextColor(label, blockedLabelColor());
        maxFileSizeErrorLabel->show();
        break;
    case S::warning: buttons = {warningButton, removeButton}; break;
    case S::prepare:
    case S::downloading:
    case S::converting: buttons = {removeButton}; break;
    }
    // The order of the list is the order on screen: a conversionError row reads retry, failed,
    // remove from left to right.
    for (QPushButton *button : buttons) {
        stack->addWidget(button);
        button->show();
    }
}

QList<QWidget *> ActionablePdfCell::visibleButtons() const
{
    QList<QWidget *> shown;
    // Reads the stack rather than isVisible, which would be false for every button while the
    // window itself is not shown.
    const QLayout *stack = buttonsStackView->layout();
    for (int i = 0; i < stack->count(); ++i)
        if (QWidget *widget = stack->itemAt(i)->widget())
            shown << widget;
    return shown;
}

void ActionablePdfCell::hover(const QString &buttonName, bool entered)
{
    // Only entering is ignored on a disabled row. Leaving still counts, so a row disabled under
    // the pointer gets its normal icon back.
    if (entered && !m_isEnabled)
        return;
    // Entering the remove button gives "remove_pdf_hover_icon", leaving it gives
    // "remove_pdf_icon", the name makeButtons loaded.
    const QString suffix = entered ? QStringLiteral("_hover_icon") : QStringLiteral("_icon");
    if (buttonName == kRemove)
        removeButton->setIcon(Images::named(QStringLiteral("remove_pdf") + suffix));
    else if (buttonName == kOpen)
        openButton->setIcon(Images::named(QStringLiteral("open_pdf") + suffix));
    else if (buttonName == kRetry)
        retryButton->setIcon(Images::named(QStringLiteral("retry_pdf") + suffix));
}

// The row is looked up at click time, not stored in the cell. Without a table or a screen delegate
// the click is dropped.
void ActionablePdfCell::report(PdfCellAction action)
{
    ActionablePdfTableCellViewDelegate *table = m_delegate.get();
    if (!table)
        return;
    // sender() is the clicked button only while a signal is being handled; calling onOpen or its
    // siblings directly reports a null button.
    QWidget *button = qobject_cast<QWidget *>(sender());
    const int row = table->rowForView(this);
    if (PDFItemsControllerDelegate *screen = table->itemsDelegate())
        screen->didClickActionCellAt(row, static_cast<int>(action), button);
}

// --- table ------------------------------------------------------------------------------------

PDFItemsViewController::PDFItemsViewController(QObject *parent) : ViewController(parent) {}

PDFItemsViewController::~PDFItemsViewController()
{
    // The token is set in viewDidLoad, so there may be nothing to remove if the view was never
    // loaded.
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
}

QWidget *PDFItemsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFItemsViewController"));
    m_scrollView = new QScrollArea(view);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // Lets the rows take the width of the viewport, as there is no horizontal scroll bar to reach
    // a wider row.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsView = new QWidget;
    m_rowsView->setObjectName(QStringLiteral("pdfRows"));
    QPalette white = m_rowsView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_rowsView->setPalette(white);
    m_rowsView->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(m_rowsView);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The stretch stays last in the layout and keeps a short list at the top; reloadData inserts
    // the cells in front of it.
    m_rowsLayout->addStretch();
    m_scrollView->setWidget(m_rowsView);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
    return view;
}

void PDFItemsViewController::viewDidLoad()
{
    // Items assigned before the view loaded show up here, since reloadData does nothing until
    // then.
    reloadData();
    QPointer<PDFItemsViewController> self(this);
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->reloadData();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

int PDFItemsViewController::rowHeight(const PdfItem &item)
{
    return item.state == PdfItemState::maxFileSizeError ? 70 : 50;
}

int PDFItemsViewController::heightOfRow(int row) const
{
    return row >= 0 && row < numberOfRows() ? rowHeight(pdfItems.at(row)) : 50;
}

// An API error gives its own message, or a general text if it has none, and any other error counts
// as a network error. configure asks for every row, but only the two failure states display the
// result.
QString PDFItemsViewController::failureText(const std::optional<ApiError> &error)
{
    if (error) {
        if (const auto *api = std::get_if<VantrelApiError>(&*error))
            return api->message ? *api->message : pdfLocalized({}, QStringLiteral("Vantrel API error"));
        return pdfLocalized({}, QStringLiteral("Network error"));
    }
    return QStringLiteral("Something went wrong");
}

// The row must be within pdfItems. The order matters: reset clears the message and the state, the
// message comes next, and setState goes last because it copies the message into the tooltip.
void PDFItemsViewController::configure(ActionablePdfCell &cell, int row) const
{
    const PdfItem &item = pdfItems.at(row);
    cell.label->setText(item.fileName);
    cell.reset();
    cell.setEnabledState(isEnabled);
    cell.setErrorMessage(failureText(item.error));
    // The delegate setter takes a non-const pointer, hence the cast in this const method.
    cell.setDelegate(const_cast<PDFItemsViewController *>(this));
    cell.setState(item.state);
    cell.setFixedHeight(heightOfRow(row));
}

void PDFItemsViewController::reloadData()
{
    if (!isViewLoaded() || !m_rowsLayout)
        return;
    // A reload can be started by a click inside one of these cells, so they are deleted later
    // rather than under the running signal. Removing and hiding them now keeps them from showing
    // beside the new ones meanwhile.
    for (const auto &cell : std::as_const(m_cells))
        if (cell) {
            m_rowsLayout->removeWidget(cell);
            cell->hide();
            cell->deleteLater();
        }
    m_cells.clear();
    for (int row = 0; row < numberOfRows(); ++row) {
        auto *cell = new ActionablePdfCell(m_rowsView);
        configure(*cell, row);
        // Only the stretch is left in the layout at this point, so the row number is also the
        // layout index: three items take 0 to 2 and the stretch moves to 3.
        m_rowsLayout->insertWidget(row, cell);
        m_cells.append(cell);
    }
}

ActionablePdfCell *PDFItemsViewController::cellAt(int row) const
{
    return row >= 0 && row < m_cells.size() ? m_cells.at(row).data() : nullptr;
}

// Climbs from the view through its parents until it meets a cell, so a button deep inside a row
// works as well as the cell itself. A null view, or a cell already replaced by reloadData, gives
// -1.
int PDFItemsViewController::rowForView(const QWidget *view) const
{
    for (int row = 0; row < m_cells.size(); ++row)
        for (const QWidget *w = view; w; w = w->parentWidget())
            if (w == m_cells.at(row))
                return row;
    return -1;
}

} // namespace vtt
