/*
 * Builds the white panels of the PDF screens: a delete question, a duplicate warning and a failure
 * message, with their text lookup and a separate alert for failed saves. The owner puts the data
 * into a panel's public fields, and a click travels through the panel's handler to a weakly held
 * delegate. The panels carry out nothing themselves: deleting, uploading and dismissing are left
 * to the delegate. The delete question is complete once constructed. The other two need loadView
 * to create their widgets before viewDidLoad fills in the final texts.
 */
#include "pdf/PDFPanels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Alerts.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

const QColor kPanelBlue(0x00, 0x93, 0xFF);
const QColor kPanelText(0x0F, 0x0F, 0x0F);
const QColor kBorder(0xE8, 0xE8, 0xEE);

// White background and dark text whatever the desktop's theme.
void lightAppearance(QWidget *widget)
{
    // Only these four roles change; the rest of the widget's palette is kept. Auto-fill is needed
    // because a child widget does not otherwise paint its Window colour.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, kPanelText);
    palette.setColor(QPalette::Text, kPanelText);
    palette.setColor(QPalette::ButtonText, kPanelText);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QToolButton *makeCloseButton(QWidget *parent, const QString &tooltip)
{
    // The parent owns the button. The click is left unconnected, so each caller has to wire it to
    // its own close handler.
    auto *button = new QToolButton(parent);
    button->setIcon(Images::named(QStringLiteral("close_confirmation")));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setFixedSize(24, 24);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *makeLabel(QWidget *parent, const QFont &font, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label gets its own text colour here. Callers wanting another one, such as the grey
    // description or the red error title, copy this palette afterwards and replace WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kPanelText);
    label->setPalette(palette);
    return label;
}

} // namespace

QString pdfLocalized(const QString &key, const QString &english)
{
    const VantrelLocalization localization = ApplicationController::localization();
    // The placeholder lookup runs first because its result is the default of the keyed lookup.
    // With an empty key that first result is returned as it is, so the English text appears when
    // the placeholder is absent too.
    const QString fallback = localization.localized(VantrelLocalization::placeholderKey, english);
    return key.isEmpty() ? fallback : localization.localized(key, fallback);
}

void showSaveFailedAlert(const QString &reason)
{
    AppLogger::log(QStringLiteral("PDF export not saved: ") + reason, AppLogger::PDF);
    // The reason is captured by copy: the block runs later, when the caller's string may already
    // be gone.
    MainQueue::async([reason] {
        Alert alert;
        alert.style = Alert::Style::warning;
        alert.messageText = pdfLocalized({}, QStringLiteral("The converted files could not be saved"));
        alert.informativeText = reason;
        Alerts::runModal(alert);
    });
}

// --- delete confirmation --------------------------------------------------------

RemovePDFConfirmationView::RemovePDFConfirmationView(QWidget *parent) : QWidget(parent)
{
    lightAppearance(this);
    setAttribute(Qt::WA_StyledBackground);

    confirmButton = new RoundedColoredButton(this);
    confirmButton->setText(pdfLocalized(QStringLiteral("delete_pdf"), QStringLiteral("Delete File")));
    confirmButton->bgColor = kPanelBlue;
    // The disabled colour equals the normal one, so the button stays blue when onConfirm disables
    // it. The colours are set before applyAppearance puts them to use.
    confirmButton->disableColor = kPanelBlue;
    confirmButton->applyAppearance();
    confirmButton->setFixedSize(160, 35);
    connect(confirmButton, &QPushButton::clicked, this, &RemovePDFConfirmationView::onConfirm);

    closeButton = makeCloseButton(this, pdfLocalized(QStringLiteral("close_button"), QStringLiteral("Close")));
    connect(closeButton, &QToolButton::clicked, this, &RemovePDFConfirmationView::onClose);

    label = makeLabel(this, namedFont(QStringLiteral("IBMPlexSans-Regular"), 17));
    label->setText(pdfLocalized(QStringLiteral("delete_pdf_confirmation"),
                                QStringLiteral("Are you sure you want to delete this file?")));
    errorLabel = new QLabel; // kept for messages; never placed
    // The parent deletes the label together with the view. The explicit hide is needed because Qt
    // would otherwise show this child along with its parent, outside any layout.
    errorLabel->setParent(this);
    errorLabel->hide();

    // The close button sits 20 points from the top and trailing edges; the
    // question 20 points above the centred delete button.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 20, 20, 0);
    grid->addWidget(closeButton, 0, 0, Qt::AlignRight | Qt::AlignTop);
    // Rows 1 and 5 are empty and have equal stretch, so they share the spare height: 100 spare
    // points give 50 above the question and 50 below the button.
    grid->setRowStretch(1, 1);
    grid->addWidget(label, 2, 0);
    grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
    grid->addWidget(confirmButton, 4, 0, Qt::AlignHCenter);
    grid->setRowStretch(5, 1);
    grid->setRowMinimumHeight(5, 0);
}

RemovePDFConfirmationView::~RemovePDFConfirmationView()
{
    AppLogger::log(QStringLiteral("deinit RemovePDFConfirmationView"), AppLogger::LIFECYCLE);
}

void RemovePDFConfirmationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// Accepting the event ends it here; an ignored mouse event would go on to the parent widget.
// Clicks on the question text arrive here as well, since its label takes no interaction.
void RemovePDFConfirmationView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void RemovePDFConfirmationView::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void RemovePDFConfirmationView::onConfirm()
{
    // Both buttons are locked before the delegate hears of the choice, so a second click can
    // neither confirm again nor close the view meanwhile. Nothing in this class unlocks them; that
    // is up to the owner.
    confirmButton->setEnabled(false);
    closeButton->setEnabled(false);
    confirmButton->applyAppearance();
    errorLabel->clear();
    if (!pdfItem)
        return;
    // The delegate gets a reference to this view's own item. If it resets pdfItem or destroys the
    // view during the call, it must copy the item first.
    if (auto *delegate = m_delegate.get())
        delegate->didConfirmRemove(*pdfItem);
}

void RemovePDFConfirmationView::onClose()
{
    if (auto *delegate = m_delegate.get())
        delegate->didCloseConfirmation();
}

// --- duplicate warning ------------------------------------------------------------

PDFWarningViewController::PDFWarningViewController(QObject *parent) : ViewController(parent) {}

QWidget *PDFWarningViewController::loadView()
{
    // The view is created without a parent and handed to the caller. The widget fields are
    // QPointers, so they become null once the view is deleted.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFWarningViewController"));
    lightAppearance(view);
    view->setFixedSize(320, 176);

    closeButton = makeCloseButton(view, pdfLocalized({}, QStringLiteral("Close")));
    warningTitleLabel = makeLabel(view, namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 15), Qt::AlignLeft);
    warningTitleLabel->setText(QStringLiteral("This PDF file already exists"));
    warningDescriptionLabel = makeLabel(view, namedFont(QStringLiteral("IBMPlexSans-Regular"), 13), Qt::AlignLeft);
    warningDescriptionLabel->setText(
        pdfLocalized({}, QStringLiteral("A processed PDF with the same name is already in your account.")));
    QPalette grey = warningDescriptionLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(0x6E, 0x6E, 0x73));
    warningDescriptionLabel->setPalette(grey);
    uploadAnywayButton = new QPushButton(view);
    useExistingFileButton = new QPushButton(view);
    for (QPushButton *button : {uploadAnywayButton.data(), useExistingFileButton.data()}) {
        button->setFixedHeight(32);
        button->setCursor(Qt::PointingHandCursor);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(warningTitleLabel, 1);
    top->addWidget(closeButton, 0, Qt::AlignTop);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Equal stretch gives the buttons equal widths: 320 less the margins 20 and 16 leaves 284,
    // less the spacing 10 leaves 274, so 137 each.
    buttons->addWidget(uploadAnywayButton, 1);
    buttons->addWidget(useExistingFileButton, 1);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 16, 18);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(warningDescriptionLabel);
    // Takes up the spare height and so keeps the buttons at the bottom, however many lines the
    // description wraps to.
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(uploadAnywayButton, &QPushButton::clicked, this, &PDFWarningViewController::onUploadAnyway);
    connect(useExistingFileButton, &QPushButton::clicked, this, &PDFWarningViewController::onUseExistingFile);
    connect(closeButton, &QToolButton::clicked, this, &PDFWarningViewController::onClose);
    return view;
}

void PDFWarningViewController::viewDidLoad()
{
    // Replaces the English title from loadView with the localised one and gives the buttons their
    // captions, which loadView leaves empty.
    warningTitleLabel->setText(pdfLocalized({}, QStringLiteral("This PDF file already exists")));
    uploadAnywayButton->setText(pdfLocalized({}, QStringLiteral("Upload anyway")));
    useExistingFileButton->setText(pdfLocalized({}, QStringLiteral("Use existing file")));
    uploadAnywayButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    // The colour enters the style sheet as text: kBorder.name() yields "#e8e8ee" for %1.
    uploadAnywayButton->setStyleSheet(
        QStringLiteral("QPushButton { color: black; background: white; border: 1px solid %1; border-radius: 6px; }")
            .arg(kBorder.name()));
    useExistingFileButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    useExistingFileButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; }")
            .arg(kPanelBlue.name()));
}

void PDFWarningViewController::onUploadAnyway()
{
    // The panel stays open after the choice, so the delegate has to dismiss it. pdfUID starts as a
    // random id; the presenter must set it, or note it, beforehand to match the answer to its PDF.
    if (auto *delegate = m_delegate.get())
        delegate->didChooseUploadAnyway(*this, pdfUID);
}

void PDFWarningViewController::onUseExistingFile()
{
    if (auto *delegate = m_delegate.get())
        delegate->didChooseUseExistingFile(*this, pdfUID);
}

void PDFWarningViewController::onClose()
{
    // The presenter is a QPointer and turns null when that object is destroyed. A close click is
    // therefore ignored unless the panel is being presented, even if a delegate is set.
    auto *delegate = m_delegate.get();
    if (delegate && presentingViewController)
        delegate->dismissWarningPanel(*this);
}

// --- error panel ------------------------------------------------------------------

PDFErrorViewController::PDFErrorViewController(QObject *parent) : ViewController(parent) {}

QString PDFErrorViewController::message(const ApiError &error)
{
    // A service error shows its own message, or a general text if it has none. Any other error is
    // taken to be a NetworkError: std::get throws for a different alternative, so a new error type
    // needs its own branch before that line.
    if (const auto *api = std::get_if<VantrelApiError>(&error))
        return api->message.value_or(pdfLocalized({}, QStringLiteral("Vantrel API error")));
    return std::get<NetworkError>(error).message();
}

QWidget *PDFErrorViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFErrorViewController"));
    lightAppearance(view);
    view->setFixedSize(320, 150);
    closeButton = makeCloseButton(view, pdfLocalized({}, QStringLiteral("Close")));
    errorTitleLabel = makeLabel(view, namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 15), Qt::AlignLeft);
    // This title and the message below are defaults, and they stay on screen when viewDidLoad
    // finds no item or no error.
    errorTitleLabel->setText(QStringLiteral("Something went wrong"));
    errorLabel = makeLabel(view, namedFont(QStringLiteral("IBMPlexSans-Regular"), 13), Qt::AlignLeft | Qt::AlignTop);
    errorLabel->setText(QStringLiteral("Please try again."));
    QPalette red = errorTitleLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xE0, 0x3A, 0x3A));
    errorTitleLabel->setPalette(red);

    auto *top = new QHBoxLayout;
    top->addWidget(errorTitleLabel, 1);
    top->addWidget(closeButton, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 16, 18);
    layout->setSpacing(8);
    layout->addLayout(top);
    // The message takes all the height left under the title row; its top alignment keeps a short
    // text next to the title instead of in the middle.
    layout->addWidget(errorLabel, 1);
    connect(closeButton, &QToolButton::clicked, this, &PDFErrorViewController::onClose);
    return view;
}

void PDFErrorViewController::viewDidLoad()
{
    // The item is read once, when the view loads, so setting pdfItem later does not change the
    // texts.
    if (!pdfItem || !pdfItem->error)
        return;
    // A state other than these two keeps the general title, but the message of the error is still
    // shown.
    if (pdfItem->state == PdfItemState::uploadError)
        errorTitleLabel->setText(pdfLocalized({}, QStringLiteral("Upload failed")));
    else if (pdfItem->state == PdfItemState::conversionError)
        errorTitleLabel->setText(pdfLocalized({}, QStringLiteral("Conversion failed")));
    errorLabel->setText(message(*pdfItem->error));
}

void PDFErrorViewController::onClose()
{
    // Unlike the duplicate warning, this panel does not check for a presenter, so the delegate is
    // told of every close click.
    if (auto *delegate = m_delegate.get())
        delegate->dismissErrorPanel(*this);
}

} // namespace vtt
