#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/NetworkError.h"
#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "platform/ViewController.h"

class QAbstractScrollArea;
class QCheckBox;
class QLabel;
class QPushButton;

namespace vtt {

class ProgressIndicator;

// The storyboard of the two dialogs and their window controllers.
namespace OCRFeedbackScenes {
inline constexpr const char *storyboardName = "OCRFeedback";
inline constexpr const char *reportWindowControllerIdentifier = "OCRFeedbackReportWindowController";
inline constexpr const char *helpImproveWindowControllerIdentifier = "OCRFeedbackHelpImpoveWindowController";
// Registers both scenes: a small titled window around each dialog.
void registerScenes();
} // namespace OCRFeedbackScenes

// The comment editor of the report form. Every edit the user makes (typing,
// input methods, pasting, dropping) is put to `editFilter` before it is
// applied, so a refused edit never reaches the document and its undo history
// stays as it was. The caret is drawn in `insertionPointColor` and does not
// blink.
class OCRFeedbackCommentView : public QPlainTextEdit {
    Q_OBJECT
public:
    // Whether replacing `length` UTF-16 units at `position` by `replacement`
    // may happen.
    using EditFilter = std::function<bool(qsizetype position, qsizetype length, const QString &replacement)>;

    explicit OCRFeedbackCommentView(QWidget *parent = nullptr);

    EditFilter editFilter;
    QColor insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const QColor &color);
    // The caret's rectangle in viewport coordinates, as it is painted.
    QRect insertionPointRect() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool allows(const QString &replacement) const;
    QColor m_insertionPointColor = Qt::black;
};

class OCRFeedbackReportViewControllerDelegate {
public:
    virtual ~OCRFeedbackReportViewControllerDelegate() = default;
    virtual void ocrFeedbackReportDidSend(const OCRFeedback &feedback, const Trov &trov) = 0;
    virtual void ocrFeedbackReportDidCancel(const OCRFeedback &feedback, const Trov &trov) = 0;
};

class HelpImproveVantrelViewControllerDelegate {
public:
    virtual ~HelpImproveVantrelViewControllerDelegate() = default;
    virtual void helpImprovePromptDidAgree(const OCRFeedback &feedback, const Trov &trov) = 0;
    virtual void helpImprovePromptDidDisagree(const OCRFeedback &feedback, const Trov &trov) = 0;
};

// The report form for an inaccurate result: which kinds of mistake, and an
// optional comment of at most 1000 characters.
class OCRFeedbackReportViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int maxCharactersCount = 1000;

    explicit OCRFeedbackReportViewController(QObject *parent = nullptr);
    ~OCRFeedbackReportViewController() override;

    QPointer<QLabel> categoriesHeadLabel;
    QPointer<QLabel> categoriesHeadLabelOptional;
    QPointer<QLabel> textHeadLabel;
    QPointer<QLabel> textHeadLabelOptional;
    QPointer<QCheckBox> recognitionCategoryCheckbox;
    QPointer<QCheckBox> formattingCategoryCheckbox;
    QPointer<QCheckBox> otherCategoryCheckbox;
    QPointer<QPushButton> sendButton;
    QPointer<QPushButton> cancelButton;
    QPointer<QCheckBox> dontShowCheckbox;
    QPointer<QAbstractScrollArea> scrollView;
    QPointer<QPlainTextEdit> textView;
    QPointer<QLabel> placeholderLabel;

    std::optional<Trov> trov;
    std::optional<OCRFeedback> feedback;
    std::weak_ptr<OCRFeedbackReportViewControllerDelegate> delegate;

    virtual void setUpFonts();
    virtual void setUpTextView();
    virtual void sendReport();
    virtual void cancelReport();
    virtual void applyShowAgainChoice();
    virtual void resetForm();

    // Whether replacing `length` characters (UTF-16 units) at `position` of
    // the comment by `replacement` keeps it within the limit, counted in
    // characters as the user sees them. An edit without replacement text or
    // outside the comment is refused.
    static bool acceptsEdit(const QString &comment, qsizetype position, qsizetype length,
                            const std::optional<QString> &replacement, int limit = maxCharactersCount);
    // Characters as the user sees them (grapheme clusters).
    static int perceivedLength(const QString &text);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    void commentDidChange();
    void updatePlaceholder();
    QString m_acceptedComment;
    bool m_restoring = false;
};

// Asks whether the user wants to help improve the service; yes sets the
// account's "improve_vantrel" setting.
class HelpImproveVantrelViewController : public ViewController {
    Q_OBJECT
public:
    explicit HelpImproveVantrelViewController(QObject *parent = nullptr);
    ~HelpImproveVantrelViewController() override;

    QPointer<QLabel> label1;
    QPointer<QLabel> label2;
    QPointer<QCheckBox> dontShowCheckbox;
    QPointer<QPushButton> yesButton;
    QPointer<QPushButton> noButton;
    QPointer<ProgressIndicator> networkActivitySpinner;

    std::optional<Trov> trov;
    std::optional<OCRFeedback> feedback;
    std::weak_ptr<HelpImproveVantrelViewControllerDelegate> delegate;

    virtual void setUpFonts();
    virtual void agree();
    virtual void disagree();
    virtual void applyShowAgainChoice();
    // A critical sheet "Error with OCR Feedback" on the dialog's window,
    // only while that window is visible.
    virtual void showError(const std::optional<SessionError> &error);

    // The sheet's informative text: "Check internet connection" for a
    // transport error, the error's description otherwise, empty without one.
    static QString errorText(const std::optional<SessionError> &error);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
};

} // namespace vtt
