#include "platform/Alerts.h"

#include <QMessageBox>
#include <QPushButton>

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
} // namespace

int runModal(const Alert &alert)
{
    if (responder())
        return responder()(alert);
    QMessageBox box;
    // Above every window of the application, the stay-on-top popover too:
    // a modal alert hidden behind it would hold the application unseen.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(iconFor(alert.style));
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton *> buttons;
    for (const QString &title : titles)
        buttons.push_back(box.addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(static_cast<QPushButton *>(buttons.front()));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    return int(buttons.size()) - 1; // closed by Escape: the last (cancel-like) button
}

void setResponder(std::function<int(const Alert &)> replacement)
{
    responder() = std::move(replacement);
}

} // namespace vtt::Alerts
