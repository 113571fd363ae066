#pragma once

#include <QPointer>
#include <QString>

#include "contracts/SignedInWindows.h"
#include "platform/ViewController.h"

class QLabel;
class QMenu;
class QPushButton;

namespace vtt {

// What the popover shows where the view of a part that is not built yet
// belongs: what would be here, that it is not available yet, the capture
// button and the menu button with the status menu. Raises takeScreenshot
// through its completion.
class UnavailableViewController final : public ViewController, public NavigationViewInput {
    Q_OBJECT
public:
    explicit UnavailableViewController(QString what, QObject *parent = nullptr);

    void setMainMenu(QMenu *menu) override;
    void setActionCompletion(NavigationActionCompletion completion) override { m_completion = std::move(completion); }
    void setNavigationState(const TrovNavigationState &) override {}
    void setPopoverDetached(bool) override {}

    // A line under the notice (the text of a recognised item).
    void setDetail(const QString &detail);
    QString text() const;
    QPushButton *captureButton() const { return m_capture; }
    QPushButton *menuButton() const { return m_menuButton; }

protected:
    QWidget *loadView() override;

private:
    QString m_what;
    QString m_detail;
    QPointer<QMenu> m_menu;
    NavigationActionCompletion m_completion;
    QPointer<QLabel> m_label;
    QPointer<QLabel> m_detailLabel;
    QPointer<QPushButton> m_capture;
    QPointer<QPushButton> m_menuButton;
};

} // namespace vtt
