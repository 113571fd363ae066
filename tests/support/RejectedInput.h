#pragma once

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include "platform/Result.h"

namespace vtt::test {

// One input a reader must refuse, named for the failure messages, with the
// error code the refusal carries.
struct RejectedInput {
    const char *name;
    QByteArray input;
    int code;
};

// Checks that `result` is a failure of `domain` with the case's code. Call it
// inside ASSERT_NO_FATAL_FAILURE: without a failure there is no error to read.
template <typename T>
void expectRejected(const Result<T> &result, const char *domain, const RejectedInput &c)
{
    ASSERT_TRUE(result.isFailure()) << c.name;
    EXPECT_EQ(result.error().domain, QString::fromLatin1(domain)) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name << ": " << result.error().description.toStdString();
}

} // namespace vtt::test
