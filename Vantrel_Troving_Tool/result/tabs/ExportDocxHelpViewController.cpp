/*
 * Builds a fixed-width help panel with a title and a wrapped message, and keeps both in the
 * current language. Loading creates the labels, then fills them and starts watching for language
 * changes; each change runs the same text step again, which also refits the panel's height. The
 * destructor ends the watch.
 */
#include "result/tabs/ExportDocxHelpViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "foundation/Color.h"
#include "foundation/VantrelLocalization.h"
#include "platform/NotificationCenter.h"
#include "result/tabs/ResultTabViews.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

ExportDocxHelpViewController::ExportDocxHelpViewController(QObject *parent) : ViewController(parent) {}

ExportDocxHelpViewController::~ExportDocxHelpViewController()
{
    // The token is set only once the view has loaded, so a controller that was never shown has
    // nothing to remove.
    if (m_languageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
}

QWidget *ExportDocxHelpViewController::loadView()
{
    auto *root = new LayerView;
    root->setBackgroundColor(Qt::white);
    root->setFixedWidth(300);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    m_title = new QLabel(root);
    m_title->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 13));
    setTextColor(m_title, kTabTitleColor);
    m_message = new QLabel(root);
    m_message->setWordWrap(true);
    m_message->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    setTextColor(m_message, kTabTitleColor);
    column->addWidget(m_title);
    column->addWidget(m_message);
    return root;
}

void ExportDocxHelpViewController::viewDidLoad()
{
    // The first fill comes from here, since the observer only reacts to later changes.
    localize();
    // The callback holds a guarded pointer, which turns null when the controller is destroyed, so
    // a late notification does nothing.
    const QPointer<ExportDocxHelpViewController> self(this);
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [self](const Notification &) {
            if (self)
                self->localize();
        });
}

// Needs the labels that loadView creates, so the view must be loaded first.
void ExportDocxHelpViewController::localize()
{
    m_title->setText(tabLocalized(QStringLiteral("Open as a Word document")));
    m_message->setText(tabLocalized(QStringLiteral(
        "The service turns the item into a DOCX file, with its formulas as equations that stay editable in "
        "Microsoft Word. The file lands in your Downloads folder and opens when it is ready.")));
    // As high as the wrapped text needs at the fixed width.
    if (QLayout *layout = view()->layout())
        view()->setFixedHeight(layout->heightForWidth(view()->width()));
}

QString ExportDocxHelpViewController::titleText() const
{
    // Reading the text does not load the view; before loading the result is an empty string.
    return m_title ? m_title->text() : QString();
}

QString ExportDocxHelpViewController::messageText() const
{
    return m_message ? m_message->text() : QString();
}

} // namespace vtt
