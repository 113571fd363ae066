/*
 * Makes the delete-one overlay and finds its input interface on the widget.
 */
#include "contracts/NavigationScreens.h"

#include "platform/Storyboard.h"

namespace vtt {

std::unique_ptr<QWidget> makeRemoveTrovConfirmation(const std::function<std::unique_ptr<QWidget>()> &maker,
                                                    RemoveTrovConfirmationInput *&input)
{
    std::unique_ptr<QWidget> overlay;
    if (maker)
        overlay = maker();
    else if (Storyboard *board = Storyboard::named(QStringLiteral("List")))
        overlay = board->instantiateAs<QWidget>(QStringLiteral("RemoveTrovConfirmationView"));
    // The cast of a null overlay is null too, so both failures end alike and input never points
    // into a destroyed widget. On success the returned widget owns it.
    input = dynamic_cast<RemoveTrovConfirmationInput *>(overlay.get());
    if (!input)
        overlay.reset();
    return overlay;
}

} // namespace vtt
