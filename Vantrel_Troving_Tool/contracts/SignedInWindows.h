#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "foundation/ContainerTabsCarrier.h"
#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "foundation/TrovNavigationState.h"
#include "foundation/TrovResultAction.h"
#include "foundation/TrovTimeline.h"

class QMenu;

namespace vtt {

// What the signed-in presenter needs of the views it puts into the popover.
// The views come from the storyboard scenes of their subsystems ("Main",
// "Supplementary", "Canvas"); a view controller of such a scene adopts the
// matching interface. Main thread only.

using NavigationActionCompletion = std::function<void(const NavigationAction &)>;
using ResultActionCompletion = std::function<void(const TrovResultAction &)>;

// The main window's navigation view.
class NavigationViewInput {
public:
    virtual ~NavigationViewInput() = default;
    virtual void setMainMenu(QMenu *menu) = 0;
    virtual void setActionCompletion(NavigationActionCompletion completion) = 0;
    // Applies the state at once.
    virtual void setNavigationState(const TrovNavigationState &state) = 0;
    // Shows the attach button while detached.
    virtual void setPopoverDetached(bool detached) = 0;
};

// The result container.
class ResultContainerInput {
public:
    virtual ~ResultContainerInput() = default;
    virtual void setMainMenu(QMenu *menu) = 0;
    virtual void setActionCompletion(ResultActionCompletion completion) = 0;
    virtual void presentTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                             const TrovTimeline &timeline) = 0;
    virtual void reloadCurrentTrov() = 0;
    virtual void updateTrov(const Trov &trov) = 0;
    virtual void updateDataFormats(const Trov &trov) = 0;
    virtual void setPopoverDetached(bool detached) = 0;
};

// The handwriting canvas.
class CanvasViewInput {
public:
    virtual ~CanvasViewInput() = default;
    virtual void setActionCompletion(NavigationActionCompletion completion) = 0;
    // The message in the error label, the canvas in its error state.
    virtual void showError(const QString &message) = 0;
};

// The feedback form.
class FeedbackViewInput {
public:
    virtual ~FeedbackViewInput() = default;
    virtual void setActionCompletion(NavigationActionCompletion completion) = 0;
};

// The failure view: title, message, the optional details and the action line
// (empty for none).
class FailureViewInput {
public:
    virtual ~FailureViewInput() = default;
    virtual void setFailure(const QString &title, const QString &message,
                            const std::optional<QString> &informativeText, const QString &actionText) = 0;
};

} // namespace vtt
