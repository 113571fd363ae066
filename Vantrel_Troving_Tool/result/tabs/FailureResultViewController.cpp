#include "result/tabs/FailureResultViewController.h"

#include <QLabel>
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

} // namespace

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
    layout->setContentsMargins(20, 16, 20, 16);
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
    showTexts();
}

void FailureResultViewController::showTexts()
{
    m_titleTextField->setText(errorTitle);
    m_actionTextField->setText(actionText);
    m_actionTextField->setVisible(!actionText.isEmpty());
    m_messageTextField->setText(errorInformativeText.value_or(errorMessage));
    // As tall as the wrapped texts need at the view's fixed width.
    QWidget *widget = view();
    widget->setFixedHeight(widget->layout()->heightForWidth(kFailureWidth));
}

void FailureResultViewController::setFailure(const QString &title, const QString &message,
                                             const std::optional<QString> &informativeText, const QString &action)
{
    // Loaded before the texts are written, so the defaults never win.
    view();
    errorTitle = title;
    errorMessage = message;
    errorInformativeText = informativeText;
    actionText = action;
    // Also when the popover shows it already (no new appearance follows).
    showTexts();
}

namespace FailureResultScenes {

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
