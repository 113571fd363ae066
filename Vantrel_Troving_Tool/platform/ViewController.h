#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vtt {

// Owns one view, created on first use: view() calls loadView() and then
// viewDidLoad(). While the view exists, its show, hide and resize events
// drive the appear, disappear and layout hooks. The view is deleted with the
// controller unless something else has taken ownership of it by then.
// Main thread only.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    // Replaces the view (before or after loading); the controller owns it.
    void setView(QWidget *view);

protected:
    // Creates the view; the default is a plain widget.
    virtual QWidget *loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    virtual void viewDidLayout() {}

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    bool m_loading = false;
};

} // namespace vtt
