/*
 * Builds a text box with a confirm button below it and forwards editing events to the delegate.
 * loadView creates the widgets, and viewDidLoad then styles them and connects the events, so it
 * relies on the pointers loadView has set. Every report reads the whole text at the moment it is
 * sent.
 */
#include "library/EditorViewController.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "library/TrovTextEditor.h"
#include "platform/Bundle.h"
#include "ui/LayerView.h"

namespace vtt {

EditorViewController::EditorViewController(QObject *parent) : ViewController(parent) {}

// The reports object may never have been made, or may already be gone; the guarded pointer is then
// null and the delete does nothing.
EditorViewController::~EditorViewController()
{
    // No report of the text box's last focus change while it goes.
    delete m_reports.data();
}

QWidget *EditorViewController::loadView()
{
    auto *root = new QWidget;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    m_scrollView = new LayerView(root);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    auto *pin = new QVBoxLayout(m_scrollView);
    pin->setContentsMargins(0, 0, 0, 0);
    m_textView = makeEditorTextView(m_scrollView, QColor(15, 15, 15), 0);
    pin->addWidget(m_textView);
    // The stretch gives the spare height to the text area; the button row keeps its own height,
    // with the button pushed to the end by the stretch before it.
    column->addWidget(m_scrollView, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_confirmButton = new QPushButton(root);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    row->addWidget(m_confirmButton);
    column->addLayout(row);
    return root;
}

void EditorViewController::viewDidLoad()
{
    m_scrollView->setCornerRadius(2.0);
    m_scrollView->setBackgroundColor(Qt::white);
    // A text inset of 10 points on every side.
    m_textView->document()->setDocumentMargin(10);
    // The callbacks look the delegate up at each event, so one set or replaced after loading is
    // still heard, and having none is fine.
    m_reports = new TextEditingReports(
        m_textView,
        [this] {
            if (EditorControllerDelegate *d = delegate())
                d->didBeginEditingWith(text());
        },
        [this] {
            if (EditorControllerDelegate *d = delegate())
                d->textDidChangeTo(text());
        },
        [this] {
            if (EditorControllerDelegate *d = delegate())
                d->didEndEditingWith(text());
        });
    m_confirmButton->setText(Bundle::main().localizedString(QStringLiteral("success.editor.buttons.confirm.title")));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
}

QString EditorViewController::text() const
{
    // Empty before the view is loaded and after the text box has been destroyed.
    return m_textView ? m_textView->toPlainText() : QString();
}

void EditorViewController::confirm()
{
    if (EditorControllerDelegate *d = delegate())
        d->didConfirmWith(text());
}

} // namespace vtt
