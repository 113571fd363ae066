#pragma once

// The small helpers the files of SignedInFlowController share. Not for other
// classes.

#include "platform/Bundle.h"

#include <QString>
#include <functional>
#include <memory>

namespace vtt {
class SignedInFlowController;
}

namespace vtt::signedinflow {

inline QString localized(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

// Runs the block with the flow while it exists.
template <typename Block>
std::function<void()> whileAlive(const std::weak_ptr<SignedInFlowController> &weak, Block block)
{
    return [weak, block = std::move(block)] {
        if (const auto flow = weak.lock())
            block(*flow);
    };
}

// The same for a block that takes one argument.
template <typename Arg, typename Block>
std::function<void(Arg)> whileAliveWith(const std::weak_ptr<SignedInFlowController> &weak, Block block)
{
    return [weak, block = std::move(block)](Arg arg) {
        if (const auto flow = weak.lock())
            block(*flow, arg);
    };
}

} // namespace vtt::signedinflow
