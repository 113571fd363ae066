/*
 * Adapts the shared text editor to writing new items. A click on Save and the two key callbacks
 * meet in save, which checks the text and passes the accepted content to createTrov. The key
 * monitor runs only while the view is on screen, and sizes reported by the web view become a
 * bounded preview height.
 */
#include "library/TrovCreatorViewController.h"

#include <QPlainTextEdit>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

TrovCreatorViewController::TrovCreatorViewController(QObject *parent)
    : TrovTextEditorController(minWebViewHeight, parent)
{
}

void TrovCreatorViewController::viewDidLoad()
{
    m_keyMonitor.setDelegate(this);
    TrovTextEditorController::viewDidLoad();
}

void TrovCreatorViewController::applyLooks()
{
    editorBoundsContainer()->setBorderColor(QColor(195, 194, 198));
    // Disabled, the button differs only by its opacity.
    saveButton()->disableColor = saveButtonColor;
    saveButton()->applyAppearance();
}

void TrovCreatorViewController::viewWillAppear()
{
    // The guard keeps a repeated appearance from starting the monitor twice.
    if (!m_keyMonitor.isStarted())
        m_keyMonitor.start(view());
    TrovTextEditorController::viewWillAppear();
}

void TrovCreatorViewController::viewWillDisappear()
{
    m_keyMonitor.stop();
}

void TrovCreatorViewController::updateControls()
{
    // Without a Save button yet, neither the emptiness rule nor the delegate call runs.
    if (!saveButton())
        return;
    applyEmptinessRule();
    if (TrovEditorViewControllerDelegate *d = m_delegate.get())
        d->didChangeText(text());
}

void TrovCreatorViewController::save()
{
    // When contentToSave gives nothing, no item is created.
    if (const auto content = contentToSave(text(), renderingMode()))
        createTrov(*content);
}

QKeyEvent *TrovCreatorViewController::controlReturnDidPressWithEvent(QKeyEvent *)
{
    save();
    return nullptr;
}

QKeyEvent *TrovCreatorViewController::shiftReturnDidPressWithEvent(QKeyEvent *)
{
    save();
    return nullptr;
}

double TrovCreatorViewController::previewHeightFor(double renderedHeight)
{
    // Adds 20 to the content height and keeps the result within 100 to 250: 60 gives 100, 150
    // gives 170 and 300 gives 250.
    return std::clamp(renderedHeight + 20.0, minWebViewHeight, maxWebViewHeight);
}

void TrovCreatorViewController::webViewDidUpdateLayoutWith(const QSizeF &size)
{
    AppLogger::log(QStringLiteral("new webview size : ") + QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height()),
                   AppLogger::WEBVIEW);
    setPreviewHeight(previewHeightFor(size.height()), true);
}

} // namespace vtt
