#pragma once

namespace vtt {

// What the drawing view tells its owner (the canvas screen). Every method is
// optional: the defaults do nothing.
class DrawViewDelegate {
public:
    virtual ~DrawViewDelegate() = default;
    virtual void undoEnabled() {}
    virtual void undoDisabled() {}
    virtual void redoEnabled() {}
    virtual void redoDisabled() {}
    virtual void clearEnabled() {}
    virtual void clearDisabled() {}
    virtual void didBeginDrawing() {}
    virtual void didClearDrawing() {}
    virtual void didSwitchToDrawing() {}
    virtual void didSwitchToErasing() {}
};

} // namespace vtt
