#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <optional>

namespace vtt {

// A key command a field hands to its delegate before acting on it.
enum class TextCommand {
    insertNewline,  // Return or Enter
    deleteBackward, // Backspace
};

// What a screen hears from its text fields. Every method is optional.
// Text changes are the user's edits only; text set in code reports nothing.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidChange(QLineEdit *field) { (void)field; }
    virtual void controlTextDidBeginEditing(QLineEdit *field) { (void)field; }
    virtual void controlTextDidEndEditing(QLineEdit *field) { (void)field; }
    // True when the delegate handled the command, so the field does not.
    virtual bool doCommand(QLineEdit *field, TextCommand command)
    {
        (void)field, (void)command;
        return false;
    }
};

// Turns a selection of length n into an insertion point at position n (the
// end of the text when all of it was selected), as the screens do when a
// field begins editing.
void collapseSelection(QLineEdit *field);

// The single-line field behind the screens' text controls: reports edits,
// focus changes and key commands to its delegate. The delegate is not owned;
// a screen clears it before it goes away.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    TextFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate *delegate) { m_delegate = delegate; }

    // Reports the editing begin (or end) to the delegate at once.
    void notifyBeginEditing();
    void notifyEndEditing();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Whether focus-out is reported as an editing end.
    virtual bool reportsEndOfEditingOnFocusOut() const { return true; }
    // True when one Backspace that the delegate leaves alone empties the field.
    virtual bool backspaceEmptiesField() const { return false; }
    void focusOutEvent(QFocusEvent *event) override;

private:
    TextFieldDelegate *m_delegate = nullptr;
};

// Tells its delegate the moment it gains keyboard focus, before any typing.
class FocusingTextField : public TextField {
    Q_OBJECT
public:
    using TextField::TextField;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

// A password field that reports focus like FocusingTextField and never
// offers automatic password filling: its content type is always none.
class FocusingSecureTextField : public FocusingTextField {
    Q_OBJECT
public:
    explicit FocusingSecureTextField(QWidget *parent = nullptr);

    QString contentType() const { return QString(); }
    void setContentType(const QString &type) { (void)type; }
};

// A code field that reports gaining and losing focus; deleteBackward()
// empties it whatever it holds. The Backspace key goes to the delegate as a
// command first; unhandled, it too empties the field, however much it holds,
// as one user edit that the delegate hears as a change.
class InputReactableTextField : public TextField {
    Q_OBJECT
public:
    using TextField::TextField;

    void deleteBackward();

protected:
    bool backspaceEmptiesField() const override { return true; }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// A multi-line text view that shows a placeholder while it is empty.
class PlaceholderTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    struct AttributedText {
        QString text;
        QColor color;
        std::optional<QFont> font;
    };

    explicit PlaceholderTextView(QWidget *parent = nullptr);

    const std::optional<AttributedText> &placeholderAttributedString() const { return m_placeholder; }
    void setPlaceholderAttributedString(const std::optional<AttributedText> &placeholder);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<AttributedText> m_placeholder;
};

} // namespace vtt
