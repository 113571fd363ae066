#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <optional>

#include "contracts/SignedInWindows.h"
#include "platform/ViewController.h"

namespace vtt {

// What the popover shows when a capture or a recognition fails: a title, a
// message (the informative text in its place when there is one) and an
// action line telling what was done instead. No buttons; the popover closes
// it. The presenter writes the four texts before the view appears; the
// view's own defaults are set once, when it loads, so they never replace
// texts written afterwards. Main thread only.
class FailureResultViewController final : public ViewController, public FailureViewInput {
    Q_OBJECT
public:
    explicit FailureResultViewController(QObject *parent = nullptr);

    QString errorTitle;
    QString errorMessage;
    std::optional<QString> errorInformativeText;
    QString actionText;

    QLabel *titleTextField() const { return m_titleTextField; }
    QLabel *messageTextField() const { return m_messageTextField; }
    QLabel *actionTextField() const { return m_actionTextField; }

    // The default texts ("Error occured", "Try again later").
    void localize();

    // FailureViewInput: the view is loaded first, then the four texts are
    // written and shown.
    void setFailure(const QString &title, const QString &message, const std::optional<QString> &informativeText,
                    const QString &actionText) override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void setupFonts();
    void showTexts();

    QPointer<QLabel> m_titleTextField;
    QPointer<QLabel> m_messageTextField;
    QPointer<QLabel> m_actionTextField;
};

namespace FailureResultScenes {
// "Supplementary" / "FailureResultWindowController", whose content is the
// failure view.
void registerScenes();
} // namespace FailureResultScenes

} // namespace vtt
