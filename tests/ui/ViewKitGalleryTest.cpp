// The view kit in one window: every button image in its looks, the search
// field empty and filled, titled and rounded buttons, format rows. The test
// reads the picture as a person would look at it: each image drawn, the
// hover looks apart from the normal ones, the active look the normal one
// where both are one resource, the magnifier and the text in their places,
// the buttons and rows in their colours. With VTT_SCREENSHOT_DIR set the
// picture is kept there ("view-kit.png") and the window stays up until the
// file exists, so a screenshot of the display can be taken too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include "support/Pixels.h"
#include "ui/ButtonImages.h"
#include "ui/CustomTableRow.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/SearchField.h"
#include "ui/TitledButton.h"

using namespace vtt;
using test::areaIn;
using test::inkBounds;
using test::inkPixels;
using test::pixelsNear;

namespace {

const QColor galleryText(70, 70, 71);
const QColor galleryMain(0, 147, 255);

class Cell : public QLabel, public SelectableFormatCell {
public:
    explicit Cell(const QString &text) : QLabel(text) { setContentsMargins(12, 0, 0, 0); }
    void setIsSelected(bool selected) override { setTextColor(this, selected ? Qt::white : galleryText); }
    bool colorsItsRow() const override { return true; }
};

QLabel *imageLabel(const QIcon &icon)
{
    auto *label = new QLabel;
    label->setPixmap(icon.pixmap(20, 20));
    label->setFixedSize(28, 28);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The three looks of one navigation button as the window shows them.
struct NavigationLooks {
    NavigationButton kind;
    QLabel *normal;
    QLabel *hover;
    QLabel *active;
};

struct ToolbarLooks {
    ToolbarButton kind;
    QLabel *normal;
    QLabel *hover;
};

} // namespace

TEST(ViewKitGalleryTest, EveryPieceDrawsSomething)
{
    registerApplicationFonts();
    QWidget window;
    window.setWindowTitle(QStringLiteral("View kit"));
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, Qt::white);
    window.setPalette(colours);
    auto *grid = new QGridLayout(&window);
    int row = 0;
    QList<NavigationLooks> navigation;
    for (const NavigationButton &kind : NavigationButton::allCases()) {
        grid->addWidget(makeLabel(kind.buttonName(), 11, galleryText, &window), row, 0);
        navigation.append({kind, imageLabel(kind.normalImage()), imageLabel(kind.hoverImage()),
                           imageLabel(kind.activeImage())});
        grid->addWidget(navigation.last().normal, row, 1);
        grid->addWidget(navigation.last().hover, row, 2);
        grid->addWidget(navigation.last().active, row, 3);
        ++row;
    }
    int column = 4;
    int line = 0;
    QList<ToolbarLooks> toolbar;
    for (const ToolbarButton &kind : ToolbarButton::allCases()) {
        if (!kind.normalImageName())
            continue;
        toolbar.append({kind, imageLabel(kind.normalImage()), imageLabel(kind.hoverImage())});
        grid->addWidget(toolbar.last().normal, line, column);
        grid->addWidget(toolbar.last().hover, line, column + 1);
        if (++line == row) {
            line = 0;
            column += 2;
        }
    }
    auto *empty = new SearchField;
    empty->setPlaceholderText(QStringLiteral("Search"));
    empty->setFixedSize(300, 22);
    auto *filled = new SearchField;
    filled->setText(QStringLiteral("integral of x"));
    filled->setFixedSize(300, 22);
    grid->addWidget(empty, row, 0, 1, 4);
    grid->addWidget(filled, row + 1, 0, 1, 4);

    auto *copy = new TitledButton(QStringLiteral("Copy"));
    copy->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    copy->setIcon(ToolbarButton(ToolbarButton::copyTSV).normalImage());
    copy->setIconSize(QSize(20, 20));
    applyTitleAttributes(copy, galleryText);
    auto *disabled = new TitledButton(QStringLiteral("Export CSV"));
    disabled->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 13));
    disabled->setCell(std::make_unique<DisabledDimButtonCell>());
    applyTitleAttributes(disabled, galleryMain);
    disabled->setEnabled(false);
    auto *rounded = new RoundedColoredButton;
    rounded->setText(QStringLiteral("Continue"));
    rounded->setFixedSize(140, 36);
    grid->addWidget(copy, row + 2, 0);
    grid->addWidget(disabled, row + 2, 1, 1, 3);
    grid->addWidget(rounded, row + 3, 0);

    CustomTableRowView *rows[2] = {};
    for (int i = 0; i < 2; ++i) {
        auto *format = new CustomTableRowView(QRect(0, 0, 300, 38));
        rows[i] = format;
        format->setFixedHeight(38);
        auto *cell = new Cell(i == 0 ? QStringLiteral("\\frac{1}{2}") : QStringLiteral("x^2 + 1"));
        cell->setFont(namedFont(QStringLiteral("Inconsolata-Regular"), 14));
        format->setViewAtColumn(0, cell);
        format->setSelected(i == 0);
        grid->addWidget(format, row + 4 + i, 0, 1, 4);
    }

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        picture.save(QDir(dir).filePath(QStringLiteral("view-kit.png")));

    // Every image is drawn; the hover look is another picture than the
    // normal one. The active look is the normal picture exactly where both
    // are one resource ("more_icon", "draw_canvas_icon", ...), another one
    // where the screen's button has an image of its own
    // ("take_scrennshot_active_icon", "list_active_icon", ...).
    const auto look = [&](const QLabel *label) { return picture.copy(areaIn(&window, label)); };
    const auto drawn = [&](const QLabel *label) { return inkPixels(picture, areaIn(&window, label), Qt::white) >= 20; };
    const QList<NavigationButton::Kind> activeIsNormal = {
        NavigationButton::more,         NavigationButton::moreForPDFTab, NavigationButton::canvas,
        NavigationButton::openTrovWeb,  NavigationButton::openTrovWebCell, NavigationButton::deleteAll,
        NavigationButton::closePDFTab,  NavigationButton::removeTrov,
    };
    for (const NavigationLooks &button : navigation) {
        SCOPED_TRACE(button.kind.buttonName().toStdString());
        EXPECT_TRUE(drawn(button.normal));
        EXPECT_TRUE(drawn(button.hover));
        EXPECT_TRUE(drawn(button.active));
        EXPECT_TRUE(look(button.hover) != look(button.normal));
        EXPECT_EQ(look(button.active) == look(button.normal), activeIsNormal.contains(button.kind.kind()));
    }
    EXPECT_EQ(toolbar.size(), 32); // the 36 kinds less the four history buttons
    for (const ToolbarLooks &button : toolbar) {
        SCOPED_TRACE(button.kind.buttonName().toStdString());
        EXPECT_TRUE(drawn(button.normal));
        EXPECT_TRUE(drawn(button.hover));
        EXPECT_TRUE(look(button.hover) != look(button.normal));
    }

    // The search fields, 300 by 22: the magnifier inside the square x 2,
    // y 3, 18 by 18; the text, and the placeholder, from x 22 on and never
    // over the magnifier.
    const QColor fieldBackground = picture.pixelColor(areaIn(&window, filled).topLeft() + QPoint(150, 20));
    for (SearchField *field : {empty, filled}) {
        const QRect area = areaIn(&window, field);
        const QPoint origin = area.topLeft();
        const QRect magnifier = inkBounds(picture, QRect(origin + QPoint(1, 2), QSize(20, 20)), fieldBackground);
        ASSERT_FALSE(magnifier.isEmpty());
        EXPECT_TRUE(QRect(origin + QPoint(2, 3), QSize(18, 18)).contains(magnifier)) << magnifier.x() - origin.x();
        const QRect text = inkBounds(picture, QRect(origin + QPoint(21, 3), QSize(200, 17)), fieldBackground, 60);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_GE(text.left() - origin.x(), 22);
    }

    // The rounded button in its defaults: white title on dark grey (85, 85,
    // 85), with corners cut round (radius 6).
    const QRect roundedArea = areaIn(&window, rounded);
    EXPECT_EQ(picture.pixelColor(roundedArea.topLeft() + QPoint(8, 18)), QColor(85, 85, 85));
    EXPECT_EQ(picture.pixelColor(roundedArea.topLeft()), QColor(Qt::white));
    EXPECT_GT(pixelsNear(picture, roundedArea, Qt::white, 40), 30);
    // The titles in their own colours: the copy title in 70, 70, 71 beside
    // its icon, the disabled export title in the main blue, not dimmed.
    EXPECT_GT(pixelsNear(picture, areaIn(&window, copy), galleryText, 30), 30);
    EXPECT_GT(pixelsNear(picture, areaIn(&window, disabled), galleryMain, 30), 30);
    // The selected format row is blue (0, 147, 255) with a white formula;
    // the other white with its formula in 70, 70, 71.
    const QRect selected = areaIn(&window, rows[0]);
    const QRect plain = areaIn(&window, rows[1]);
    EXPECT_EQ(picture.pixelColor(selected.topLeft() + QPoint(2, 2)), galleryMain);
    EXPECT_GT(pixelsNear(picture, selected, Qt::white, 40), 20);
    EXPECT_EQ(picture.pixelColor(plain.topLeft() + QPoint(2, 2)), QColor(Qt::white));
    EXPECT_GT(pixelsNear(picture, plain, galleryText, 40), 20);

    if (!dir.isEmpty()) {
        // Kept up until the caller has taken its screenshot of the display.
        const QString done = QDir(dir).filePath(QStringLiteral("done"));
        while (!QFile::exists(done) && QFile::exists(QDir(dir).filePath(QStringLiteral("hold"))))
            QTest::qWait(100);
    }
}
