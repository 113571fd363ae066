/*
 * Checks that the font names in a table, asked for through namedFont at 14 pixels, resolve to the
 * family, weight and slant listed beside them, after registerApplicationFonts has made the
 * families available.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "support/QtPrinters.h"
#include "ui/Fonts.h"

using namespace vtt;

TEST(FontsTest, EveryNamedFaceResolvesToItsRegisteredFamily)
{
    const QStringList registered = registerApplicationFonts();
    EXPECT_EQ(registerApplicationFonts(), registered); // registered once

    const struct {
        const char *name;
        const char *family;
        int weight; // 0: any
        bool italic;
    } cases[] = {
        {"IBMPlexSans-Regular", "IBM Plex Sans", QFont::Normal, false},
        {"IBMPlexSans-Italic", "IBM Plex Sans", QFont::Normal, true},
        {"IBMPlexSans-Medium", "IBM Plex Sans", QFont::Medium, false},
        {"IBMPlexSans-SemiBold", "IBM Plex Sans", QFont::DemiBold, false},
        {"IBMPlexSans-Bold", "IBM Plex Sans", QFont::Bold, false},
        {"Inconsolata-Regular", "Inconsolata", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString family = QString::fromLatin1(c.family);
        EXPECT_TRUE(registered.contains(family));
        EXPECT_TRUE(QFontDatabase::hasFamily(family));
        const QFont font = namedFont(QString::fromLatin1(c.name), 14);
        // QFontInfo describes the font that was really matched, while QFont only repeats the
        // request, so a substituted family would show up here.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), family); // no stand-in
        // The Inconsolata row has weight 0, so only its family, slant and size are checked.
        if (c.weight) {
            EXPECT_EQ(info.weight(), c.weight);
        }
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_EQ(info.pixelSize(), 14);
    }
}
