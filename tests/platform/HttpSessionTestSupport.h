#pragma once

// Helpers of the HttpSession suites.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/HttpSession.h"
#include "support/WaitUntil.h"

namespace vtt::test {

// The value once it came, within 20 seconds.
template <typename T>
T await(std::optional<T> &slot)
{
    EXPECT_TRUE(waitUntil([&] { return slot.has_value(); }, std::chrono::seconds(20)));
    return slot.value_or(T{});
}

// Sends the request and waits for its answer.
inline HttpDataResponse send(HttpSession &session, HttpRequest request)
{
    std::optional<HttpDataResponse> result;
    session.request(std::move(request), [&](const HttpDataResponse &r) { result = r; });
    return await(result);
}

} // namespace vtt::test
