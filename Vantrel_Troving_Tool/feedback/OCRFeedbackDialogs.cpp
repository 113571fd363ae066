/*
 * Builds the two small windows that can follow a thumbs verdict, the report form and the
 * help-improve prompt, and turns their buttons into answers for a delegate. Factories registered
 * with the storyboard pair a content controller with a window. The item, the verdict and the weak
 * delegate must be set before a button is pressed, otherwise the press has no effect. The handlers
 * here do not close their window; that is left to the receiver of the answer. The comment limit is
 * enforced twice: before a user's edit is applied, and again after any change to the text.
 */
#include "feedback/OCRFeedbackDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/UserSession.h"
#include "platform/ProgressIndicator.h"
#include "platform/ScreenPlaces.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

namespace vtt {

namespace {

enum class Face { regular, bold };

// The size is applied in pixels, not points, so the text keeps its proportion to the fixed-size
// windows whatever the screen's logical DPI.
QFont plexFont(Face face, int pointSize)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(pointSize);
    font.setWeight(face == Face::bold ? QFont::Bold : QFont::Normal);
    return font;
}

// The callers pass QPointer fields, which read as null before the view is built and after a widget
// is destroyed; such entries are skipped.
void setDialogFonts(std::initializer_list<QWidget *> widgets, const QFont &font)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setFont(font);
}

QLabel *wrappingLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Both dialogs write one of the two flags and keep the other.
void storeShowAgainChoice(bool UserSession::LocalSettings::*flag, bool show)
{
    // Without a session there is nowhere to keep the choice, so it is dropped silently.
    const auto session = UserSession::current();
    if (!session)
        return;
    // The settings are read as a whole, changed in one field and written back as a whole; starting
    // from the current values is what preserves the other flag.
    UserSession::LocalSettings settings = session->localSettings();
    // An unchanged flag causes no write.
    if (settings.*flag == show)
        return;
    settings.*flag = show;
    session->updateLocalSettings(settings);
}

// The window has no parent, so no Qt parent will delete it; the caller has to hand it to an owner,
// here the window controller.
QWidget *makeDialogWindow(const QString &title, const QSize &size)
{
    // Above the popover whose thumbs opened it.
    auto *window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(title);
    window->setFixedSize(size);
    // Closing only hides the window, so pointers to it stay valid until its owner deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(window);
    return window;
}

} // namespace

// --- scenes ------------------------------------------------------------------------

namespace OCRFeedbackScenes {

// Must run before either dialog is requested from the storyboard. Each factory call builds a new
// controller, form and window, so no typed text or ticks carry over from one dialog to the next.
void registerScenes()
{
    Storyboard &storyboard = Storyboard::registry(QString::fromLatin1(storyboardName));
    storyboard.registerScene(QString::fromLatin1(reportWindowControllerIdentifier), [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<OCRFeedbackReportViewController>());
        controller->setWindow(makeDialogWindow(QStringLiteral("Report an issue"), QSize(420, 380)));
        // Naming the type makes the lambda return a QObject pointer, as the registry's scenes are
        // not tied to one controller class. Ownership passes to the caller.
        return std::unique_ptr<QObject>(controller.release());
    });
    storyboard.registerScene(QString::fromLatin1(helpImproveWindowControllerIdentifier), [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<HelpImproveVantrelViewController>());
        controller->setWindow(makeDialogWindow(QStringLiteral("Help improve Vantrel"), QSize(400, 150)));
        return std::unique_ptr<QObject>(controller.release());
    });
}

} // namespace OCRFeedbackScenes

// --- comment editor ----------------------------------------------------------------

OCRFeedbackCommentView::OCRFeedbackCommentView(QWidget *parent) : QPlainTextEdit(parent)
{
    // The widget's own caret is not drawn; paintEvent draws ours.
    setCursorWidth(0);
}

// The colour is used only while painting, so a repaint is requested to make a change visible at
// once.
void OCRFeedbackCommentView::setInsertionPointColor(const QColor &color)
{
    m_insertionPointColor = color;
    viewport()->update();
}

// Takes position and height from Qt's cursor rectangle but fixes the width at one pixel, because
// the widget's own cursor width is set to 0.
QRect OCRFeedbackCommentView::insertionPointRect() const
{
    const QRect rect = cursorRect();
    return QRect(rect.left(), rect.top(), 1, rect.height());
}

// Describes the pending edit as a replacement of the current selection. With "cde" selected in
// "abcdef" the filter gets position 2 and length 3; without a selection the length is 0 and the
// edit is a pure insertion. The start is never after the end, whichever way the user dragged.
bool OCRFeedbackCommentView::allows(const QString &replacement) const
{
    if (!editFilter)
        return true;
    const QTextCursor cursor = textCursor();
    return editFilter(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), replacement);
}

// Works out which text the key would insert and asks the filter first. Shortcuts such as paste go
// straight to the base class and are checked in insertFromMimeData instead.
void OCRFeedbackCommentView::keyPressEvent(QKeyEvent *event)
{
    // Keys that insert text: printable text without a command modifier,
    // and Return (a line break).
    QString inserted;
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Return needs its own case: its event text is a control character, which the isPrint test
    // below would ignore. The same test lets Backspace and Delete through unchecked, so a full
    // comment can still be shortened.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        inserted = QStringLiteral("\n");
    else if (!command && !event->text().isEmpty() && event->text().at(0).isPrint())
        inserted = event->text();
    if (!inserted.isEmpty() && !isReadOnly() && !allows(inserted)) {
        // The refused key is marked as handled so that it does not travel on to the parent widget.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void OCRFeedbackCommentView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is measured. The preedit text is not yet part of the document and may
    // still change or be cancelled.
    if (!event->commitString().isEmpty() && !isReadOnly() && !allows(event->commitString())) {
        // The composition goes on; only the refused text is dropped.
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&kept);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// Pasted and dropped content both arrive here. Text that would exceed the limit is refused as a
// whole, not cut to fit.
void OCRFeedbackCommentView::insertFromMimeData(const QMimeData *source)
{
    if (source && !isReadOnly() && !allows(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

// The base class paints first, so the caret lies on top of the text. It is drawn only while the
// editor has focus and can be edited.
void OCRFeedbackCommentView::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (!hasFocus() || isReadOnly())
        return;
    // A scroll area's paint event belongs to its viewport, so the painter must be opened on the
    // viewport and not on the widget itself.
    QPainter painter(viewport());
    painter.fillRect(insertionPointRect(), m_insertionPointColor);
}

// Whether the caret is drawn depends on focus, so gaining or losing it needs a repaint.
void OCRFeedbackCommentView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void OCRFeedbackCommentView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

// --- report form -------------------------------------------------------------------

OCRFeedbackReportViewController::OCRFeedbackReportViewController(QObject *parent) : ViewController(parent) {}

OCRFeedbackReportViewController::~OCRFeedbackReportViewController()
{
    AppLogger::log(QStringLiteral("deinit report feedback controller"), AppLogger::LIFECYCLE);
}

// The widgets become children of the returned view and are deleted with it. The fields are
// QPointers that then turn null, which is why the other methods test them before use.
QWidget *OCRFeedbackReportViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("OCRFeedbackReportView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);

    auto *categoriesHead = new QHBoxLayout;
    categoriesHeadLabel = new QLabel(QStringLiteral("What was wrong with the result?"), view);
    categoriesHeadLabelOptional = new QLabel(QStringLiteral("(optional)"), view);
    categoriesHead->addWidget(categoriesHeadLabel);
    categoriesHead->addWidget(categoriesHeadLabelOptional);
    categoriesHead->addStretch();
    layout->addLayout(categoriesHead);

    recognitionCategoryCheckbox = new QCheckBox(QStringLiteral("Recognition"), view);
    formattingCategoryCheckbox = new QCheckBox(QStringLiteral("Formatting"), view);
    otherCategoryCheckbox = new QCheckBox(QStringLiteral("Other"), view);
    recognitionCategoryCheckbox->setObjectName(QStringLiteral("recognitionCategoryCheckbox"));
    formattingCategoryCheckbox->setObjectName(QStringLiteral("formattingCategoryCheckbox"));
    otherCategoryCheckbox->setObjectName(QStringLiteral("otherCategoryCheckbox"));
    auto *categories = new QHBoxLayout;
    categories->addWidget(recognitionCategoryCheckbox);
    categories->addWidget(formattingCategoryCheckbox);
    categories->addWidget(otherCategoryCheckbox);
    categories->addStretch();
    layout->addLayout(categories);
    layout->addSpacing(6);

    auto *textHead = new QHBoxLayout;
    textHeadLabel = new QLabel(QStringLiteral("Tell us more"), view);
    textHeadLabelOptional = new QLabel(QStringLiteral("(optional)"), view);
    textHead->addWidget(textHeadLabel);
    textHead->addWidget(textHeadLabelOptional);
    textHead->addStretch();
    layout->addLayout(textHead);

    auto *comment = new OCRFeedbackCommentView(view);
    // The filter is stored in the editor it captures, so the raw pointer cannot outlive its
    // target. The text is read at each call, so the check sees the current comment.
    comment->editFilter = [comment](qsizetype position, qsizetype length, const QString &replacement) {
        return acceptsEdit(comment->toPlainText(), position, length, replacement);
    };
    textView = comment;
    textView->setObjectName(QStringLiteral("commentTextView"));
    // Tab moves to the next control instead of inserting a tab character, which keeps the form
    // usable from the keyboard.
    textView->setTabChangesFocus(true);
    textHeadLabel->setBuddy(textView); // the comment's name for screen readers
    scrollView = textView;
    // Parented to the viewport and in no layout, so the hint floats over the empty text area;
    // clicks on it must reach the editor below.
    placeholderLabel = new QLabel(QStringLiteral("Describe what should have been recognised…"), textView->viewport());
    placeholderLabel->setObjectName(QStringLiteral("placeholderLabel"));
    placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderLabel->move(4, 2);
    layout->addWidget(textView, 1);

    dontShowCheckbox = new QCheckBox(QStringLiteral("Don't show this again"), view);
    dontShowCheckbox->setObjectName(QStringLiteral("dontShowCheckbox"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), view);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    sendButton = new QPushButton(QStringLiteral("Send"), view);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(dontShowCheckbox);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(sendButton);
    layout->addLayout(buttons);

    connect(sendButton, &QPushButton::clicked, this, [this] { sendReport(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelReport(); });
    // clicked is emitted for user actions but not for setChecked, so resetting the form does not
    // overwrite the stored choice.
    connect(dontShowCheckbox, &QCheckBox::clicked, this, [this] { applyShowAgainChoice(); });
    connect(textView, &QPlainTextEdit::textChanged, this, [this] { commentDidChange(); });
    return view;
}

void OCRFeedbackReportViewController::viewDidLoad()
{
    setUpTextView();
    setUpFonts();
}

void OCRFeedbackReportViewController::setUpTextView()
{
    if (!textView)
        return;
    textView->setFont(plexFont(Face::regular, 14));
    // Removes Qt's default inset, so the text starts at the edge of the viewport.
    textView->document()->setDocumentMargin(0);
    textView->setFrameShape(QFrame::NoFrame);
    QPalette palette = textView->palette();
    palette.setColor(QPalette::Text, QColor(70, 70, 71));
    palette.setColor(QPalette::Base, Qt::white);
    textView->setPalette(palette);
    // The field has the general editor type; the caret colour exists only on the form's own editor
    // class.
    if (auto *comment = qobject_cast<OCRFeedbackCommentView *>(textView.data()))
        comment->setInsertionPointColor(QColor(0, 147, 255));
    if (placeholderLabel) {
        QPalette placeholder = placeholderLabel->palette();
        // The same grey as the typed text, at 110 of 255 alpha (about 43 percent), so the hint
        // looks fainter than real input.
        placeholder.setColor(QPalette::WindowText, QColor(70, 70, 71, 110));
        placeholderLabel->setPalette(placeholder);
    }
}

void OCRFeedbackReportViewController::setUpFonts()
{
    setDialogFonts({categoriesHeadLabel, textHeadLabel}, plexFont(Face::bold, 13));
    setDialogFonts({categoriesHeadLabelOptional, textHeadLabelOptional}, plexFont(Face::regular, 11));
    setDialogFonts({recognitionCategoryCheckbox, formattingCategoryCheckbox, otherCategoryCheckbox, dontShowCheckbox,
              sendButton, cancelButton},
             plexFont(Face::regular, 13));
    setDialogFonts({placeholderLabel}, plexFont(Face::regular, 14));
    // No layout manages the placeholder, so it must be resized by hand after the font change or
    // its text could be clipped.
    if (placeholderLabel)
        placeholderLabel->adjustSize();
}

// Runs before the form is shown, so the user starts with an empty comment and no ticks.
void OCRFeedbackReportViewController::viewWillAppear()
{
    resetForm();
}

void OCRFeedbackReportViewController::viewDidAppear()
{
    if (scrollView)
        scrollView->setFocus(Qt::OtherFocusReason);
}

// Clearing the editor also drops its undo history, so text from before the reset cannot be undone
// back into the form. The change signal leads to commentDidChange, which updates the accepted
// comment as well.
void OCRFeedbackReportViewController::resetForm()
{
    if (textView)
        textView->clear();
    for (QCheckBox *box : {recognitionCategoryCheckbox.data(), formattingCategoryCheckbox.data(),
                           otherCategoryCheckbox.data(), dontShowCheckbox.data()})
        if (box)
            box->setChecked(false);
    updatePlaceholder();
}

// Counts the steps from one grapheme boundary to the next. An "e" followed by a combining accent
// and then "a" is three UTF-16 units, but the boundaries lie at 2 and 3, so the result is 2. Empty
// text gives 0.
int OCRFeedbackReportViewController::perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool OCRFeedbackReportViewController::acceptsEdit(const QString &comment, qsizetype position, qsizetype length,
                                                  const std::optional<QString> &replacement, int limit)
{
    // Missing replacement text is refused, whereas an empty string is a valid deletion. The range
    // test guarantees that the replacement below stays within the comment.
    if (!replacement || position < 0 || length < 0 || position + length > comment.size())
        return false;
    // The edit is tried on a copy and the whole result is counted, because lengths do not simply
    // add up: a combining accent after a letter adds no character. With 1000 plain letters,
    // replacing 5 by 5 gives 1000 and passes; replacing 5 by 6 gives 1001 and is refused.
    QString edited = comment;
    edited.replace(position, length, *replacement);
    return perceivedLength(edited) <= limit;
}

void OCRFeedbackReportViewController::commentDidChange()
{
    // The undo and the insertion below change the text and so call this method again. The flag
    // makes those nested calls return early, before they can record a half-restored text as
    // accepted.
    if (m_restoring || !textView)
        return;
    const QString text = textView->toPlainText();
    if (perceivedLength(text) > maxCharactersCount) {
        // An edit that did not pass the editor's filter (one made in code):
        // it is taken back as a whole, through the undo history so that the
        // earlier steps stay undoable, with the caret where the edit began.
        const int caret = textView->textCursor().position();
        m_restoring = true;
        QTextDocument *document = textView->document();
        // Undo leaves the refused text on the redo stack, so that stack is cleared; otherwise a
        // redo would bring the text back.
        if (document->isUndoAvailable()) {
            document->undo();
            document->clearUndoRedoStacks(QTextDocument::RedoStack);
        }
        if (textView->toPlainText() != m_acceptedComment) {
            // The step taken back held more than the refused edit (typing
            // merged into one step): what was accepted is put back as a step
            // of its own.
            QTextCursor all(document);
            // Inserting over a full selection replaces the whole document in one undoable step,
            // where setPlainText would have erased the history.
            all.select(QTextCursor::Document);
            all.insertText(m_acceptedComment);
        }
        // The offset was read before the text was restored and may now lie past the end. An offset
        // of 1200 in an accepted comment of 1000 units becomes 1000.
        QTextCursor cursor = textView->textCursor();
        cursor.setPosition(std::min(caret, int(m_acceptedComment.size())));
        textView->setTextCursor(cursor);
        m_restoring = false;
    } else {
        // Remembers the last text within the limit, which is what a later refused change is
        // restored to.
        m_acceptedComment = text;
    }
    updatePlaceholder();
}

void OCRFeedbackReportViewController::updatePlaceholder()
{
    if (placeholderLabel && textView)
        placeholderLabel->setHidden(!textView->toPlainText().isEmpty());
}

// Builds a new verdict from the form: item id and rating come from the verdict passed in, the
// mistake kinds from the ticks. None of the ticks is required, and a missing checkbox counts as
// not ticked.
void OCRFeedbackReportViewController::sendReport()
{
    if (!trov || !feedback)
        return;
    const OCRFeedback::MistakeCategory category{
        recognitionCategoryCheckbox && recognitionCategoryCheckbox->isChecked(),
        formattingCategoryCheckbox && formattingCategoryCheckbox->isChecked(),
        otherCategoryCheckbox && otherCategoryCheckbox->isChecked(),
    };
    const QString typed = textView ? textView->toPlainText() : QString();
    // An empty editor keeps the comment the verdict already carried, so clearing the field does
    // not erase it. Text of blanks alone counts as typed.
    const std::optional<QString> comment = typed.isEmpty() ? feedback->comment : std::optional<QString>(typed);
    // Locking keeps the receiver alive for the length of the call; if it is already gone, the
    // report is dropped.
    if (const auto target = delegate.lock())
        target->ocrFeedbackReportDidSend(OCRFeedback{feedback->trovID, feedback->ocrFeedback, category, comment, true},
                                         *trov);
}

// Hands back the verdict as it was received; ticks and typed text are discarded.
void OCRFeedbackReportViewController::cancelReport()
{
    if (!trov || !feedback)
        return;
    if (const auto target = delegate.lock())
        target->ocrFeedbackReportDidCancel(*feedback, *trov);
}

// The box is worded negatively and the setting positively, so a tick stores false. It is saved on
// the click itself, so the choice holds even if the report is then cancelled.
void OCRFeedbackReportViewController::applyShowAgainChoice()
{
    storeShowAgainChoice(&UserSession::LocalSettings::isShowOCRFeedbackReport,
                         !(dontShowCheckbox && dontShowCheckbox->isChecked()));
}

// --- help-improve dialog -----------------------------------------------------------

HelpImproveVantrelViewController::HelpImproveVantrelViewController(QObject *parent) : ViewController(parent) {}

HelpImproveVantrelViewController::~HelpImproveVantrelViewController()
{
    AppLogger::log(QStringLiteral("deinit help improve feedback controller"), AppLogger::LIFECYCLE);
}

QWidget *HelpImproveVantrelViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("HelpImproveVantrelView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);

    label1 = wrappingLabel(QStringLiteral("Thank you for your feedback!"), view);
    label2 = wrappingLabel(QStringLiteral("Would you like to help improve Vantrel by letting us use the items you "
                                          "rate to train our recognition?"),
                           view);
    layout->addWidget(label1);
    layout->addWidget(label2);
    layout->addStretch();

    dontShowCheckbox = new QCheckBox(QStringLiteral("Don't show this again"), view);
    dontShowCheckbox->setObjectName(QStringLiteral("dontShowCheckbox"));
    // The spinner starts hidden, and its reserved space keeps the buttons from moving when agree
    // shows it.
    networkActivitySpinner = new ProgressIndicator(view);
    networkActivitySpinner->setStyle(ProgressIndicator::Style::spinning);
    networkActivitySpinner->setControlSize(ProgressIndicator::ControlSize::small);
    // Shown only while the request runs; the space stays reserved.
    QSizePolicy keepSpace = networkActivitySpinner->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    networkActivitySpinner->setSizePolicy(keepSpace);
    networkActivitySpinner->hide();
    noButton = new QPushButton(QStringLiteral("No"), view);
    noButton->setObjectName(QStringLiteral("noButton"));
    yesButton = new QPushButton(QStringLiteral("Yes"), view);
    yesButton->setObjectName(QStringLiteral("yesButton"));
    yesButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(dontShowCheckbox);
    buttons->addStretch();
    buttons->addWidget(networkActivitySpinner);
    buttons->addWidget(noButton);
    buttons->addWidget(yesButton);
    layout->addLayout(buttons);

    connect(yesButton, &QPushButton::clicked, this, [this] { agree(); });
    connect(noButton, &QPushButton::clicked, this, [this] { disagree(); });
    connect(dontShowCheckbox, &QCheckBox::clicked, this, [this] { applyShowAgainChoice(); });
    return view;
}

void HelpImproveVantrelViewController::viewDidLoad()
{
    setUpFonts();
}

void HelpImproveVantrelViewController::setUpFonts()
{
    setDialogFonts({label1, label2, dontShowCheckbox, yesButton, noButton}, plexFont(Face::regular, 13));
}

// Sends the consent to the account first and tells the delegate only once that has succeeded.
// Without a session, item or verdict no request is made.
void HelpImproveVantrelViewController::agree()
{
    const auto session = UserSession::current();
    if (!session || !trov || !feedback)
        return;
    if (networkActivitySpinner) {
        networkActivitySpinner->show();
        networkActivitySpinner->startAnimation();
    }
    // The dialog can be destroyed before the reply arrives, so the callback holds a guarded
    // pointer and does nothing once it is null.
    const QPointer<HelpImproveVantrelViewController> weakSelf(this);
    // Verdict and item are copied into the callback, so the reply speaks of what was asked even if
    // the fields have changed or the dialog has gone by then.
    session->updateRemoteSettings(true, [weakSelf, answer = *feedback, item = *trov](
                                            std::optional<bool>, const std::optional<SessionError> &error) {
        if (!weakSelf)
            return;
        if (weakSelf->networkActivitySpinner) {
            weakSelf->networkActivitySpinner->stopAnimation();
            weakSelf->networkActivitySpinner->hide();
        }
        // On failure the delegate hears nothing and the dialog is left as it is, so the user can
        // try Yes again or choose No.
        if (error) {
            weakSelf->showError(error);
            return;
        }
        if (const auto target = weakSelf->delegate.lock())
            target->helpImprovePromptDidAgree(answer, item);
    });
}

// Unlike agree, this needs no session and sends no request; the answer goes to the delegate at
// once.
void HelpImproveVantrelViewController::disagree()
{
    if (!trov || !feedback)
        return;
    if (const auto target = delegate.lock())
        target->helpImprovePromptDidDisagree(*feedback, *trov);
}

// A tick stores false in the prompt's own flag, independently of the report form's flag and of the
// answer given.
void HelpImproveVantrelViewController::applyShowAgainChoice()
{
    storeShowAgainChoice(&UserSession::LocalSettings::isShowHelpImproveDialog,
                         !(dontShowCheckbox && dontShowCheckbox->isChecked()));
}

QString HelpImproveVantrelViewController::errorText(const std::optional<SessionError> &error)
{
    if (!error)
        return {};
    // Transport errors share one fixed hint; the other kinds of session error supply their own
    // description.
    if (std::holds_alternative<NetworkError>(*error))
        return QStringLiteral("Check internet connection");
    return localizedDescription(*error);
}

void HelpImproveVantrelViewController::showError(const std::optional<SessionError> &error)
{
    // A reply may arrive after the dialog was closed. With no view, or a window that is not
    // visible, the error is dropped and no alert appears on its own.
    if (!isViewLoaded())
        return;
    QWidget *window = view()->window();
    if (!window || !window->isVisible())
        return;
    auto *alert = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error with OCR Feedback"),
                                  QStringLiteral("Error with OCR Feedback"), QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("ocrFeedbackErrorAlert"));
    alert->setInformativeText(errorText(error));
    // The alert lives on the heap and deletes itself when dismissed, because open() returns at
    // once instead of waiting. Window modality blocks only the dialog it belongs to, not the rest
    // of the application.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

} // namespace vtt
