/*
 * Registers the scene that builds the mailing-list window, pairing a window controller and its
 * content controller with a new top-level widget.
 */
#include "settings/SettingsScenes.h"

#include <QLayout>
#include <QWidget>

#include "platform/ScreenPlaces.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "settings/SubscribeUpdatesViewController.h"

namespace vtt::SettingsScenes {

void registerScenes()
{
    Storyboard::registry(QString::fromLatin1(storyboardName))
        .registerScene(QString::fromLatin1(subscribeUpdatesWindowIdentifier), [] {
            auto controller = std::make_unique<WindowController>();
            controller->setContentViewController(std::make_unique<SubscribeUpdatesViewController>());
            auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
            window->setObjectName(QStringLiteral("SubscribeUpdatesWindow"));
            new ScreenKeeper(window); // within a screen, also when the screens change
            controller->setWindow(window);
            // A new QWidget has no layout, so this is asked only after setWindow. The fixed-size
            // constraint keeps the window at its layout's size hint and stops the user from
            // resizing it.
            if (QLayout *layout = window->layout())
                layout->setSizeConstraint(QLayout::SetFixedSize);
            return std::unique_ptr<QObject>(controller.release());
        });
}

} // namespace vtt::SettingsScenes
