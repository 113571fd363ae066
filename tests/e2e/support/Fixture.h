#pragma once

// The head every end-to-end suite shares: the support it uses, and the
// fixture of a case against the loopback service.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "support/AppSession.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

// A case's own desktop, the loopback service answering every path with an
// empty object and the item listing with no items, and a resources folder
// pointing at that service. A case adds its own routes (later ones win) and
// builds its own resources when it needs other settings (resourcesWith).
class ServiceEndToEndTest : public EndToEndTest {
protected:
    using Response = LoopbackService::Response;

    explicit ServiceEndToEndTest(Desktop::Options options = {}) : desktop(options)
    {
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    }

    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
        ASSERT_TRUE(resources.isValid());
    }

    // Resources pointing at the service with these settings over the build's.
    std::unique_ptr<TestResources> resourcesWith(const QVariantMap &overrides) const
    {
        auto made = std::make_unique<TestResources>(service.baseUrl(), overrides);
        EXPECT_TRUE(made->isValid());
        return made;
    }

    Desktop desktop;
    LoopbackService service;
    TestResources resources{service.baseUrl()};
};

// The same, with the token of an earlier sign-in in the keyring: the
// application starts signed in.
class SignedInEndToEndTest : public ServiceEndToEndTest {
protected:
    using ServiceEndToEndTest::ServiceEndToEndTest;

    void SetUp() override
    {
        ServiceEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        storeEarlierSession(desktop);
    }
};

} // namespace vtt::test::e2e

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;
