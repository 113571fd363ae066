/*
 * Builds and runs a text editor with a live preview: a plain text box, a web view that renders
 * what is typed as LaTeX or Markdown, and a save button. Typing reaches the controller through
 * TextEditingReports, which turns the box's raw signals into begin, change and end callbacks; a
 * change re-renders the preview and then updates the controls. Changes made by code run silenced,
 * so the code that makes them has to refresh the preview itself. loadView creates the widgets,
 * viewDidLoad wires them up and attaches the web view, and methods that may run before that return
 * early when their widgets are missing.
 */
#include "library/TrovTextEditor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "foundation/VantrelLocalization.h"
#include "platform/MainQueue.h"
#include "platform/Storyboard.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

// In milliseconds and shared by all editors; 0 makes setPreviewHeight jump to the new height
// without animating.
int g_previewAnimationDuration = 180;

// Delay of the focus after the editor appeared, in seconds.
constexpr double kFocusDelay = 0.05;

// A text box whose inset above and below the text is a margin of its
// scroll area, painted in the box's own background.
// Tab types a tab in the text (a formula's layout may need one), so
// Ctrl+Tab and Ctrl+Shift+Tab leave it for the window's next and previous
// controls (Save among them), as the desktop's text views do.
class EditorTextView final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;

protected:
    // Takes only Tab and Backtab held with Ctrl; other keys, plain Tab included, go on to the text
    // box.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both forms
        // are tested here and for the direction below. Ctrl+Shift+Tab gives back = true and thus
        // focusNextPrevChild(false), the previous control.
        const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
        if (tab && (event->modifiers() & Qt::ControlModifier)) {
            const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
            // The text view's own override keeps Tab for the text.
            QWidget::focusNextPrevChild(!back);
            // An accepted event stops here; otherwise it could travel on to the parent widgets
            // after the focus has already moved.
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

LayerView *makeSeparator(QWidget *parent)
{
    auto *line = new LayerView(parent);
    line->setFixedHeight(1);
    line->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    return line;
}

} // namespace

// --- TextEditingReports ---------------------------------------------------------

TextEditingReports::TextEditingReports(QPlainTextEdit *textView, std::function<void()> didBegin,
                                       std::function<void()> didChange, std::function<void()> didEnd)
    : QObject(textView), m_textView(textView), m_didBegin(std::move(didBegin)), m_didChange(std::move(didChange)),
      m_didEnd(std::move(didEnd))
{
    // The text view is this object's parent and so owns it. Passing `this` as the context ends the
    // connection when this object is deleted ahead of the view, as the controller's destructor
    // does.
    connect(textView, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    textView->installEventFilter(this);
}

// Runs a change made by code without reporting it as typing. None of the callbacks fire for it, so
// the caller must refresh whatever depends on the text.
void TextEditingReports::programmatic(const std::function<void()> &change)
{
    // A counter rather than a flag, so nested calls stay silent until the outermost one returns:
    // 0, 1, 2, 1, 0.
    ++m_silenced;
    change();
    --m_silenced;
}

// An editing session opens with the first typed change, not with the focus. Clicking into the box
// and leaving it untouched therefore reports neither a begin nor an end. On that first change
// didBegin runs before didChange.
void TextEditingReports::textDidChange()
{
    if (m_silenced > 0)
        return;
    if (!m_editing) {
        m_editing = true;
        if (m_didBegin)
            m_didBegin();
    }
    if (m_didChange)
        m_didChange();
}

bool TextEditingReports::eventFilter(QObject *watched, QEvent *event)
{
    // Losing the focus closes a session only if one is open; the next typed change then opens a
    // new one. The event is only observed, and the text view still handles it.
    if (watched == m_textView && event->type() == QEvent::FocusOut && m_editing) {
        m_editing = false;
        if (m_didEnd)
            m_didEnd();
    }
    return QObject::eventFilter(watched, event);
}

QPlainTextEdit *makeEditorTextView(QWidget *parent, const QColor &textColor, int verticalInset)
{
    auto *textView = new EditorTextView(parent);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setFrameShape(QFrame::NoFrame);
    textView->setFont(namedFont(QStringLiteral("Inconsolata-Regular"), 16));
    // With no document margin the text starts exactly at the viewport's corner, where the
    // placeholder label is placed too.
    textView->document()->setDocumentMargin(0);
    // This setter is protected in QAbstractScrollArea and made public by EditorTextView, so the
    // local variable has to keep that type. An inset of 8 leaves 8 pixels above and 8 below the
    // text.
    textView->setViewportMargins(0, verticalInset, 0, verticalInset);
    textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: none; }"));
    QPalette palette = textView->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, textColor);
    textView->setPalette(palette);
    textView->setTabChangesFocus(false);
    return textView;
}

// --- TrovTextEditorController -------------------------------------------------------

TrovTextEditorController::TrovTextEditorController(double initialPreviewHeight, QObject *parent)
    : ViewController(parent), m_previewHeight(initialPreviewHeight)
{
}

TrovTextEditorController::~TrovTextEditorController()
{
    // The text box goes with the view after this object: it must not report
    // its last focus change to a controller that is half gone.
    delete m_reports.data();
    // The observation outlives this object unless it is removed here.
    if (m_languageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
    if (m_previewAnimation)
        m_previewAnimation->stop();
}

// Negative values count as 0, so -5 turns the animation off.
void TrovTextEditorController::setPreviewAnimationDuration(int milliseconds)
{
    g_previewAnimationDuration = std::max(0, milliseconds);
}

QAbstractScrollArea *TrovTextEditorController::editorScrollView() const
{
    return m_textView;
}

QWidget *TrovTextEditorController::loadView()
{
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);

    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The editor is the only row of the column with a stretch factor, so it takes up the height
    // the preview gives back and shrinks when the preview grows.
    m_editorContainer = new LayerView(root);
    m_editorContainer->setObjectName(QStringLiteral("editorContainer"));
    auto *editorLayout = new QVBoxLayout(m_editorContainer);
    editorLayout->setContentsMargins(16, 14, 16, 14);
    m_editorBoundsContainer = new LayerView(m_editorContainer);
    m_editorBoundsContainer->setObjectName(QStringLiteral("editorBoundsContainer"));
    auto *boundsLayout = new QVBoxLayout(m_editorBoundsContainer);
    boundsLayout->setContentsMargins(12, 4, 12, 4);
    m_textView = makeEditorTextView(m_editorBoundsContainer, QColor(70, 70, 71), 8);
    m_textView->setMinimumHeight(90);
    boundsLayout->addWidget(m_textView);
    editorLayout->addWidget(m_editorBoundsContainer);
    column->addWidget(m_editorContainer, 1);

    // A child of the viewport rather than of the box, so it lies inside the vertical inset, right
    // over the first line of text. Clicks pass through it and still place the cursor.
    m_placeholderLabel = new QLabel(m_textView->viewport());
    m_placeholderLabel->setObjectName(QStringLiteral("placeholderLabel"));
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The placeholder is lighter than the text it stands for.
    m_placeholderLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(160, 160, 166); background: transparent; }"));
    m_placeholderLabel->move(0, 0);

    m_separators.first = makeSeparator(root);
    column->addWidget(m_separators.first);

    auto *previewBounds = new QWidget(root);
    previewBounds->setObjectName(QStringLiteral("previewBoundsContainer"));
    auto *previewBoundsLayout = new QVBoxLayout(previewBounds);
    previewBoundsLayout->setContentsMargins(16, 6, 16, 6);
    m_previewContainer = new QWidget(previewBounds);
    m_previewContainer->setObjectName(QStringLiteral("previewContainer"));
    // A height given to setPreviewHeight before the view was loaded takes effect here.
    m_previewContainer->setFixedHeight(static_cast<int>(m_previewHeight));
    // setupWebController adds the web page to this layout, so it must exist before viewDidLoad
    // runs.
    auto *pin = new QVBoxLayout(m_previewContainer);
    pin->setContentsMargins(0, 0, 0, 0);
    previewBoundsLayout->addWidget(m_previewContainer);
    column->addWidget(previewBounds);

    m_separators.second = makeSeparator(root);
    column->addWidget(m_separators.second);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 10, 16, 12);
    buttons->addStretch(1);
    m_saveButton = new RoundedColoredButton(root);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setFixedSize(96, 32);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
    return root;
}

void TrovTextEditorController::viewDidLoad()
{
    // setupUI
    m_editorContainer->setBackgroundColor(editorBackgroundColor);
    m_editorBoundsContainer->setBorderWidth(1.0);
    m_editorBoundsContainer->setCornerRadius(10.0);
    m_editorBoundsContainer->setBackgroundColor(Qt::white);
    m_placeholderLabel->setFont(namedFont(QStringLiteral("Inconsolata-Regular"), 16));
    // Begin and end only update the controls; a change also renders the preview, through
    // refreshPreview.
    m_reports = new TextEditingReports(
        m_textView, [this] { updateControls(); }, [this] { refreshPreview(); }, [this] { updateControls(); });
    // setupSaveButton
    m_saveButton->bgColor = saveButtonColor;
    m_saveButton->setText(QStringLiteral("Save"));
    m_saveButton->applyAppearance();
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    applyLooks();
    setupWebController();
    localize();
    // The notification is delivered through the main queue and may arrive after the controller is
    // gone, hence the guarded pointer.
    const QPointer<TrovTextEditorController> self(this);
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue);
    // Sets the starting state: with an empty box, saving is disabled and the placeholder shows.
    applyEmptinessRule();
}

// Prefers the controller described in the storyboard and falls back to a plain one when the
// storyboard or its entry can't be had, so m_webController is set either way.
void TrovTextEditorController::setupWebController()
{
    std::unique_ptr<WebViewController> controller;
    if (Storyboard *board = Storyboard::named(QStringLiteral("ResultSupport")))
        controller = board->instantiateAs<WebViewController>(QStringLiteral("WebViewController"));
    if (!controller)
        controller = std::make_unique<WebViewController>();
    m_webController = std::move(controller);
    QWidget *page = m_webController->view();
    page->setParent(m_previewContainer);
    m_previewContainer->layout()->addWidget(page);
    m_webController->setDelegate(this);
}

void TrovTextEditorController::viewWillAppear()
{
    // Renders again whenever the view is about to appear.
    refreshPreview();
}

void TrovTextEditorController::viewDidAppear()
{
    // The editor may be closed during the 0.05 second wait, so both it and its text box are
    // checked before the focus is set.
    const QPointer<TrovTextEditorController> self(this);
    MainQueue::asyncAfter(kFocusDelay, [self] {
        if (self && self->m_textView)
            self->m_textView->setFocus(Qt::OtherFocusReason);
    });
}

QString TrovTextEditorController::placeholderDefault(WebRenderingMode mode)
{
    return mode == WebRenderingMode::latex ? QStringLiteral("Start typing LaTeX\u2026")
                                           : QStringLiteral("Start typing Markdown\u2026");
}

void TrovTextEditorController::setPlaceholderText()
{
    if (!m_placeholderLabel)
        return;
    m_placeholderLabel->setText(ApplicationController::localization().localized(
        QStringLiteral("placehoder_value"), placeholderDefault(m_renderingMode)));
    // The label is in no layout, so it must be resized by hand or a longer translation would be
    // cut off.
    m_placeholderLabel->adjustSize();
    // The text box is named by its placeholder for screen readers.
    if (m_textView)
        m_textView->setAccessibleName(m_placeholderLabel->text());
}

void TrovTextEditorController::localize()
{
    if (!isViewLoaded())
        return;
    m_saveButton->setText(ApplicationController::localization().localized(QStringLiteral("save"), QStringLiteral("Save")));
    m_saveButton->applyAppearance();
    setPlaceholderText();
}

// May be called before the view is loaded: the mode is stored, and the placeholder and the render
// wait for the widgets.
void TrovTextEditorController::setRenderingMode(WebRenderingMode mode)
{
    m_renderingMode = mode;
    applyRenderingMode();
}

void TrovTextEditorController::applyRenderingMode()
{
    setPlaceholderText();
    render();
}

QString TrovTextEditorController::text() const
{
    return m_textView ? m_textView->toPlainText() : QString();
}

void TrovTextEditorController::render()
{
    if (!m_webController || !m_textView)
        return;
    // Formulas are centred, while Markdown is set from the left.
    const bool latex = m_renderingMode == WebRenderingMode::latex;
    m_webController->render(text(), previewFontSize(), m_renderingMode, latex ? WebAlignment::center : WebAlignment::left,
                            false);
}

void TrovTextEditorController::refreshPreview()
{
    render();
    updateControls();
}

void TrovTextEditorController::applyEmptinessRule()
{
    if (!m_saveButton || !m_placeholderLabel)
        return;
    // Without copying the text out (a 5 MB text took milliseconds a change).
    const bool hasText = !m_textView->document()->isEmpty();
    m_saveButton->setEnabled(hasText);
    m_placeholderLabel->setVisible(!hasText);
}

void TrovTextEditorController::clearEditor()
{
    if (!m_textView)
        return;
    // Silenced, so clearing doesn't open an editing session; refreshPreview below does the work
    // the change callback would have done.
    m_reports->programmatic([this] { m_textView->setPlainText(QString()); });
    // With the undo history gone, the cleared text can't be brought back, unlike after
    // clearEditorUndoably.
    m_textView->document()->clearUndoRedoStacks();
    refreshPreview();
}

void TrovTextEditorController::clearEditorUndoably()
{
    if (!m_textView || text().isEmpty())
        return;
    replaceText(QString());
    refreshPreview();
}

// Edits through a cursor instead of setPlainText, which would drop the undo history. The edit
// block joins the removal and the insertion into one undo step. The preview is left to the caller.
void TrovTextEditorController::replaceText(const QString &newText)
{
    m_reports->programmatic([this, &newText] {
        QTextCursor cursor(m_textView->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(newText);
        cursor.endEditBlock();
    });
}

// Empty text gives nothing to save. LaTeX loses its outer white space, so " x^2 " is saved as
// "x^2"; other text is kept exactly as typed, since leading spaces can matter in Markdown.
std::optional<TrovContent> TrovTextEditorController::contentToSave(const QString &typed, WebRenderingMode mode)
{
    if (typed.isEmpty())
        return std::nullopt;
    TrovContent content;
    if (mode == WebRenderingMode::latex)
        content.latex = typed.trimmed();
    else
        content.text = typed;
    return content;
}

void TrovTextEditorController::createTrov(const TrovContent &content)
{
    Result<Trov, TrovResponseError> made = Trov::initFromContent(content);
    // On failure the typed text stays in the editor and the delegate isn't told.
    if (!made.isSuccess())
        return;
    if (TrovEditorViewControllerDelegate *d = m_delegate.get())
        d->didCreate(made.value());
    clearEditor();
}

void TrovTextEditorController::setPreviewHeight(double height, bool animated)
{
    // Stored even without a view, since loadView reads it to size the preview.
    m_previewHeight = height;
    if (!m_previewContainer)
        return;
    // A running animation would go on overwriting the height set below.
    if (m_previewAnimation)
        m_previewAnimation->stop();
    // Rounded to whole pixels and never negative: 120.6 gives 121 and -3 gives 0.
    const int target = std::max(0, static_cast<int>(std::lround(height)));
    if (!animated || g_previewAnimationDuration == 0 || !m_previewContainer->isVisible()) {
        m_previewContainer->setFixedHeight(target);
        return;
    }
    // Created once and reused, so valueChanged is connected a single time.
    if (!m_previewAnimation) {
        m_previewAnimation = new QVariantAnimation(this);
        connect(m_previewAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (m_previewContainer)
                m_previewContainer->setFixedHeight(value.toInt());
        });
    }
    m_previewAnimation->setDuration(g_previewAnimationDuration);
    // Starts from the height on screen, so a change made in the middle of an animation continues
    // from there without a jump.
    m_previewAnimation->setStartValue(m_previewContainer->height());
    m_previewAnimation->setEndValue(target);
    m_previewAnimation->start();
}

} // namespace vtt
