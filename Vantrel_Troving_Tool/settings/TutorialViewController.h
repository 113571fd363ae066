#pragma once

#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "platform/ViewController.h"
#include "platform/WindowController.h"
#include "settings/MBPageControlView.h"

class QLabel;
class QStackedLayout;

namespace vtt {

class Timer;

// What the tutorial asks of the application shell: whether the signed-in
// flow is the active one, and where the status item's button sits on the
// screen (Qt's top-down coordinates).
struct TutorialEnvironment {
    std::function<bool()> isSignedInFlowActive;
    std::function<QRect()> statusItemButtonScreenFrame;
};

// Where the arrow window starts and ends its slide: centred under the status
// item's button, its top edge 160 points below the button's bottom edge at
// the start and on it at the end (top-left corners, top-down coordinates).
struct ArrowSlidePath {
    QPoint start;
    QPoint end;
};
ArrowSlidePath arrowSlidePath(const QRect &statusItemFrame, const QSize &arrowWindowSize);

// One page of the tutorial: a paragraph, the text of its key in the bundle's
// string table.
class TutorialPageViewController : public ViewController {
    Q_OBJECT
public:
    explicit TutorialPageViewController(QString textKey, QObject *parent = nullptr);
    QString textKey() const { return m_textKey; }
    QLabel *textField() const { return m_textField; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    QString m_textKey;
    QPointer<QLabel> m_textField;
};

// The arrow that points at the status item while the tutorial's second page
// is shown: a small frameless window with no behaviour of its own.
class UpArrowWindowController : public WindowController {
    Q_OBJECT
public:
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 60;
    explicit UpArrowWindowController(QObject *parent = nullptr);
};

// The tutorial window's content: six pages, the page dots that show and
// change the page, previous and next buttons (next closes the window on the
// last page) and a button that opens the examples PDF. The current page
// lives in the page control. Main thread only.
class TutorialViewController : public ViewController {
    Q_OBJECT
public:
    enum class TutorialUserAction { subscribe };
    static constexpr int kPageCount = 6;
    // How far and how long the arrow window slides up into place.
    static constexpr int kArrowSlideDistance = 160;
    static constexpr double kArrowSlideDuration = 1.0;
    // How long a new page takes to fade in over the old one.
    static constexpr double kPageFadeDuration = 0.25;

    explicit TutorialViewController(TutorialEnvironment environment = {}, QObject *parent = nullptr);
    ~TutorialViewController() override;

    // Set by the tutorial's owner; no step of the tutorial calls it.
    std::function<void(TutorialUserAction)> completion;

    QPushButton *tryExamplesButton() const { return m_tryExamplesButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *previousButton() const { return m_previousButton; }
    MBPageControlView *pageControl() const { return m_pageControl; }
    // Page n (1 to 7); the seventh slot stays empty.
    ViewController *pageController(int n) const;
    ViewController *previousController() const { return m_previousController; }
    WindowController *arrowWindowController() const { return m_arrowWindowController.get(); }
    bool isArrowShown() const;

    void pageControlAction();
    void nextButtonClicked();
    void previousButtonClicked();
    void tryExamplesClicked();
    void updatePage();
    void showArrow();
    void closeArrow();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    void applyTexts();
    void transition(ViewController *to);
    void selectKnob(int page);
    void stopArrowSlide();

    TutorialEnvironment m_environment;
    QPointer<QPushButton> m_tryExamplesButton;
    QPointer<QPushButton> m_nextButton;
    QPointer<QPushButton> m_previousButton;
    QPointer<MBPageControlView> m_pageControl;
    QPointer<QWidget> m_pageArea;
    QStackedLayout *m_pageStack = nullptr;
    std::array<std::unique_ptr<ViewController>, 7> m_pages;
    ViewController *m_previousController = nullptr;
    std::unique_ptr<WindowController> m_arrowWindowController;
    std::shared_ptr<Timer> m_arrowSlide;
    std::shared_ptr<Timer> m_pageFade;
};

// The tutorial's window: its title comes from the tutorial's texts.
class TutorialWindowController : public WindowController {
    Q_OBJECT
public:
    explicit TutorialWindowController(TutorialEnvironment environment, QObject *parent = nullptr);
    TutorialViewController *tutorial() const;
};

} // namespace vtt
