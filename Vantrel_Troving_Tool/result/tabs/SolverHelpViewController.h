#pragma once

#include <QList>
#include <QPointer>

#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

class QLabel;
class QPushButton;

namespace vtt {

// The three pages the help links to: the markdown dialect's overview, the
// web application and the renderer's source repository, as the web-page
// opener builds them from the settings lists.
enum class SolverHelpLink { markdownOverview, trovNotes, markdownGithub };
QString solverHelpAddress(SolverHelpLink link);

// The page's links, as the solver tab hands them on.
class SolverHelpDelegate {
public:
    virtual ~SolverHelpDelegate() = default;
    virtual void openMarkdownOverview() = 0;
    virtual void openTrovNotes() = 0;
    virtual void openMarkdownGithub() = 0;
};

// The solver's help page, shown in a popover from the solver tab's "?":
// a head line, six lines about the solver and three links (the markdown
// dialect's overview, the web application, the renderer's source
// repository). It opens nothing itself: each link tells the delegate, held
// weakly when it is a QObject. Scene "Supplementary" / "SolverHelpViewController".
class SolverHelpViewController final : public ViewController {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    explicit SolverHelpViewController(QObject *parent = nullptr);

    SolverHelpDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(SolverHelpDelegate *delegate) { m_delegate.set(delegate); }

    // --- the links' actions
    void onOpenMarkdownOverview();
    void onOpenTrovNotes();
    void onOpenMarkdownGithub();

    // The parts a person sees (valid once the view exists).
    QLabel *headLabel() const { return m_headLabel; }
    const QList<QPointer<QLabel>> &lines() const { return m_lines; }
    QPushButton *openMarkdownOverviewButton() const { return m_openMarkdownOverviewButton; }
    QPushButton *openTrovNotesButton() const { return m_openTrovNotesButton; }
    QPushButton *openGithubButton() const { return m_openGithubButton; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    void setUpFonts();

    WeakDelegate<SolverHelpDelegate> m_delegate;
    QPointer<QLabel> m_headLabel;
    QList<QPointer<QLabel>> m_lines;
    QPointer<QPushButton> m_openMarkdownOverviewButton;
    QPointer<QPushButton> m_openTrovNotesButton;
    QPointer<QPushButton> m_openGithubButton;
};

} // namespace vtt
