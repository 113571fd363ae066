#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/ViewController.h"

namespace vtt {

// Owns a top-level window and the view controller whose view fills it.
// Main thread only.
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject *parent = nullptr);
    ~WindowController() override;

    ViewController *contentViewController() const { return m_content.get(); }
    void setContentViewController(std::unique_ptr<ViewController> controller);

    QWidget *window() const { return m_window; }
    // Takes ownership of the window, puts the content view into it, then
    // runs windowDidLoad().
    void setWindow(QWidget *window);

    // Shows the window in front and gives it the keyboard.
    void showWindow();
    // Shows the window in front without giving it the keyboard.
    void orderFront();
    // Hides and deletes the window; the controller stays usable.
    void close();

protected:
    // Runs once the controller holds a new window with its content in it.
    virtual void windowDidLoad() {}

private:
    void embedContent();
    std::unique_ptr<ViewController> m_content;
    QPointer<QWidget> m_window;
};

} // namespace vtt
