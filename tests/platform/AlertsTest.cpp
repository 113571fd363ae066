// An alert of the application stands above its own windows, the popover
// that is kept on top included, modal or not.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/Alerts.h"

using namespace vtt;

namespace {

QMessageBox *shownAlert()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(Alerts, AnAlertIsKeptAboveTheApplicationsOtherWindows)
{
    Alert alert;
    alert.messageText = QStringLiteral("1 item has not been uploaded yet.");
    alert.buttons = {QStringLiteral("Log Out"), QStringLiteral("Cancel")};

    // Modal: looked at while it waits for its answer.
    Qt::WindowFlags modalFlags;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer::singleShot(0, [&] {
        if (QMessageBox *box = shownAlert()) {
            modalFlags = box->windowFlags();
            modality = box->windowModality();
            box->buttons().constLast()->click();
        }
    });
    EXPECT_EQ(Alerts::runModal(alert), 1);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_TRUE(modalFlags.testFlag(Qt::WindowStaysOnTopHint)) << "a modal alert below the popover";

    Alerts::showModeless(alert);
    QMessageBox *modeless = shownAlert();
    ASSERT_NE(modeless, nullptr);
    EXPECT_TRUE(modeless->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "a modeless alert below the popover";
    modeless->close();
}
