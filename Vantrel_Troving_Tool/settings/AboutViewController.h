#pragma once

#include <QPointer>

#include "platform/ViewController.h"
#include "platform/WindowController.h"

class QLabel;

namespace vtt {

// The about window's content: the application's name, its version and
// build, a quotation with its author and the copyright notice, from the
// bundle's Info values and its string table.
class AboutViewController : public ViewController {
    Q_OBJECT
public:
    explicit AboutViewController(QObject *parent = nullptr);

    QLabel *appNameLabel() const { return m_appNameLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *quoteLabel() const { return m_quoteLabel; }
    QLabel *quote2Label() const { return m_quote2Label; }
    QLabel *authorLabel() const { return m_authorLabel; }
    QLabel *copyrightsLabel() const { return m_copyrightsLabel; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QLabel> m_appNameLabel;
    QPointer<QLabel> m_versionLabel;
    QPointer<QLabel> m_quoteLabel;
    QPointer<QLabel> m_quote2Label;
    QPointer<QLabel> m_authorLabel;
    QPointer<QLabel> m_copyrightsLabel;
};

// The about window, a plain window around AboutViewController.
class AboutWindowController : public WindowController {
    Q_OBJECT
public:
    explicit AboutWindowController(QObject *parent = nullptr);
    AboutViewController *about() const;
};

} // namespace vtt
