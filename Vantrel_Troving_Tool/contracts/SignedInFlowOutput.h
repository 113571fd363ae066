#pragma once

namespace vtt {

// The signed-in flow as the recognition facade tells it that an image
// recognition is out (its global hot keys do nothing and the status-item
// button is disabled until processing stops).
class SignedInFlowOutput {
public:
    virtual ~SignedInFlowOutput() = default;
    virtual void processingDidStart() = 0;
    virtual void processingDidStop() = 0;
};

} // namespace vtt
