#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "ui/FocusRing.h"

class QLabel;
class QWidget;

namespace vtt {

class LayerView;
class TitledButton;

// A push button that remembers whether the press that clicked it was the
// first or the second of a double click, so a handler can act on single
// clicks only.
class ClickCountingButton : public FocusRingButton {
    Q_OBJECT
public:
    explicit ClickCountingButton(QWidget *parent = nullptr) : FocusRingButton(parent) {}
    // The click count of the last press: 1 for a single press, 2 for the
    // second press of a double click.
    int clickCount() const { return m_clickCount; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int m_clickCount = 1;
};

// A flat button that paints its own background colour (the history
// buttons' rest and hover looks).
class LayerButton : public ClickCountingButton {
    Q_OBJECT
public:
    explicit LayerButton(QWidget *parent = nullptr);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background = Qt::transparent;
};

// The views of the result window's toolbar, its OCR-feedback area and its
// remaining-items area, laid out but not yet styled or wired. The widgets
// belong to the hosts they are built into.
struct ResultToolbarViews {
    // The row above the tabs.
    QPointer<QWidget> toolbar;
    QPointer<LayerView> leftButtonsContainer;
    QPointer<LayerButton> historyRewindBackButton;
    QPointer<LayerView> leftButtonsSeparatorView;
    QPointer<LayerButton> historyBackButton;
    QPointer<QLabel> historyLabel;
    QPointer<LayerView> rightButtonsContainer;
    QPointer<LayerButton> historyForwardButton;
    QPointer<LayerView> rightButtonsSeparatorView;
    QPointer<LayerButton> historyRewindForwardButton;
    QPointer<LayerView> newTrovsNotificationView;
    QPointer<QLabel> newTrovsLabel;
    QPointer<ClickCountingButton> backButton;
    QPointer<ClickCountingButton> attachWindowButton;
    QPointer<TitledButton> openOriginalImageButton;
    QPointer<ClickCountingButton> takeScreenshotButton;
    QPointer<ClickCountingButton> uploadImageButton;
    QPointer<ClickCountingButton> editorButton;
    QPointer<ClickCountingButton> canvasButton;
    QPointer<LayerView> divider;
    QPointer<ClickCountingButton> listButton;
    QPointer<ClickCountingButton> pdfConversionButton;
    QPointer<ClickCountingButton> openTrovWebButton;
    QPointer<ClickCountingButton> deleteButton;
    QPointer<ClickCountingButton> settingsButton;
    QPointer<LayerView> separatorView;

    // The row under the tabs.
    QPointer<QWidget> bottomBar;
    QPointer<QWidget> ocrFeedbackControlsView;
    QPointer<ClickCountingButton> ocrFeedbackThumbsUpButton;
    QPointer<ClickCountingButton> ocrFeedbackThumbsDownButton;
    QPointer<QWidget> ocrFeedbackNonInteractiveCover;
    QPointer<ClickCountingButton> ocrFeedbackTellUsWhyButton;
    QPointer<LayerView> upgradeProView;
    QPointer<QLabel> remainingTrovsLabel;
    QPointer<FocusRingButton> upgradeProButton;

    // Builds the top row into a new widget parented to `host`.
    void buildToolbar(QWidget *host);
    // Builds the bottom row into a new widget parented to `host`.
    void buildBottomBar(QWidget *host);
};

// The image of that name drawn in one colour over its opaque pixels (the
// image copied, then the colour filled source-atop); a null icon for a
// missing image.
QIcon tintedImage(const QString &imageName, const QColor &color, const QSize &size);

} // namespace vtt
