#include "platform/Alerts.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "platform/ScreenOverlay.h"

namespace vtt::Alerts {

namespace {
std::function<int(const Alert &)> &responder()
{
    static std::function<int(const Alert &)> instance;
    return instance;
}

QMessageBox::Icon iconFor(Alert::Style style)
{
    switch (style) {
    case Alert::Style::informational:
        return QMessageBox::Information;
    case Alert::Style::critical:
        return QMessageBox::Critical;
    case Alert::Style::warning:
        break;
    }
    return QMessageBox::Warning;
}

// What a window manager's frame takes from the width of a title bar beside
// the title: the window's icon, its three buttons and their padding.
constexpr int kTitleBarControls = 120;

// The window manager titles an alert with the application's name. The box
// sizes itself for its own title with a margin too narrow for the frame's
// icon and buttons, so a short alert had the name cut ("Vantre…g Tool"): it
// is made wide enough for the name in a bold face beside those controls.
void fitTitle(QMessageBox &box)
{
    const QString title = QGuiApplication::applicationDisplayName();
    box.setWindowTitle(title);
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const QMargins margins = grid->contentsMargins();
    const int width = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarControls - margins.left()
        - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The box of an alert with its buttons, in the alert's order.
std::vector<QAbstractButton *> fillAlertBox(QMessageBox &box, const Alert &alert)
{
    box.setIcon(iconFor(alert.style));
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton *> buttons;
    for (const QString &title : titles)
        buttons.push_back(box.addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(static_cast<QPushButton *>(buttons.front()));
    fitTitle(box); // after the texts: a first informative text lays the box out anew
    return buttons;
}

// Above every window of the application, the popover kept on top too: a
// modal alert hidden behind it holds the application unseen, a modeless one
// is lost under it. Set once the modality is (QMessageBox's modality makes
// its window again, with the dialog's own flags).
void keepAbove(QMessageBox &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
}
} // namespace

int runModal(const Alert &alert)
{
    if (responder())
        return responder()(alert);
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    keepAbove(box);
    const std::vector<QAbstractButton *> buttons = fillAlertBox(box, alert);
    // A loop of its own rather than exec(): the box may be hidden while the
    // selection overlay is up (which lets the overlay have the pointer), and
    // exec() would take that for an answer.
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    // Out of the selection overlay's way while it is up, back after it.
    (new ScreenOverlayAside(&box))->show();
    loop.exec(QEventLoop::DialogExec);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    return int(buttons.size()) - 1; // closed by Escape: the last (cancel-like) button
}

void showModeless(const Alert &alert)
{
    if (responder()) {
        responder()(alert);
        return;
    }
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    keepAbove(*box);
    fillAlertBox(*box, alert);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    (new ScreenOverlayAside(box))->show();
}

void setResponder(std::function<int(const Alert &)> replacement)
{
    responder() = std::move(replacement);
}

} // namespace vtt::Alerts
