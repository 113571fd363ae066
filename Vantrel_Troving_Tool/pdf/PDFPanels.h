#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "pdf/PdfItem.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

namespace vtt {

class RoundedColoredButton;
class RemovePDFConfirmationView;
class PDFWarningViewController;
class PDFErrorViewController;

// A text of the PDF screens: under `key` when the current localisation has
// it, else under the shared "placeholder_value", else the English text.
QString pdfLocalized(const QString &key, const QString &english);

// Tells the user that the converted files of a batch could not be saved,
// and why, in an alert shown from the main loop (never inside the caller).
void showSaveFailedAlert(const QString &reason);

class RemovePDFConfirmationViewDelegate {
public:
    virtual ~RemovePDFConfirmationViewDelegate() = default;
    virtual void didConfirmRemove(const PdfItem &item) = 0;
    virtual void didCloseConfirmation() = 0;
};

// The question laid over the PDF list before a PDF is deleted. It reports
// the choice and never removes itself; clicks outside its buttons stop here.
class RemovePDFConfirmationView : public QWidget {
    Q_OBJECT
public:
    explicit RemovePDFConfirmationView(QWidget *parent = nullptr);
    ~RemovePDFConfirmationView() override;

    void setDelegate(RemovePDFConfirmationViewDelegate *delegate) { m_delegate.set(delegate); }
    std::optional<PdfItem> pdfItem;

    QLabel *label = nullptr;
    QLabel *errorLabel = nullptr; // not placed in the view
    RoundedColoredButton *confirmButton = nullptr;
    QToolButton *closeButton = nullptr;

    void onConfirm();
    void onClose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    WeakDelegate<RemovePDFConfirmationViewDelegate> m_delegate;
};

class PDFWarningDelegate {
public:
    virtual ~PDFWarningDelegate() = default;
    virtual void didChooseUploadAnyway(PDFWarningViewController &panel, const QUuid &pdfUID) = 0;
    virtual void didChooseUseExistingFile(PDFWarningViewController &panel, const QUuid &pdfUID) = 0;
    // Removes the presented panel.
    virtual void dismissWarningPanel(PDFWarningViewController &panel) { (void)panel; }
};

// "This PDF file already exists": upload again or use the service's copy.
class PDFWarningViewController : public ViewController {
    Q_OBJECT
public:
    explicit PDFWarningViewController(QObject *parent = nullptr);

    void setDelegate(PDFWarningDelegate *delegate) { m_delegate.set(delegate); }
    QUuid pdfUID = QUuid::createUuid();
    // The controller that shows the panel; set while it is presented.
    QPointer<QObject> presentingViewController;

    QPointer<QPushButton> uploadAnywayButton;
    QPointer<QPushButton> useExistingFileButton;
    QPointer<QToolButton> closeButton;
    QPointer<QLabel> warningTitleLabel;
    QPointer<QLabel> warningDescriptionLabel;

    void onUploadAnyway();
    void onUseExistingFile();
    void onClose();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<PDFWarningDelegate> m_delegate;
};

class PDFErrorDelegate {
public:
    virtual ~PDFErrorDelegate() = default;
    // Removes the presented panel.
    virtual void dismissErrorPanel(PDFErrorViewController &panel) = 0;
};

// The title and message of a failed upload or conversion.
class PDFErrorViewController : public ViewController {
    Q_OBJECT
public:
    explicit PDFErrorViewController(QObject *parent = nullptr);

    void setDelegate(PDFErrorDelegate *delegate) { m_delegate.set(delegate); }
    std::optional<PdfItem> pdfItem; // set before the view loads

    QPointer<QToolButton> closeButton;
    QPointer<QLabel> errorTitleLabel;
    QPointer<QLabel> errorLabel;

    void onClose();
    // The message shown for an error.
    static QString message(const ApiError &error);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    WeakDelegate<PDFErrorDelegate> m_delegate;
};

} // namespace vtt
