// The focus ring of the view kit's buttons, tab buttons and grid cells: Tab
// gives them the keyboard and they wear the ring, a click leaves the
// keyboard where it was, Space presses them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "foundation/Color.h"
#include "support/Pixels.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "ui/FocusRing.h"
#include "ui/RoundedColoredButton.h"
#include "ui/SearchField.h"
#include "ui/TCXStyles.h"
#include "ui/TCXTabButton.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// A window with a field that has the keyboard first (as a list walked with
// the arrows has it) and one control after it.
struct Window {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);

    explicit Window(QWidget *control)
    {
        window.resize(300, 120);
        field->setGeometry(10, 10, 120, 24);
        control->setParent(&window);
        control->setGeometry(10, 50, 120, 36);
        window.show();
        window.activateWindow();
        field->setFocus();
    }
};

// How many of the control's pixels along its edge band are the ring's blue.
int ringPixels(QWidget &control)
{
    const QImage picture = control.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect band(0, 0, picture.width(), 2);
    return pixelsNear(picture, band, ColorPalette::vantrelMain(), 30)
           + pixelsNear(picture, band.translated(0, picture.height() - 2), ColorPalette::vantrelMain(), 30);
}

} // namespace

TEST(FocusRingTest, ButtonsTakeTheKeyboardByTabOnlyWearTheRingAndSpacePressesThem)
{
    const auto titled = [] { return new TitledButton(QStringLiteral("Copy PNG")); };
    const auto rounded = [] {
        auto *button = new RoundedColoredButton;
        button->setText(QStringLiteral("Continue")); // dark grey: the blue band shows on it
        return button;
    };
    const auto plain = [] { return new FocusRingButton(QStringLiteral("Next")); };
    for (const std::function<QPushButton *()> &make :
         std::vector<std::function<QPushButton *()>>{titled, rounded, plain}) {
        QPushButton *button = make();
        const QString name = button->metaObject()->className();
        Window w(button);
        ASSERT_TRUE(waitUntil([&] { return w.field->hasFocus(); })) << name.toStdString();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        const int resting = ringPixels(*button);

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, 1) << name.toStdString();
        EXPECT_TRUE(w.field->hasFocus()) << name.toStdString();

        QTest::keyClick(w.field, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << name.toStdString();
        EXPECT_GT(ringPixels(*button), resting + 2 * button->width()) << name.toStdString();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 2) << name.toStdString();

        QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(w.field->hasFocus()) << name.toStdString();
        EXPECT_EQ(ringPixels(*button), resting) << name.toStdString();
    }
}

TEST(FocusRingTest, OnAFilledButtonTheRingShowsAWhiteLineInside)
{
    auto *button = new RoundedColoredButton;
    button->bgColor = ColorPalette::vantrelMain();
    Window w(button);
    ASSERT_TRUE(waitUntil([&] { return w.field->hasFocus(); }));
    const QRect inner(10, 2, 100, 1); // along the top, inside the blue band
    const auto white = [&] {
        return pixelsNear(button->grab().toImage().convertToFormat(QImage::Format_ARGB32), inner, Qt::white, 40);
    };
    EXPECT_EQ(white(), 0);
    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_GT(white(), 80);
}

TEST(FocusRingTest, ATabButtonIsReachedByTabAndSpaceChoosesIt)
{
    int sent = 0;
    bool pressed = false;
    auto *tab = new TCXTabButton(0, {}, [&](TCXTabButton *) {
        ++sent;
        pressed = TCXTabButton::currentMouseDown().has_value();
    }, std::make_shared<TCXTrovResultStyle>());
    tab->setTitle(QStringLiteral("Data"));
    Window w(tab);
    ASSERT_TRUE(waitUntil([&] { return w.field->hasFocus(); }));
    const int resting = ringPixels(*tab);
    QTest::mousePress(tab, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::mouseRelease(tab, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(w.field->hasFocus());

    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(tab->hasFocus());
    EXPECT_GT(ringPixels(*tab), resting + tab->width());
    QTest::keyClick(tab, Qt::Key_Space);
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(pressed); // no press of the mouse: no drag, no title edit
    tab->setTabEnabled(false);
    QTest::keyClick(tab, Qt::Key_Space);
    EXPECT_EQ(sent, 2);
}

TEST(FocusRingTest, TheSearchFieldWearsTheSameRingOnceTabReachesIt)
{
    auto *search = new SearchField;
    Window w(search);
    ASSERT_TRUE(waitUntil([&] { return w.field->hasFocus(); }));
    const int resting = ringPixels(*search);
    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(search->hasFocus());
    EXPECT_GT(ringPixels(*search), resting + search->width());
}
