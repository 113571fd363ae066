#pragma once

namespace vtt {

// The signed-in flow as the item store knows it: it registers itself while
// it runs; the store calls nothing on it.
class TrovUISyncingDelegate {
public:
    virtual ~TrovUISyncingDelegate() = default;
};

} // namespace vtt
