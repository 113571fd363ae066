#pragma once

#include <QLabel>
#include <QListView>
#include <QWidget>

namespace vtt {

// Makes a click into an inactive window both activate the window and reach
// the view (and, for a scroll area, its viewport): the press activates the
// view's window, then goes on as usual.
void acceptFirstMouse(QWidget *view);

// A view that acts on the first click into an inactive window.
class FirstEventAcceptableView : public QWidget {
    Q_OBJECT
public:
    explicit FirstEventAcceptableView(QWidget *parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};

// An image view that acts on the first click into an inactive window.
class FirstEventAcceptableImageView : public QLabel {
    Q_OBJECT
public:
    explicit FirstEventAcceptableImageView(QWidget *parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};

// A collection view that acts on the first click and ignores the keyboard:
// arrows and typing neither move its selection nor reach its parent.
class ButtonsDisabledCollectionView : public QListView {
    Q_OBJECT
public:
    explicit ButtonsDisabledCollectionView(QWidget *parent = nullptr);
    bool acceptsFirstMouse() const { return true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

// A view that swallows presses and releases, so nothing under it hears them.
class NonInteractingView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A view whose coordinates run top-down. Qt's widgets all do; the class
// names the intent for code that lays out in flipped coordinates.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};

} // namespace vtt
