// One history cell: relative ages, confidence, images with their retry
// buttons, late answers after reuse, hover looks and the two buttons.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "foundation/Color.h"
#include "library/TrovListCollectionViewItem.h"
#include "platform/ProgressIndicator.h"
#include "support/QtPrinters.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ImageDataSource::DownloadImageType;

namespace {

// The reference time is passed in, so each phrase depends on the distance between two dates alone
// and the table holds at whatever hour the test runs.
TEST(RelativeDateText, ChoosesThePhraseByAge)
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // Rows sit on both sides of a threshold: 3599 s is still "59 mins ago" and 3600 s is "1 hour
    // ago"; 604800 s is 7 days and turns to "Last week"; 2591999 s is one second short of 30 days
    // and still counts weeks. There is no phrase for years, so 400 days reads as 13 months. Half a
    // second in the future still counts as now, while a full second gives an empty text.
    const struct {
        double secondsAgo;
        const char *text;
    } cases[] = {
        {0, "a moment ago"},       {59.9, "a moment ago"},     {-0.5, "a moment ago"}, {-1, ""},
        {-3600, ""},               {60, "1 min ago"},          {119, "1 min ago"},     {120, "2 mins ago"},
        {3599, "59 mins ago"},     {3600, "1 hour ago"},       {7199, "1 hour ago"},   {7200, "2 hours ago"},
        {86399, "23 hours ago"},   {86400, "1 day ago"},       {172800, "2 days ago"}, {604799, "6 days ago"},
        {604800, "Last week"},     {14 * 86400, "2 weeks ago"}, {2591999, "4 weeks ago"},
        {2592000, "Last month"},   {59 * 86400, "Last month"}, {61 * 86400, "2 months ago"},
        {400 * 86400, "13 months ago"},
    };
    for (const auto &c : cases) {
        // The age is subtracted in milliseconds so that fractions survive: 59.9 becomes -59900 ms,
        // and -0.5 becomes a date 500 ms after now.
        const QDateTime date = now.addMSecs(static_cast<qint64>(-c.secondsAgo * 1000));
        EXPECT_EQ(relativeDateText(date, now), QString::fromUtf8(c.text)) << c.secondsAgo;
    }
}

class CellTest : public ::testing::Test {
protected:
    // Puts the shared cell into a list type and gives it an item. The type goes in first, so it is
    // already in force when setTrov raises the image requests. The cell is not reset here; a test
    // that wants a fresh one calls prepareForReuse itself.
    TrovListCollectionViewItem &cellOf(GalleryListType type, const Trov &trov)
    {
        cell.listType = type;
        cell.setTrov(trov);
        return cell;
    }
    // Finds the first recorded request for this item and kind, or null. Passing nullopt matches
    // only a request that carries no kind. The pointer leads into the recorded list, so use it
    // before that list changes.
    const ManualListImages::Request *request(const Trov &trov, std::optional<Kind> kind)
    {
        for (const auto &r : images->requests)
            if (r.trov.id == trov.id && r.type == kind)
                return &r;
        return nullptr;
    }
    // Like request, but gives the position that ManualListImages::answer takes. A missing request
    // is reported with ADD_FAILURE because the ASSERT macros cannot be used in a function that
    // returns a value; the test then goes on with index 0.
    size_t indexOf(const Trov &trov, std::optional<Kind> kind)
    {
        for (size_t i = 0; i < images->requests.size(); ++i)
            if (images->requests[i].trov.id == trov.id && images->requests[i].type == kind)
                return i;
        ADD_FAILURE() << "no request";
        return 0;
    }

    // Declared before the cell because the cell is constructed from it.
    std::shared_ptr<ManualListImages> images = std::make_shared<ManualListImages>();
    TrovListCollectionViewItem cell{images};
};

TEST_F(CellTest, ConfidenceGivesTheIndicatorItsValueAndColour)
{
    // Visibility and colour have different limits: any value above 0 shows the indicator, but
    // 0.00005 keeps the neutral grey and the error colour starts at 0.0001. The limits 0.2 and 0.5
    // already belong to the higher colour.
    const struct {
        double confidence;
        bool visible;
        QColor colour;
    } cases[] = {
        {0, false, QColor(70, 70, 71)},
        {0.00005, true, QColor(70, 70, 71)},
        {0.0001, true, ColorPalette::vantrelError()},
        {0.2, true, ColorPalette::vantrelWarning()},
        {0.5, true, ColorPalette::vantrelSuccess()},
        {1.0, true, ColorPalette::vantrelSuccess()},
    };
    for (const auto &c : cases) {
        cell.configure(historyTrov("c", historyNow(), {{"confidence", c.confidence}}));
        // isHidden is asked instead of isVisible because the cell itself is never shown, and a
        // child of an unshown widget is never visible in Qt. The indicator's scale is ten times
        // the confidence, so 0.2 gives 2.
        EXPECT_EQ(!cell.confidenceLevelIndicator()->isHidden(), c.visible) << c.confidence;
        EXPECT_DOUBLE_EQ(cell.confidenceLevelIndicator()->value(), c.confidence * 10) << c.confidence;
        EXPECT_EQ(cell.confidenceLevelIndicator()->fillColor(), c.colour) << c.confidence;
    }
}

TEST_F(CellTest, TheListTypeDecidesTheImageHeightsAndRequests)
{
    const Trov trov = historyTrov("h", historyNow());
    const struct {
        GalleryListType type;
        int origin;
        int rendered;
    } cases[] = {{GalleryListType::both, 131, 131}, {GalleryListType::rendered, 0, 131}, {GalleryListType::original, 131, 0}};
    // The recorded requests are not cleared between the rows, so the two lookups after the loop
    // cover the requests of all three list types together. A slot the type leaves out gets height
    // 0 instead of 131.
    for (const auto &c : cases) {
        cellOf(c.type, trov);
        EXPECT_EQ(cell.originImageViewHeight(), c.origin);
        EXPECT_EQ(cell.renderedImageViewHeight(), c.rendered);
    }
    EXPECT_NE(request(trov, Kind::originThumbnail), nullptr);
    EXPECT_NE(request(trov, Kind::listThumbnail), nullptr);
}

TEST_F(CellTest, ImagesArriveWithSpinnersAndFailuresShowRetryByListType)
{
    const struct {
        GalleryListType type;
        bool originRetry;
        bool renderedRetry;
    } cases[] = {{GalleryListType::both, true, true},
                 {GalleryListType::rendered, false, true},
                 {GalleryListType::original, true, false}};
    for (const auto &c : cases) {
        images->requests.clear();
        // Each row has its own item id, so indexOf cannot pick up a request made for another row's
        // item.
        const Trov trov = historyTrov(QStringLiteral("r%1").arg(static_cast<int>(c.type)), historyNow());
        cell.prepareForReuse();
        cellOf(c.type, trov);
        // Both spinners run in every list type, including the types that show a single slot,
        // because both images are asked for each time.
        EXPECT_TRUE(cell.renderingSpin()->isAnimating());
        EXPECT_TRUE(cell.originSpin()->isAnimating());
        // A null image stands for a failed load. It stops the spinner in either slot, but the
        // retry button appears only in a slot that the list type shows.
        images->answer(indexOf(trov, Kind::originThumbnail), QImage());
        images->answer(indexOf(trov, Kind::listThumbnail), QImage());
        EXPECT_FALSE(cell.renderingSpin()->isAnimating());
        EXPECT_FALSE(cell.originSpin()->isAnimating());
        EXPECT_EQ(!cell.retryOriginButton()->isHidden(), c.originRetry) << static_cast<int>(c.type);
        EXPECT_EQ(!cell.retryRenderingButton()->isHidden(), c.renderedRetry) << static_cast<int>(c.type);
    }

    // Retrying hides the button and asks again; this time the image comes.
    images->requests.clear();
    cell.onRetryRendering();
    EXPECT_TRUE(cell.retryRenderingButton()->isHidden());
    // The list was cleared just before, so the single request is the one the retry made and it has
    // index 0. ASSERT stops here if there is none, since the next line answers by that index.
    ASSERT_EQ(images->requests.size(), 1u);
    images->answer(0, solidImage(Qt::red));
    EXPECT_FALSE(cell.renderedImageView()->image().isNull());
    EXPECT_TRUE(cell.retryRenderingButton()->isHidden());
}

TEST_F(CellTest, ALateAnswerForTheItemShownBeforeReuseIsDropped)
{
    // The requests of both items stay open at once, and the colours tell them apart: red belongs
    // to the first item and must not appear, blue belongs to the second and must.
    const Trov first = historyTrov("first", historyNow());
    const Trov second = historyTrov("second", historyNow());
    cellOf(GalleryListType::both, first);
    cell.prepareForReuse();
    cellOf(GalleryListType::both, second);
    images->answer(indexOf(first, Kind::listThumbnail), solidImage(Qt::red));
    images->answer(indexOf(first, Kind::originThumbnail), solidImage(Qt::red));
    EXPECT_TRUE(cell.renderedImageView()->image().isNull());
    EXPECT_TRUE(cell.originImageView()->image().isNull());
    EXPECT_TRUE(cell.renderingSpin()->isAnimating()); // still waiting for its own
    images->answer(indexOf(second, Kind::listThumbnail), solidImage(Qt::blue));
    EXPECT_EQ(cell.renderedImageView()->image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(CellTest, ReuseStopsSpinnersClearsImagesRetriesAndHover)
{
    const Trov trov = historyTrov("u", historyNow());
    cellOf(GalleryListType::both, trov);
    // One image succeeds and the other fails, so that reuse has both a picture and a retry button
    // to clear away.
    images->answer(indexOf(trov, Kind::originThumbnail), solidImage(Qt::green));
    images->answer(indexOf(trov, Kind::listThumbnail), QImage());
    cell.mouseEntered(QString());
    ASSERT_FALSE(cell.retryRenderingButton()->isHidden());
    cell.prepareForReuse();
    EXPECT_FALSE(cell.originSpin()->isAnimating());
    EXPECT_FALSE(cell.originImageView()->hasImage());
    EXPECT_TRUE(cell.retryRenderingButton()->isHidden());
    EXPECT_FALSE(cell.isHovered());
    EXPECT_EQ(cell.borderColor(), ColorPalette::vantrelListScreenshotBorder());
}

TEST_F(CellTest, NothingRecognisedShowsTheTemplateExceptInTheOriginalList)
{
    QJsonObject empty{{"text", QJsonValue::Null}, {"images", QJsonObject{}}};
    const Trov trov = historyTrov("e", historyNow(), empty);
    // The rest of the test holds only for an item of this type, so a change in how null text and
    // missing images are classified stops it here.
    ASSERT_EQ(trov.type(), TrovType::empty);
    cellOf(GalleryListType::both, trov);
    EXPECT_TRUE(cell.renderedImageView()->showsIcon());
    EXPECT_FALSE(cell.renderedImageView()->scalesProportionally());
    EXPECT_TRUE(cell.originImageView()->showsIcon()); // no origin thumbnail address either
    // The template needs no loading and the item has no thumbnail address, so the cell asks for
    // nothing.
    EXPECT_TRUE(images->requests.empty());

    cell.prepareForReuse();
    cellOf(GalleryListType::original, trov);
    EXPECT_FALSE(cell.originImageView()->hasImage()); // the rendered slot's image fills it: none
}

TEST_F(CellTest, TheOriginalListFillsTheOriginSlotWithTheListImageWhenThereIsNoThumbnail)
{
    // Only the rendered thumbnail has an address. The origin thumbnail is therefore not requested,
    // and the one answer below has to serve the origin slot.
    QJsonObject noOrigin{{"images", QJsonObject{{"rendered", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://img.test/x"}}}}}}}};
    const Trov trov = historyTrov("o", historyNow(), noOrigin);
    cellOf(GalleryListType::original, trov);
    EXPECT_EQ(request(trov, Kind::originThumbnail), nullptr);
    images->answer(indexOf(trov, Kind::listThumbnail), solidImage(Qt::blue));
    EXPECT_EQ(cell.originImageView()->image().pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(CellTest, AnItemOnlyOnThisMachineIsRenderedAndRetriesInEveryList)
{
    const Trov trov = historyTrov("local", historyNow(), {{"createdLocalOnly", true}, {"images", QJsonObject{}}});
    cellOf(GalleryListType::both, trov);
    // The request carries no download kind, which is why it is looked up with nullopt: this item
    // has no image addresses to fetch a thumbnail from.
    ASSERT_NE(request(trov, std::nullopt), nullptr);
    images->answer(indexOf(trov, std::nullopt), QImage());
    EXPECT_FALSE(cell.retryRenderingButton()->isHidden());
}

// Keeps what the cell asks for in the order it came and does nothing else, so tests can check both
// the content and the absence of a call.
class RecordingCellDelegate final : public TrovListCollectionViewItemDelegate {
public:
    std::vector<QUrl> opened;
    std::vector<QString> removed;
    void userDidChooseOpenTrovWebWith(const QUrl &url) override { opened.push_back(url); }
    void userDidChooseRemoveWithTrovID(const QString &id) override { removed.push_back(id); }
};

TEST_F(CellTest, DeleteNamesTheItemAndHoverSwapsTheButtonImages)
{
    RecordingCellDelegate delegate;
    cell.setDelegate(&delegate);
    // Removal is reported by item id, so a cell that has not been given an item must stay silent.
    cell.onRemove(); // no item yet
    EXPECT_TRUE(delegate.removed.empty());
    cellOf(GalleryListType::both, historyTrov("d", historyNow()));
    cell.onRemove();
    EXPECT_EQ(delegate.removed, std::vector<QString>{"d"});
    cell.onOpenTrovWeb(); // no signed-in user: no address, nothing asked
    EXPECT_TRUE(delegate.opened.empty());

    // The name tells which button the pointer is over and picks the image to swap. Entering a
    // button also highlights the border of the whole cell.
    cell.mouseEntered(QStringLiteral("removeTrovButtonName"));
    EXPECT_EQ(cell.removeImageName(), "trash_hover_icon");
    EXPECT_EQ(cell.borderColor(), QColor(58, 181, 255));
    cell.mouseExited(QStringLiteral("removeTrovButtonName"));
    EXPECT_EQ(cell.removeImageName(), "trash_icon");
    EXPECT_FALSE(cell.isHovered()); // leaving a button clears the cell's border too
    cell.mouseEntered(QStringLiteral("openTrovWebCellButtonName"));
    EXPECT_EQ(cell.openTrovWebImageName(), "open_hover");
    // No mouseExited comes between these two calls: entering without a button name is enough to
    // put the open button's normal image back.
    cell.mouseEntered(QString());
    EXPECT_EQ(cell.openTrovWebImageName(), "open_normal");
}

TEST_F(CellTest, TheDateStyleMarksTheRecentItem)
{
    cellOf(GalleryListType::both, historyTrov("n", historyNow()));
    EXPECT_EQ(cell.dateLabel()->text(), "a moment ago");
    // Setting isRecent alone is not relied on to repaint the label; applyDateStyle follows each
    // change and turns the flag into a colour, in both directions.
    cell.isRecent = true;
    cell.applyDateStyle();
    EXPECT_EQ(cell.dateLabel()->palette().color(QPalette::WindowText), QColor(15, 15, 15));
    cell.isRecent = false;
    cell.applyDateStyle();
    EXPECT_EQ(cell.dateLabel()->palette().color(QPalette::WindowText), QColor(70, 70, 71));
}

} // namespace
