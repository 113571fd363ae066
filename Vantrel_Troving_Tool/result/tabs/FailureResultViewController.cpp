/*
 * Shows a failure as a title, a message and an optional action line in a narrow panel whose height
 * follows its texts. The texts are held in fields and written to the labels in one step, which
 * runs at each appearance and whenever a new failure is set. Loading the view resets the title and
 * message to localized defaults, so a failure's own texts have to be stored after loading. A
 * registered scene wraps the panel in a window controller.
 */
#include "result/tabs/FailureResultViewController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

constexpr int kFailureWidth = 340;
constexpr int kFailureMargin = 20; // left and right of the texts

// The main bundle's table; a missing entry gives the key itself.
QString bundleString(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

QString placeholder(const QString &english)
{
    return ApplicationController::localization().localized(VantrelLocalization::placeholderKey, english);
}

QLabel *textField(QWidget *view, const char *name, const QColor &color)
{
    auto *label = new QLabel(view);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The text with every word too wide for a line of `width` (a file's
// hexadecimal name) free to break anywhere, by a zero-width space between
// its characters; the label would otherwise size itself for that word and
// cut the lines off.
QString breakingOverlongWords(const QString &text, const QFontMetrics &metrics, int width)
{
    // Cuts the text at the places where a line may break. The end of the text is a boundary too,
    // so the last word is handled in the loop, and an empty text gives an empty result.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString broken;
    qsizetype start = 0;
    for (qsizetype end = lines.toNextBoundary(); end != -1; end = lines.toNextBoundary()) {
        const QString segment = text.mid(start, end - start);
        start = end;
        // Trimmed, because a segment carries its trailing space, which should not make a fitting
        // word count as too wide.
        if (metrics.horizontalAdvance(segment.trimmed()) <= width) {
            broken += segment;
            continue;
        }
        for (qsizetype at = 0; at < segment.size(); ++at) {
            broken += segment.at(at);
            // A character outside the basic plane takes two QChars, and a space between them would
            // destroy it. No space follows the last character either: an overlong "abc" gets two,
            // after a and after b.
            const bool pairStarts = segment.at(at).isHighSurrogate() && at + 1 < segment.size();
            if (!pairStarts && at + 1 < segment.size())
                broken += QChar(0x200B);
        }
    }
    return broken;
}

} // namespace

// These first texts last until the view loads, when localize() replaces them.
FailureResultViewController::FailureResultViewController(QObject *parent)
    : ViewController(parent), errorTitle(bundleString("failure.labels.errorOccured")),
      errorMessage(bundleString("failure.labels.tryAgain"))
{
}

QWidget *FailureResultViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FailureResultView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    view->setFixedWidth(kFailureWidth);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(kFailureMargin, 16, kFailureMargin, 16);
    layout->setSpacing(6);
    m_titleTextField = textField(view, "titleTextField", QColor(0x1F, 0x24, 0x3A));
    m_messageTextField = textField(view, "messageTextField", QColor(0x5C, 0x61, 0x78));
    m_actionTextField = textField(view, "actionTextField", QColor(0x00, 0x93, 0xFF));
    layout->addWidget(m_titleTextField);
    layout->addWidget(m_messageTextField);
    layout->addWidget(m_actionTextField);
    return view;
}

void FailureResultViewController::viewDidLoad()
{
    // The fonts are set before any text is measured, since showTexts() decides which words are too
    // wide from the labels' font metrics.
    setupFonts();
    localize();
}

void FailureResultViewController::setupFonts()
{
    m_titleTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 17));
    m_actionTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 17));
    m_messageTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
}

void FailureResultViewController::localize()
{
    m_actionTextField->setText(placeholder(QStringLiteral("Copied image instead")));
    errorTitle = placeholder(QStringLiteral("Error occured"));
    errorMessage = placeholder(QStringLiteral("Try again later"));
}

void FailureResultViewController::viewWillAppear()
{
    // Writes the fields again at each appearance, so the labels match whatever the fields hold by
    // then.
    showTexts();
}

void FailureResultViewController::showTexts()
{
    // 340 - 2 * 20 leaves 300 for a line, the same width the layout gives the labels.
    const int textWidth = kFailureWidth - 2 * kFailureMargin;
    m_titleTextField->setText(breakingOverlongWords(errorTitle, m_titleTextField->fontMetrics(), textWidth));
    m_actionTextField->setText(actionText);
    // A hidden label takes no room in the layout, so without an action the panel closes up instead
    // of keeping an empty line.
    m_actionTextField->setVisible(!actionText.isEmpty());
    // The informative text takes the place of the message whenever it is set, even to an empty
    // string; the general message appears only when it is absent.
    m_messageTextField->setText(breakingOverlongWords(errorInformativeText.value_or(errorMessage),
                                                      m_messageTextField->fontMetrics(), textWidth));
    // As tall as the wrapped texts need at the view's fixed width.
    QWidget *widget = view();
    widget->setFixedHeight(widget->layout()->heightForWidth(kFailureWidth));
}

void FailureResultViewController::setFailure(const QString &title, const QString &message,
                                             const std::optional<QString> &informativeText, const QString &action)
{
    // Loaded before the texts are written, so the defaults never win.
    view();
    // All four values are replaced together, so no informative text or action from an earlier
    // failure stays behind.
    errorTitle = title;
    errorMessage = message;
    errorInformativeText = informativeText;
    actionText = action;
    // Also when the popover shows it already (no new appearance follows).
    showTexts();
}

namespace FailureResultScenes {

// Has to run before the scene is asked for. The factory builds a new window controller on each
// call and hands it the ownership of a new panel, so no two windows share texts.
void registerScenes()
{
    Storyboard::registry(QStringLiteral("Supplementary"))
        .registerScene(QStringLiteral("FailureResultWindowController"), [] {
            auto window = std::make_unique<WindowController>();
            window->setContentViewController(std::make_unique<FailureResultViewController>());
            return window;
        });
}

} // namespace FailureResultScenes

} // namespace vtt
