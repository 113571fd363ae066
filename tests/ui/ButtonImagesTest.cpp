/*
 * Checks the button image tables: names parse to kinds, kinds give image names, and those names
 * resolve to images of the right size and colour. Two static tables hold the expected rows, one
 * for ToolbarButton and one for NavigationButton; the table tests walk them by index beside
 * allCases(), and the resource test gathers their image names into one set. The remaining tests
 * cover exact parsing, the search field images and the tracking area that reports enter and leave
 * events to an owner.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSet>

#include "platform/Images.h"
#include "support/QtPrinters.h"
#include "ui/ButtonImages.h"

using namespace vtt;

namespace {

// The natural size expected of each image in both tables; the colour test renders at twice this
// size.
constexpr QSize kButtonImageSize(20, 20);

// One expected toolbar row. The history buttons have nullptr for both images, and their kinds must
// then report no name and a null image.
struct ToolbarCase {
    const char *name;
    const char *normal; // nullptr: none
    const char *hover;
};

// The full table of toolbar buttons, in declaration order.
const ToolbarCase kToolbarCases[] = {
    {"backButtonName", "left_arrow", "left_arrow_hover"},
    {"historyBackButtonName", nullptr, nullptr},
    {"historyForwardButtonName", nullptr, nullptr},
    {"historyRewindBackButtonName", nullptr, nullptr},
    {"historyRewindForwardButtonName", nullptr, nullptr},
    {"settingsButtonName", "more_icon", "more_hover_icon"},
    {"deleteButtonName", "trash_icon", "trash_hover_icon"},
    {"takeScreenshotButtonName", "take_scrennshot_icon", "take_scrennshot_hover_icon"},
    {"uploadImageButtonName", "upload_image_icon", "upload_image_hover_icon"},
    {"originImageMenuButtonName", "dots_normal", "dots_hover"},
    {"renderedImageMenuButtonName", "dots_normal", "dots_hover"},
    {"thumbsUpButtonName", "thumbs_up", "thumbs_up_hover"},
    {"thumbsDownButtonName", "thumbs_down", "thumbs_down_hover"},
    {"openOriginButtonName", "open_normal", "open_hover"},
    {"copyOriginButtonName", "copy_normal", "copy_hover"},
    {"openRenderedButtonName", "open_normal", "open_hover"},
    {"copyRenderedButtonName", "copy_normal", "copy_hover"},
    {"copyResolveButtonName", "copy_normal", "copy_hover"},
    {"copyTSVButtonName", "copy_normal", "copy_hover"},
    {"exportCSVButtonName", "export_icon", "export_icon_hover"},
    {"copyMathMLButtonName", "copy_mathml_normal", "copy_mathml_hover"},
    {"showHideOriginalButtonName", "carrot_down", "carrot_down_hover"},
    {"exportImageSettingsButtonName", "options-horizontal-outline", "options-horizontal-outline_hover"},
    {"exportDocxButtonName", "open_normal", "open_hover"},
    {"exportXLSXButtonName", "open_normal", "open_hover"},
    {"hideOriginButtonName", "up_arrow_icon", "up_arrow_icon_hover"},
    {"showOriginButtonName", "down_arrow_icon", "down_arrow_icon_hover"},
    {"helpSolverButtonName", "question_mark", "question_mark_hover"},
    {"editorButtonName", "type_trov_icon", "type_trov_icon_hover"},
    {"canvasButtonName", "draw_canvas_icon", "draw_canvas_icon_hover"},
    {"listButtonName", "list_icon", "list_hover_icon"},
    {"syncButtonName", "syncing_icon", "syncing_hover_icon"},
    {"openTrovWebButtonName", "open_normal", "open_hover"},
    {"pdfConversionButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon"},
    {"zoomInButtonName", "zoom_in_icon", "zoom_in_hovered"},
    {"zoomOutButtonName", "zoom_out_icon", "zoom_out_hovered"},
};

// One expected navigation row. A button without a separate active look repeats its normal image
// there, as moreButtonName does with "more_icon".
struct NavigationCase {
    const char *name;
    const char *normal;
    const char *hover;
    const char *active;
};

// Row order matters, since each row is compared with the allCases() entry at the same index. A new
// kind needs its row at the matching place. Some names also occur in the toolbar table, and
// openTrovWebButtonName has other images there.
const NavigationCase kNavigationCases[] = {
    {"moreButtonName", "more_icon", "more_hover_icon", "more_icon"},
    {"moreForPDFTabButtonName", "more_icon", "more_hover_icon", "more_icon"},
    {"takeScreenshotButtonName", "take_scrennshot_icon", "take_scrennshot_hover_icon", "take_scrennshot_active_icon"},
    {"uploadImageButtonName", "upload_image_icon", "upload_image_hover_icon", "upload_image_pressed_icon"},
    {"editorButtonName", "type_trov_icon", "type_trov_icon_hover", "type_trov_icon_active"},
    {"canvasButtonName", "draw_canvas_icon", "draw_canvas_icon_hover", "draw_canvas_icon"},
    {"listButtonName", "list_icon", "list_hover_icon", "list_active_icon"},
    {"syncButtonName", "syncing_icon", "syncing_hover_icon", "syncing_active_icon"},
    {"openTrovWebButtonName", "open_pdf_icon", "open_pdf_hover_icon", "open_pdf_icon"},
    {"openTrovWebCellButtonName", "open_normal", "open_hover", "open_normal"},
    {"deleteAllButtonName", "trash_icon", "trash_hover_icon", "trash_icon"},
    {"pdfConversionButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon", "pdf_conversion_active_icon"},
    {"pdfListButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon", "pdf_conversion_active_icon"},
    {"closePDFTabButtonName", "remove_pdf_icon", "remove_pdf_hover_icon", "remove_pdf_icon"},
    {"removeTrovButtonName", "trash_icon", "trash_hover_icon", "trash_icon"},
};

// Turns a table cell into the form the image name getters return, so that nullptr compares equal
// to a missing name.
std::optional<QString> text(const char *name)
{
    return name ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
}

// The share of the image's visible pixels that are drawn in `colour`.
QColor dominantColour(const QIcon &icon)
{
    // Drawn at 40 by 40 on a transparent ground, so pixels the icon leaves alone keep alpha 0.
    QImage image(kButtonImageSize * 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    // Scans row by row from the top left and returns the first fully opaque pixel. Partly
    // transparent pixels, such as smoothed edges, are passed over because their colour is less
    // exact. An image with no opaque pixel gives an invalid colour, which equals none of the
    // expected ones.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return QColor(image.pixel(x, y));
    return {};
}

} // namespace

TEST(ButtonImagesTest, ToolbarTableParsesEveryNameToItsImages)
{
    // Stops here when the counts differ, because the loop below indexes allCases() by the row
    // number.
    ASSERT_EQ(ToolbarButton::allCases().size(), qsizetype(std::size(kToolbarCases)));
    for (qsizetype i = 0; i < qsizetype(std::size(kToolbarCases)); ++i) {
        const ToolbarCase &row = kToolbarCases[i];
        SCOPED_TRACE(row.name);
        const auto kind = ToolbarButton::initFromButtonName(QString::fromLatin1(row.name));
        // An assertion rather than an expectation, since the lines below dereference kind.
        ASSERT_TRUE(kind.has_value());
        // Fixes the declaration order as well as the parsing; the next line checks that the kind
        // gives its name back unchanged.
        EXPECT_EQ(*kind, ToolbarButton::allCases().at(i));
        EXPECT_EQ(kind->buttonName(), QString::fromLatin1(row.name));
        EXPECT_EQ(kind->normalImageName(), text(row.normal));
        EXPECT_EQ(kind->hoverImageName(), text(row.hover));
        // Works both ways: a row with a name must load a real image, and a row without one must
        // not get a substitute.
        EXPECT_EQ(kind->normalImage().isNull(), row.normal == nullptr);
        EXPECT_EQ(kind->hoverImage().isNull(), row.hover == nullptr);
    }
}

TEST(ButtonImagesTest, NavigationTableParsesEveryNameToItsImages)
{
    // As with the toolbar table, a difference in length ends the test before any index can run
    // past the end.
    ASSERT_EQ(NavigationButton::allCases().size(), qsizetype(std::size(kNavigationCases)));
    for (qsizetype i = 0; i < qsizetype(std::size(kNavigationCases)); ++i) {
        const NavigationCase &row = kNavigationCases[i];
        SCOPED_TRACE(row.name);
        const auto kind = NavigationButton::initFromButtonName(QString::fromLatin1(row.name));
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, NavigationButton::allCases().at(i));
        EXPECT_EQ(kind->normalImageName(), QString::fromLatin1(row.normal));
        EXPECT_EQ(kind->hoverImageName(), QString::fromLatin1(row.hover));
        EXPECT_EQ(kind->activeImageName(), QString::fromLatin1(row.active));
        // Each navigation row names all three images, so none of them may come out null.
        EXPECT_FALSE(kind->normalImage().isNull());
        EXPECT_FALSE(kind->hoverImage().isNull());
        EXPECT_FALSE(kind->activeImage().isNull());
    }
}

TEST(ButtonImagesTest, EveryImageOfTheTablesIsAResourceOfTheButtonSize)
{
    // A set, because many rows share images: "open_normal" and "copy_normal" each serve several
    // buttons and need checking once.
    QSet<QString> names;
    for (const ToolbarCase &row : kToolbarCases)
        for (const char *name : {row.normal, row.hover})
            if (name)
                names.insert(QString::fromLatin1(name));
    for (const NavigationCase &row : kNavigationCases)
        for (const char *name : {row.normal, row.hover, row.active})
            names.insert(QString::fromLatin1(name));
    // The toolbar rows give 48 distinct names and the navigation rows add 10, such as
    // "list_active_icon" and "remove_pdf_icon". Adding or dropping an image means changing this
    // number.
    EXPECT_EQ(names.size(), 58);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // A missing resource ends the test at once; the trace above says which name it was.
        ASSERT_TRUE(Images::path(name).has_value());
        EXPECT_EQ(Images::naturalSize(name), kButtonImageSize);
        EXPECT_FALSE(Images::named(name).pixmap(kButtonImageSize).isNull());
    }
}

TEST(ButtonImagesTest, LooksAreDrawnInTheirColours)
{
    // Rest in the title grey, hover in the hover blue, active in the accent.
    EXPECT_EQ(dominantColour(NavigationButton(NavigationButton::list).normalImage()), QColor(0x46, 0x46, 0x47));
    // The list button suits this test because its three looks are three separate images; for a
    // button that repeats its normal image as active, the two colours could not differ.
    EXPECT_EQ(dominantColour(NavigationButton(NavigationButton::list).hoverImage()), QColor(0x3A, 0xB5, 0xFF));
    EXPECT_EQ(dominantColour(NavigationButton(NavigationButton::list).activeImage()), QColor(0x00, 0x93, 0xFF));
}

TEST(ButtonImagesTest, ParsingIsExact)
{
    // Each row says which of the two tables should know the name. Variants of deleteButtonName
    // with other capitals or a trailing space must fail in both, so parsing neither folds case nor
    // trims. removeTrovButtonName belongs to navigation alone, and openTrovWebButtonName to both.
    const struct {
        const char *name;
        bool toolbar;
        bool navigation;
    } cases[] = {
        {"deleteButtonName", true, false},
        {"deletebuttonname", false, false},
        {"DeleteButtonName", false, false},
        {"deleteButtonName ", false, false},
        {"", false, false},
        {"removeTrovButtonName", false, true},
        {"openTrovWebButtonName", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolbarButton::initFromButtonName(QString::fromLatin1(c.name)).has_value(), c.toolbar);
        EXPECT_EQ(NavigationButton::initFromButtonName(QString::fromLatin1(c.name)).has_value(), c.navigation);
    }
    // The same name may differ between the two tables.
    EXPECT_EQ(ToolbarButton::initFromButtonName("openTrovWebButtonName")->normalImageName(), QStringLiteral("open_normal"));
    EXPECT_EQ(NavigationButton::initFromButtonName("openTrovWebButtonName")->normalImageName(),
              QStringLiteral("open_pdf_icon"));
}

TEST(ButtonImagesTest, SearchFieldImagesExist)
{
    // These two images are in neither table and are 16 points square rather than 20.
    for (const char *name : {"search_field_empty", "search_field_filled"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Images::naturalSize(QString::fromLatin1(name)), QSize(16, 16));
    }
    // An unknown name gives an invalid size, so a misspelt name cannot pass for an image.
    EXPECT_FALSE(Images::naturalSize(QStringLiteral("no_such_image")).isValid());
}

TEST(ButtonImagesTest, TrackingAreaHandsItsUserInfoToTheOwner)
{
    // The window is the button's parent and deletes it at the end of the test.
    QWidget window;
    auto *button = new QPushButton(&window);
    QObject owner;
    QList<QPair<QString, bool>> heard;
    addTrackingArea(button, buttonTrackingUserInfo(QStringLiteral("deleteButtonName")), &owner,
                    [&](const QVariantMap &info, bool entered) {
                        // Events whose user info names no button are left out of the list.
                        if (const auto name = trackedButtonName(info))
                            heard.append({*name, entered});
                    });
    // The events are made by hand, so no pointer has to move. sendEvent delivers them before it
    // returns, and the list is complete when it is compared.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &enter);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(heard, (QList<QPair<QString, bool>>{{"deleteButtonName", true}, {"deleteButtonName", false}}));

    // A user info that carries no text names nothing.
    EXPECT_EQ(trackedButtonName({}), std::nullopt);
    // The value here is a number, and it must not be converted to the text "3".
    EXPECT_EQ(trackedButtonName({{QStringLiteral("btnName"), 3}}), std::nullopt);
}
