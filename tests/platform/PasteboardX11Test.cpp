// The pasteboard's copy generations on a real X server, with xclip as the
// other program: the change our own write makes never ends a copy in
// flight, whenever the server tells of it; another program's copy does.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "platform/Pasteboard.h"
#include "support/WaitUntil.h"
#include "support/XClipboard.h"

using namespace vtt;
using namespace vtt::test;

TEST(PasteboardX11, OnlyAChangeThatIsNoneOfOurWritesEndsACopyInFlight)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Pasteboard &pasteboard = Pasteboard::general();
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);

    // Our text, then a picture asked for: another program reading the text
    // means the server has told us all it will of our write.
    pasteboard.writeString(QStringLiteral("ours"));
    const Pasteboard::Generation image = pasteboard.beginCopy();
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("ours"));
    EXPECT_TRUE(pasteboard.isNewest(image));
    EXPECT_TRUE(pasteboard.writeImage(picture, image));
    EXPECT_FALSE(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("image/png")}).isEmpty());
    EXPECT_TRUE(pasteboard.isNewest(image));

    // Another program copies while our next picture is still on its way:
    // the picture is dropped and the other program's text stays.
    const Pasteboard::Generation late = pasteboard.beginCopy();
    xclip({QStringLiteral("-i")}, "from elsewhere");
    ASSERT_TRUE(waitUntil([&] { return !pasteboard.isNewest(late); }));
    EXPECT_FALSE(pasteboard.writeImage(picture, late));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from elsewhere"));
    // Taken back, so xclip's server ends.
    pasteboard.writeString(QStringLiteral("done"));
}
