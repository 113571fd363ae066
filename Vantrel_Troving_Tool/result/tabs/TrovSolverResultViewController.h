#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "platform/NotificationCenter.h"
#include "result/tabs/SolverHelpViewController.h"
#include "result/tabs/TabHelpPopover.h"
#include "result/tabs/TrovAnswerResultViewController.h"

class QLabel;
class QPushButton;

namespace vtt {

// The solver tab of the result window: the shown item's LaTeX is solved by
// the service and the answer, in the markdown dialect, is rendered centred
// under the item's rendered content (the window's shared web view, placed
// here while the tab is selected). The answer is copied with the copy
// button (also when asked for before it has arrived: the copy follows the
// answer), which remembers the solver's format and shows the "COPIED"
// badge; "?" opens the help page in a popover, whose links go to the
// window. An item without LaTeX shows "No solution available." at once.
// Main thread only.
class TrovSolverResultViewController final : public TrovAnswerResultViewController, public SolverHelpDelegate {
    Q_OBJECT
public:
    static inline const QString copyResolveButtonName = QStringLiteral("copyResolveButtonName");
    static inline const QString helpSolverButtonName = QStringLiteral("helpSolverButtonName");
    // The room left for the rendered content besides the window's other parts.
    static constexpr double kGraphExtraHeight = 360;

    explicit TrovSolverResultViewController(AnswerTabServices services = {}, QObject *parent = nullptr);
    ~TrovSolverResultViewController() override;

    // --- TrovPresentable
    TrovPresentable *setContentView(QWidget *view) override;
    void removeContentView() override;

    // --- SolverHelpDelegate
    void openMarkdownOverview() override;
    void openTrovNotes() override;
    void openMarkdownGithub() override;

    // --- actions
    void onCopyResolver() { copySolution(); }
    void onHelp() { presentHelp(); }
    void copySolution();
    void presentHelp();
    void localize();
    void setNormalButtonImages();
    // The hover look of the button of that tracking name.
    void applyHover(const QString &buttonName, bool entered);

    // The copy of the answer: the solver's kind with the default delimiters.
    static TrovOutputFormatV2 copyFormat();

    // --- state, for the window and tests
    const std::optional<TrovOutputFormatV2> &scheduledCopingFormat() const { return m_scheduledCopingFormat; }
    bool isCopiedBadgeVisible() const;
    QPushButton *copyResolveButton() const { return m_copyResolveButton; }
    QPushButton *helpButton() const { return m_helpButton; }
    // The help page while its popover is open.
    Popover *helpPopover() const { return m_help.popover(); }
    SolverHelpViewController *helpViewController() const;

protected:
    std::optional<QString> questionOf(const Trov &trov) const override { return trov.latex(); }
    std::optional<QString> answerOf(const Trov &trov) const override { return trov.resolve; }
    void setAnswerOf(Trov &trov, const std::optional<QString> &answer) const override { trov.resolve = answer; }
    QString failureText() const override;
    std::optional<QString> failureDescription(const TrovServiceError &error) const override;
    WebAlignment answerAlignment() const override { return WebAlignment::center; }
    QString logPrefix() const override { return QStringLiteral("Resolve: "); }
    double answerHeightFor(double reportedHeight, double screenHeight) const override;
    void layoutRendered(const Trov &trov) override;
    AnswerTabServices::Request defaultRequest() const override;
    void prepareQuestion() override;
    void answerDidArrive() override;
    void setAnswerActionsEnabled(bool enabled) override;
    void resetAnswerView() override;
    void willPresentAnotherItem() override;
    void addControls(QBoxLayout *column, QWidget *parent) override;

    void viewDidLoad() override;
    void viewDidDisappear() override;

private:
    void linkTo(const QString &address);
    void hideBadge();

    std::optional<TrovOutputFormatV2> m_scheduledCopingFormat;
    QPointer<QWidget> m_contentView;
    TabHelpPopover m_help;
    NotificationCenter::Token m_languageObservation = 0;

    QPointer<QPushButton> m_copyResolveButton;
    QPointer<QPushButton> m_helpButton;
    QPointer<QWidget> m_solvingCopiedContainer;
    QPointer<QLabel> m_solvingCopiedLabel;
};

} // namespace vtt
