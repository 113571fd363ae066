#pragma once

// The small helpers the files of SignedInFlowController share. Not for other
// classes.

#include "foundation/UserSession.h"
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

// The signed-in account's e-mail address, which its unsynced changes are
// kept under: the session's own, else the one the account's information
// gave (a session restored without a stored address); empty without either.
inline QString currentAccountAddress()
{
    const auto session = UserSession::current();
    if (!session)
        return {};
    if (!session->credentials().email.trimmed().isEmpty())
        return session->credentials().email;
    return session->userInfo() ? session->userInfo()->email : QString();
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
