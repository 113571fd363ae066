/*
 * Builds a fixed-width page of text and links and passes its clicks on to a delegate. loadView()
 * creates the labels and buttons and fills the member pointers; viewDidLoad() then relies on those
 * pointers to set fonts, connect the clicks and size the page. A click runs one of the onOpen
 * methods, which calls the matching delegate method. solverHelpAddress() stands apart: it turns a
 * link value into an address from the settings, and the controller does not call it.
 */
#include "result/tabs/SolverHelpViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AppSettings.h"
#include "result/tabs/ResultTabViews.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

// Each entry becomes its own word-wrapped label in loadView(), so a sentence spread over several
// entries still breaks where an entry ends.
const char *const kLines[] = {
    "The solver works on the LaTeX of the recognised item.",
    "It solves equations and systems of equations,",
    "simplifies and factors expressions,",
    "and works out derivatives, integrals and limits.",
    "The answer shows the steps in Vantrel Markdown;",
    "copy it with the button beside the \"?\".",
};

QPushButton *makeLink(const char *title, QWidget *parent)
{
    auto *link = new QPushButton(QString::fromUtf8(title), parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: rgb(0,147,255); border: none; text-align: left; padding: 0; }"
                                       "QPushButton:hover { color: rgb(58,181,255); text-decoration: underline; }"
                                       "QPushButton:pressed { color: rgb(0,111,219); }"));
    return link;
}

} // namespace

QString solverHelpAddress(SolverHelpLink link)
{
    switch (link) {
    case SolverHelpLink::markdownOverview:
        return AppSettings::selectedString(QStringLiteral("WebsiteURL")) + QStringLiteral("/docs/vantrel-markdown/overview");
    case SolverHelpLink::trovNotes: return AppSettings::selectedString(QStringLiteral("WebAppURL"));
    case SolverHelpLink::markdownGithub: return AppSettings::selectedString(QStringLiteral("MarkdownRendererProjectURL"));
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator lacks a case.
    return {};
}

SolverHelpViewController::SolverHelpViewController(QObject *parent) : ViewController(parent) {}

QWidget *SolverHelpViewController::loadView()
{
    auto *root = new LayerView;
    root->setBackgroundColor(Qt::white);
    // With margins of 18 on both sides, 360 leaves 324 for the labels, and their text wraps at
    // that width.
    root->setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(3);
    m_headLabel = new QLabel(QStringLiteral("How the solver works"), root);
    setTextColor(m_headLabel, kTabTitleColor);
    column->addWidget(m_headLabel);
    column->addSpacing(6);
    for (const char *line : kLines) {
        auto *label = new QLabel(QString::fromUtf8(line), root);
        label->setWordWrap(true);
        setTextColor(label, kTabTitleColor);
        column->addWidget(label);
        // loadView() must run once per controller, as a second run would append the lines again.
        m_lines.append(label);
    }
    column->addSpacing(10);
    m_openMarkdownOverviewButton = makeLink("Vantrel Markdown overview", root);
    m_openTrovNotesButton = makeLink("Open the Vantrel web app", root);
    m_openGithubButton = makeLink("The renderer's source on GitHub", root);
    // Left alignment keeps a button at its preferred width, so the empty space to its right is not
    // clickable.
    for (QPushButton *link : {m_openMarkdownOverviewButton.data(), m_openTrovNotesButton.data(), m_openGithubButton.data()})
        column->addWidget(link, 0, Qt::AlignLeft);
    return root;
}

void SolverHelpViewController::viewDidLoad()
{
    setUpFonts();
    connect(m_openMarkdownOverviewButton, &QPushButton::clicked, this, [this] { onOpenMarkdownOverview(); });
    connect(m_openTrovNotesButton, &QPushButton::clicked, this, [this] { onOpenTrovNotes(); });
    connect(m_openGithubButton, &QPushButton::clicked, this, [this] { onOpenMarkdownGithub(); });
    // Comes after setUpFonts(), because the wrapped height of the labels depends on the font. The
    // width is fixed, so only the height adapts.
    view()->adjustSize();
}

void SolverHelpViewController::setUpFonts()
{
    m_headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    const QFont text = namedFont(QStringLiteral("IBMPlexSans-Regular"), 14);
    for (QLabel *line : m_lines)
        line->setFont(text);
    for (QPushButton *link : {m_openMarkdownOverviewButton.data(), m_openTrovNotesButton.data(), m_openGithubButton.data()})
        link->setFont(text);
}

// A click does nothing when no delegate is set or a weakly held one has gone.
void SolverHelpViewController::onOpenMarkdownOverview()
{
    if (SolverHelpDelegate *d = delegate())
        d->openMarkdownOverview();
}

void SolverHelpViewController::onOpenTrovNotes()
{
    if (SolverHelpDelegate *d = delegate())
        d->openTrovNotes();
}

void SolverHelpViewController::onOpenMarkdownGithub()
{
    if (SolverHelpDelegate *d = delegate())
        d->openMarkdownGithub();
}

} // namespace vtt
