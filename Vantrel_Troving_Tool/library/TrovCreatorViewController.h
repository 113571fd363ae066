#pragma once

#include <QSizeF>
#include <QString>

#include "capture/KeyMonitorWrapper.h"
#include "contracts/NavigationScreens.h"
#include "library/TrovTextEditor.h"

namespace vtt {

// The main window's editor of new items: LaTeX or Markdown typed with a live
// preview under it, saved as a new item with the Save button, Control-Return
// or Shift-Return (while the editor is on screen). Every save makes a new
// item, reported through the delegate's didCreate; the editor holds no
// stored item. After every update of the controls the delegate hears the
// current text (didChangeText).
class TrovCreatorViewController final : public TrovTextEditorController,
                                        public KeyMonitorWrapperDelegate,
                                        public TrovCreatorScreen {
    Q_OBJECT
public:
    static inline const QString storyboardName = QStringLiteral("Main");
    static inline const QString sceneIdentifier = QStringLiteral("TrovCreatorViewController");

    static constexpr double maxWebViewHeight = 250.0;
    static constexpr double minWebViewHeight = 100.0;

    explicit TrovCreatorViewController(QObject *parent = nullptr);

    // The preview height for a rendered content height.
    static double previewHeightFor(double renderedHeight);

    // --- TrovCreatorScreen
    void setDelegate(TrovEditorViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    WebRenderingMode renderingMode() const override { return TrovTextEditorController::renderingMode(); }
    void setRenderingMode(WebRenderingMode mode) override { TrovTextEditorController::setRenderingMode(mode); }
    void applyRenderingMode() override { TrovTextEditorController::applyRenderingMode(); }
    // The creator never holds a stored item: nothing to drop.
    void dropCurrentTrov() override {}
    void clearEditor() override { TrovTextEditorController::clearEditor(); }
    void clearEditorUndoably() override { TrovTextEditorController::clearEditorUndoably(); }

    void save() override;
    void updateControls() override;
    const KeyMonitorWrapper &keyMonitor() const { return m_keyMonitor; }

    // --- KeyMonitorWrapperDelegate
    QKeyEvent *controlReturnDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *shiftReturnDidPressWithEvent(QKeyEvent *event) override;

    // --- WebViewControllerDelegate
    void webViewDidUpdateLayoutWith(const QSizeF &size) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void applyLooks() override;

private:
    KeyMonitorWrapper m_keyMonitor;
};

} // namespace vtt
