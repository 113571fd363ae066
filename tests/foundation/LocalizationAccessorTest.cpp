/*
 * Checks that ApplicationController::localization() follows the code stored in the user defaults
 * at the time of each call, with English for a missing, unknown or upper-case code.
 */
#include <gtest/gtest.h>

#include "foundation/ApplicationController.h"
#include "platform/UserDefaults.h"

using namespace vtt;

TEST(ApplicationControllerLocalization, StoredCodeOrEnglish)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    struct Case { std::optional<QString> stored; VantrelLocalization::Locale expected; };
    for (const Case &c : {Case{std::nullopt, VantrelLocalization::Locale::en}, Case{"de", VantrelLocalization::Locale::de},
                          Case{"xx", VantrelLocalization::Locale::en}, Case{"DE", VantrelLocalization::Locale::en}}) {
        if (c.stored)
            defaults.setString(QStringLiteral("vantrelLocalizationKey"), *c.stored);
        else
            defaults.removeObject(QStringLiteral("vantrelLocalizationKey"));
        EXPECT_EQ(ApplicationController::localization().locale, c.expected) << c.stored.value_or("none").toStdString();
    }
    // Leaves no code stored, so the last case's "DE" does not reach later tests in this process.
    defaults.removeObject(QStringLiteral("vantrelLocalizationKey"));
}
