// The view kit in one window: every button image in its looks, the search
// field empty and filled, titled and rounded buttons, format rows. With
// VTT_SCREENSHOT_DIR set the picture is kept there ("view-kit.png") and the
// window stays up until the file exists, so a screenshot of the display can
// be taken too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include "ui/ButtonImages.h"
#include "ui/CustomTableRow.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/SearchField.h"
#include "ui/TitledButton.h"

using namespace vtt;

namespace {

class Cell : public QLabel, public SelectableFormatCell {
public:
    explicit Cell(const QString &text) : QLabel(text) { setContentsMargins(12, 0, 0, 0); }
    void setIsSelected(bool selected) override { setTextColor(this, selected ? Qt::white : QColor(70, 70, 71)); }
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
    for (const NavigationButton &kind : NavigationButton::allCases()) {
        grid->addWidget(makeLabel(kind.buttonName(), 11, QColor(70, 70, 71), &window), row, 0);
        grid->addWidget(imageLabel(kind.normalImage()), row, 1);
        grid->addWidget(imageLabel(kind.hoverImage()), row, 2);
        grid->addWidget(imageLabel(kind.activeImage()), row, 3);
        ++row;
    }
    int column = 4;
    int line = 0;
    for (const ToolbarButton &kind : ToolbarButton::allCases()) {
        if (!kind.normalImageName())
            continue;
        grid->addWidget(imageLabel(kind.normalImage()), line, column);
        grid->addWidget(imageLabel(kind.hoverImage()), line, column + 1);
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
    applyTitleAttributes(copy, QColor(70, 70, 71));
    auto *disabled = new TitledButton(QStringLiteral("Export CSV"));
    disabled->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 13));
    disabled->setCell(std::make_unique<DisabledDimButtonCell>());
    applyTitleAttributes(disabled, QColor(0, 147, 255));
    disabled->setEnabled(false);
    auto *rounded = new RoundedColoredButton;
    rounded->setText(QStringLiteral("Continue"));
    rounded->setFixedSize(140, 36);
    grid->addWidget(copy, row + 2, 0);
    grid->addWidget(disabled, row + 2, 1, 1, 3);
    grid->addWidget(rounded, row + 3, 0);

    for (int i = 0; i < 2; ++i) {
        auto *format = new CustomTableRowView(QRect(0, 0, 300, 38));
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
    EXPECT_FALSE(picture.isNull());
    const QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        picture.save(QDir(dir).filePath(QStringLiteral("view-kit.png")));
        // Kept up until the caller has taken its screenshot of the display.
        const QString done = QDir(dir).filePath(QStringLiteral("done"));
        while (!QFile::exists(done) && QFile::exists(QDir(dir).filePath(QStringLiteral("hold"))))
            QTest::qWait(100);
    }
}
