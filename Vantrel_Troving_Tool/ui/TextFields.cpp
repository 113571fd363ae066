/*
 * Text inputs that report editing to a delegate they do not own. User edits arrive through
 * QLineEdit::textEdited, while Return and a plain Backspace are offered to the delegate first and
 * reach QLineEdit only if it declines. Focus-in reports the beginning of editing in the subclasses
 * that override it, focus-out the end. The multi-line view stands apart: it has no delegate and
 * only adds a placeholder.
 */
#include "ui/TextFields.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

#include "foundation/AppLogger.h"

namespace vtt {

void collapseSelection(QLineEdit *field)
{
    if (!field->hasSelectedText())
        return;
    // Read before deselect() drops it. Selecting "bcd" in "abcdef" gives 3, so the cursor lands
    // after "c", wherever the selection began.
    const int length = int(field->selectedText().size());
    field->deselect();
    field->setCursorPosition(length);
}

TextField::TextField(QWidget *parent) : QLineEdit(parent)
{
    // textEdited, unlike textChanged, is not emitted for setText().
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_delegate)
            m_delegate->controlTextDidChange(this);
    });
}

void TextField::notifyBeginEditing()
{
    if (m_delegate)
        m_delegate->controlTextDidBeginEditing(this);
}

void TextField::notifyEndEditing()
{
    if (m_delegate)
        m_delegate->controlTextDidEndEditing(this);
}

void TextField::keyPressEvent(QKeyEvent *event)
{
    std::optional<TextCommand> command;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        command = TextCommand::insertNewline;
    else if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier)
        command = TextCommand::deleteBackward;
    if (command && m_delegate && m_delegate->doCommand(this, *command)) {
        event->accept();
        return;
    }
    // The whole text selected, the base's Backspace removes all of it as one user edit.
    if (command == TextCommand::deleteBackward && backspaceEmptiesField())
        selectAll();
    QLineEdit::keyPressEvent(event);
    if (command == TextCommand::insertNewline)
        event->accept(); // a field never passes Return on to its window
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    // The base goes first, so QLineEdit has finished its own focus handling when the delegate
    // hears of the end.
    QLineEdit::focusOutEvent(event);
    if (reportsEndOfEditingOnFocusOut())
        notifyEndEditing();
}

void FocusingTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    notifyBeginEditing();
}

FocusingSecureTextField::FocusingSecureTextField(QWidget *parent) : FocusingTextField(parent)
{
    setEchoMode(QLineEdit::Password);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void InputReactableTextField::deleteBackward()
{
    // clear() is a change made in code, so the delegate gets no controlTextDidChange() from it.
    clear();
    AppLogger::log(QStringLiteral("delete backward"), AppLogger::ACCOUNT);
}

void InputReactableTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    notifyBeginEditing();
}

void InputReactableTextField::focusOutEvent(QFocusEvent *event)
{
    TextField::focusOutEvent(event);
}

PlaceholderTextView::PlaceholderTextView(QWidget *parent) : QPlainTextEdit(parent) {}

void PlaceholderTextView::setPlaceholderAttributedString(const std::optional<AttributedText> &placeholder)
{
    m_placeholder = placeholder;
    viewport()->update();
}

void PlaceholderTextView::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (!m_placeholder || !document()->isEmpty())
        return;
    // A scroll area's contents are painted on its viewport, so the painter opens there and not on
    // the view itself.
    QPainter painter(viewport());
    painter.setPen(m_placeholder->color.isValid() ? m_placeholder->color : palette().color(QPalette::PlaceholderText));
    painter.setFont(m_placeholder->font.value_or(font()));
    // Inset by the document margin, to start about where typed text would.
    const QRect area = viewport()->rect().adjusted(int(document()->documentMargin()), int(document()->documentMargin()),
                                                   -int(document()->documentMargin()), 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder->text);
}

} // namespace vtt
