/*
 * Checks how buttons look and which titles they hold, partly through their properties and partly
 * by rendering them to an image and counting pixels of a colour. The pixel checks allow a
 * tolerance, because smoothed glyph edges blend with the background. Titles are built from a
 * button's text and font at the moment the attributes are applied, so the tests set those first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "support/QtPrinters.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"
#include "ui/TitledButton.h"

using namespace vtt;

namespace {

// How many pixels of the picture are (nearly) that colour.
int pixelsOf(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may be off by up to 23 and the pixel must be nearly opaque, so for pure
            // red (220, 0, 0) a pixel of (200, 10, 10) counts and (180, 0, 0) does not.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) < 24 &&
                std::abs(pixel.green() - colour.green()) < 24 && std::abs(pixel.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

QImage picture(QWidget &widget)
{
    // grab() renders the widget without it being shown. The fixed format makes the pixel reads
    // uniform.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(RoundedColoredButtonTest, DefaultsAreWhiteOnDarkGreyWithRadiusSix)
{
    RoundedColoredButton button;
    EXPECT_EQ(button.bgColor, QColor(85, 85, 85));
    EXPECT_EQ(button.foreColor, QColor(Qt::white));
    EXPECT_EQ(button.disableColor, QColor(Qt::black));
    EXPECT_EQ(button.cornerRadius, 6.0);

    button.setText(QStringLiteral("Continue"));
    button.resize(120, 36);
    const QImage image = picture(button);
    // Ten pixels in and halfway down: clear of the rounded corners, and left of the short centred
    // title.
    EXPECT_EQ(image.pixelColor(10, 18), QColor(85, 85, 85));
    EXPECT_GT(pixelsOf(image, Qt::white), 0); // the title
}

TEST(TintColorTest, InvalidColourRemovesTheTint)
{
    QLabel view;
    applyTintColor(QColor(0, 147, 255), &view);
    // The tint is a graphics effect on the widget, so its type shows that one was applied.
    ASSERT_NE(dynamic_cast<ColorClampEffect *>(view.graphicsEffect()), nullptr);
    applyTintColor(QColor(), &view);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
}

TEST(TitleAttributesTest, BuildTitlesFromTheButtonsText)
{
    TitledButton button(QStringLiteral("Copy"));
    button.setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));

    // Neither colour nor alignment: only the font is fixed.
    applyTitleAttributes(&button);
    EXPECT_EQ(button.attributedTitle(),
              (AttributedTitle{QStringLiteral("Copy"), std::nullopt, button.font(), std::nullopt}));

    const QColor rest(70, 70, 71);
    const QColor pressed(0, 111, 219);
    applyTitleAttributes(&button, rest, Qt::AlignLeft);
    applyAlternateTitleAttributes(&button, pressed);
    EXPECT_EQ(button.attributedTitle(), (AttributedTitle{QStringLiteral("Copy"), rest, button.font(), Qt::AlignLeft}));
    ASSERT_TRUE(button.attributedAlternateTitle().has_value());
    EXPECT_EQ(button.attributedAlternateTitle()->text, QStringLiteral("Copy"));
    EXPECT_EQ(button.attributedAlternateTitle()->color, pressed);

    EXPECT_EQ(button.displayedTitle().color, rest);
    // While the button is held down the alternate title is displayed; releasing it brings the
    // normal one back.
    button.setDown(true);
    EXPECT_EQ(button.displayedTitle().color, pressed);
    button.setDown(false);

    // A new text shows plainly until the attributes are applied again.
    button.setText(QStringLiteral("Copied"));
    EXPECT_EQ(button.attributedTitle().color, std::nullopt);
    EXPECT_FALSE(button.attributedAlternateTitle().has_value());

    // Applying attributes to a button without text must work and leave the title empty.
    TitledButton untitled;
    applyTitleAttributes(&untitled, rest);
    EXPECT_TRUE(untitled.attributedTitle().text.isEmpty());
}

TEST(DisabledDimButtonCellTest, DisabledTitleKeepsItsOwnColour)
{
    const QColor red(220, 0, 0);
    // Builds a fresh button for each call, so no cell or state carries over, and counts the pixels
    // still close to the title's red.
    const auto redPixels = [&](std::unique_ptr<ButtonCell> cell, bool enabled) {
        TitledButton button(QStringLiteral("MMMM"));
        // Wide bold letters at a large size leave plenty of solid pixels, well above the threshold
        // of 20.
        button.setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 20));
        button.resize(120, 36);
        button.setCell(std::move(cell));
        applyTitleAttributes(&button, red);
        button.setEnabled(enabled);
        return pixelsOf(picture(button), red);
    };
    EXPECT_GT(redPixels(std::make_unique<ButtonCell>(), true), 20);
    // The plain cell dims a disabled title so far that no pixel stays within the tolerance, while
    // DisabledDimButtonCell keeps the red in both states.
    EXPECT_EQ(redPixels(std::make_unique<ButtonCell>(), false), 0); // dimmed
    EXPECT_GT(redPixels(std::make_unique<DisabledDimButtonCell>(), false), 20);
    EXPECT_GT(redPixels(std::make_unique<DisabledDimButtonCell>(), true), 20);
}
