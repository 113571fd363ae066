/*
 * Pins down when two navigation states count as equal. The helpers build the items and errors that
 * the state factories take, and the test compares the resulting states in pairs. A state's case
 * has to match first, then its payload: items by identity, errors by type, search text by exact
 * characters.
 */
#include <gtest/gtest.h>

#include "foundation/TrovNavigationState.h"

using namespace vtt;
using State = TrovNavigationState;

namespace {
Trov navigationItem(const QString &id, std::optional<QString> localId = std::nullopt)
{
    Trov trov;
    trov.id = id;
    trov.localId = std::move(localId);
    return trov;
}
VantrelApiError error(VantrelApiError::ErrorType type, const QString &message)
{
    return VantrelApiError(std::nullopt, message, type);
}
} // namespace

TEST(TrovNavigationState, Equality)
{
    EXPECT_EQ(State::editorLatex(std::nullopt), State::editorLatex(std::nullopt));
    EXPECT_NE(State::editorLatex(std::nullopt), State::editorLatex(navigationItem("a")));
    EXPECT_NE(State::editorLatex(std::nullopt), State::editorMarkdown(std::nullopt));
    EXPECT_EQ(State::editorMarkdown(navigationItem("a")), State::editorMarkdown(navigationItem("a")));

    // Ids "a" and "b" differ, yet the shared local id "L" makes the states equal; without it on
    // one side they differ.
    EXPECT_EQ(State::canvas(navigationItem("a", "L")), State::canvas(navigationItem("b", "L")));
    EXPECT_NE(State::canvas(navigationItem("a", "L")), State::canvas(navigationItem("b")));

    EXPECT_NE(State::searchList("Sum"), State::searchList("sum"));
    EXPECT_EQ(State::searchList("sum"), State::searchList("sum"));

    const auto type = VantrelApiError::ErrorType::unknownError;
    // The message plays no part in equality, while the error type and the state's case do.
    EXPECT_EQ(State::rateLimitWarning(error(type, "first")), State::rateLimitWarning(error(type, "second")));
    EXPECT_NE(State::rateLimitWarning(error(type, "first")), State::maxLimitPaywall(error(type, "first")));
    EXPECT_NE(State::maxLimitPaywall(error(type, "x")),
              State::maxLimitPaywall(error(VantrelApiError::ErrorType::invalidJson, "x")));

    EXPECT_EQ(State::list(), State::list());
    EXPECT_NE(State::pdfList(), State::pdfConversion());
    EXPECT_EQ(State(), State::initial());
}
