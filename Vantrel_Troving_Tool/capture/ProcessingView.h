#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"

namespace vtt {

// The content of the processing window: a spinner in the brand blue on a
// clear, light view. The spinner turns exactly while the view is on screen.
class ProcessingViewController : public ViewController {
    Q_OBJECT
public:
    explicit ProcessingViewController(QObject *parent = nullptr);

    // Connected when the view is loaded.
    QPointer<ProgressIndicator> spinner;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
};

// The same look built in code: a centred, regular-size spinner on white.
class ProcessingView : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingView(const QRect &frame, QWidget *parent = nullptr);

    ProgressIndicator *const spinner;
};

namespace ProcessingWindow {

// The storyboard and scene of the processing window.
inline const QString storyboardName = QStringLiteral("Supplementary");
inline const QString windowControllerIdentifier = QStringLiteral("ProcessingWindowController");

// The spinner's tint, 0093FF.
QColor spinnerColor();
// The window's size in logical pixels.
QSize windowSize();

// Registers "ProcessingWindowController" in the "Supplementary" storyboard.
void registerScene();

} // namespace ProcessingWindow
} // namespace vtt
