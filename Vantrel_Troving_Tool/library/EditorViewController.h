#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "ui/LayerView.h"

namespace vtt {

// What the plain text editor reports, each with the whole text at that
// moment. Every method is optional.
class EditorControllerDelegate {
public:
    virtual ~EditorControllerDelegate() = default;
    virtual void textDidChangeTo(const QString &text) { (void)text; }
    virtual void didConfirmWith(const QString &text) { (void)text; }
    virtual void didBeginEditingWith(const QString &text) { (void)text; }
    virtual void didEndEditingWith(const QString &text) { (void)text; }
};

// A monospaced text box with a confirm button that reports every step of
// the editing, and the confirmation, to its delegate. It renders and
// stores nothing; its user decides what the text means.
class EditorViewController final : public ViewController {
    Q_OBJECT
public:
    static inline const QString storyboardName = QStringLiteral("Main");
    static inline const QString sceneIdentifier = QStringLiteral("EditorViewController");

    explicit EditorViewController(QObject *parent = nullptr);
    ~EditorViewController() override;

    // Held weakly when the delegate is a QObject.
    void setDelegate(EditorControllerDelegate *delegate) { m_delegate.set(delegate); }
    EditorControllerDelegate *delegate() const { return m_delegate.get(); }

    // The confirm button's action: didConfirmWith with the text.
    void confirm();

    // --- views (after the view is loaded)
    LayerView *scrollView() const { return m_scrollView; }
    QPlainTextEdit *textView() const { return m_textView; }
    QPushButton *confirmButton() const { return m_confirmButton; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    QString text() const;

    WeakDelegate<EditorControllerDelegate> m_delegate;
    QPointer<LayerView> m_scrollView;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QPushButton> m_confirmButton;
    QPointer<QObject> m_reports;
};

} // namespace vtt
