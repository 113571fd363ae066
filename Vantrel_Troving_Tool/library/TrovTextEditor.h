#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QPlainTextEdit>

#include "contracts/NavigationScreens.h"
#include "foundation/Trov.h"
#include "foundation/WebViewTypes.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "rendering/WebViewController.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

class QVariantAnimation;

namespace vtt {

// Turns what happens to a text box into the three reports an editor acts
// on: editing began (the first change after the box took the focus), the
// text changed (every change made by the user, undo and redo included), and
// editing ended (the box lost the focus after editing). Changes the owner
// makes itself inside `programmatic` are not reported.
class TextEditingReports final : public QObject {
    Q_OBJECT
public:
    TextEditingReports(QPlainTextEdit *textView, std::function<void()> didBegin, std::function<void()> didChange,
                       std::function<void()> didEnd);

    // Runs `change` without reporting the text changes it makes.
    void programmatic(const std::function<void()> &change);
    bool isEditing() const { return m_editing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textDidChange();

    QPointer<QPlainTextEdit> m_textView;
    std::function<void()> m_didBegin;
    std::function<void()> m_didChange;
    std::function<void()> m_didEnd;
    bool m_editing = false;
    int m_silenced = 0;
};

// The text box of the typed-item editors ("Inconsolata-Regular" 16 pt,
// white, an inset of 8 points at the top and bottom) with its placeholder.
QPlainTextEdit *makeEditorTextView(QWidget *parent, const QColor &textColor, int verticalInset);

// What the item creator and the item editor share: a bordered text box with
// a placeholder over an empty text, a live preview in an embedded web view
// under it (one render request per change; the page answers
// asynchronously, so typing never waits for it), and a Save button.
// Saving turns the typed text into content by mode: LaTeX trimmed of white
// space at both ends, Markdown as typed. Main thread only.
class TrovTextEditorController : public ViewController, public WebViewControllerDelegate {
    Q_OBJECT
public:
    ~TrovTextEditorController() override;

    const QColor editorBackgroundColor = QColor::fromRgbF(125 / 255.0, 130 / 255.0, 156 / 255.0, 0.05);
    static inline const QColor saveButtonColor = QColor(0, 147, 255);

    WebRenderingMode renderingMode() const { return m_renderingMode; }
    // Every assignment runs applyRenderingMode; the text stays.
    void setRenderingMode(WebRenderingMode mode);
    // The placeholder for the mode, then the current text rendered in it.
    void applyRenderingMode();
    // Empty text, no undo or redo, the empty text rendered.
    void clearEditor();
    // Empty text as one edit that Undo takes back, the empty text rendered.
    void clearEditorUndoably();
    void localize();
    // The text to the preview, then the controls.
    void refreshPreview();
    virtual void updateControls() = 0;
    // The Save button's action.
    virtual void save() = 0;

    // What a save of `text` in `mode` gives; none for an empty text.
    static std::optional<TrovContent> contentToSave(const QString &text, WebRenderingMode mode);
    // The placeholder's English text for the mode.
    static QString placeholderDefault(WebRenderingMode mode);

    QString text() const;
    // The height given to the preview area (animations run towards it).
    double previewHeight() const { return m_previewHeight; }

    // --- views (after the view is loaded)
    LayerView *editorContainer() const { return m_editorContainer; }
    LayerView *editorBoundsContainer() const { return m_editorBoundsContainer; }
    QAbstractScrollArea *editorScrollView() const;
    QPlainTextEdit *textView() const { return m_textView; }
    QLabel *placeholderLabel() const { return m_placeholderLabel; }
    QWidget *previewContainer() const { return m_previewContainer; }
    RoundedColoredButton *saveButton() const { return m_saveButton; }
    LayerView *firstSeparator() const { return m_separators.first; }
    LayerView *secondSeparator() const { return m_separators.second; }
    WebViewController *webController() const { return m_webController.get(); }

    // Animated changes of the preview height last this long (0 in tests).
    static void setPreviewAnimationDuration(int milliseconds);

protected:
    explicit TrovTextEditorController(double initialPreviewHeight, QObject *parent = nullptr);

    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

    // The editor's own looks, applied once the views exist.
    virtual void applyLooks() = 0;
    // The font size of the preview.
    virtual int previewFontSize() const { return 16; }

    // Builds a new item from the content; on success reports it as created
    // and clears the editor. A failed build changes nothing.
    void createTrov(const TrovContent &content);
    void setPreviewHeight(double height, bool animated);
    // Replaces the text as one undoable edit, without a change report.
    void replaceText(const QString &text);
    // Save enabled and placeholder hidden exactly when there is text.
    void applyEmptinessRule();

    WeakDelegate<TrovEditorViewControllerDelegate> m_delegate;

private:
    void render();
    void setupWebController();
    void setPlaceholderText();

    WebRenderingMode m_renderingMode = WebRenderingMode::latex;
    double m_previewHeight;
    std::unique_ptr<WebViewController> m_webController;
    QPointer<LayerView> m_editorContainer;
    QPointer<LayerView> m_editorBoundsContainer;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QLabel> m_placeholderLabel;
    QPointer<QWidget> m_previewContainer;
    QPointer<RoundedColoredButton> m_saveButton;
    std::pair<QPointer<LayerView>, QPointer<LayerView>> m_separators;
    QPointer<QVariantAnimation> m_previewAnimation;
    QPointer<TextEditingReports> m_reports;
    NotificationCenter::Token m_languageObservation;
};

} // namespace vtt
