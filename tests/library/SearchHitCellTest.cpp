// The stand-alone search-hit cell with scripted image and render sources.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "library/TrovSearchListCollectionViewItem.h"
#include "platform/ProgressIndicator.h"
#include "ui/LayerView.h"

using namespace vtt;
using ImageType = ImageDataSource::DownloadImageType;

namespace {

// Drives one search-hit cell with no network and no renderer. `hit` builds the item from service
// JSON, and the fixture's two callbacks only store what the cell asks for, so a test decides when
// and with what a request is answered. Requests are kept in call order, which lets a test pick
// them by index. A loading test calls setTrov first, then the load methods, then a stored
// completion, and reads the cell's views.
Trov hit(const QString &id, bool withThumbnail = true, bool withContent = true, bool localOnly = false)
{
    QJsonObject json{{"id", id}, {"created_at", "2026-02-01T10:00:00Z"}};
    if (withContent)
        json.insert("text", "x + 1");
    if (withThumbnail)
        json.insert("images", QJsonObject{{"original", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://i/" + id}}}}}});
    if (localOnly)
        json.insert("createdLocalOnly", true);
    return Trov::initFromDictionary(json).value();
}

QImage pixel()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

class SearchHitCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SearchHitImageServices services;
        services.loadImage = [this](const Trov &trov, ImageType type, ImageDataSource::Completion completion) {
            loads.push_back({trov, type, std::move(completion)});
        };
        services.renderLocally = [this](RendererTask task) { renders.push_back(std::move(task)); };
        cell = std::make_unique<TrovSearchListCollectionViewItem>(services);
        cell->view();
    }
    struct Load {
        Trov trov;
        ImageType type;
        ImageDataSource::Completion completion;
    };
    std::vector<Load> loads;
    std::vector<RendererTask> renders;
    // Declared last, so the cell is destroyed before the vectors its callbacks write to.
    std::unique_ptr<TrovSearchListCollectionViewItem> cell;
};

} // namespace

TEST_F(SearchHitCellTest, AnItemWithoutContentOrThumbnailLoadsNothing)
{
    // With neither a text nor an images key, both load paths must stop before asking for anything,
    // and must leave no spinner or retry button behind.
    cell->setTrov(hit("a", false, false));
    cell->loadRenderedImage();
    cell->loadOriginImage();
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(renders.empty());
    EXPECT_FALSE(cell->renderingSpin()->isAnimating());
    EXPECT_FALSE(cell->originSpin()->isAnimating());
    EXPECT_TRUE(cell->retryOriginButton()->isHidden());
    EXPECT_TRUE(cell->retryRenderingButton()->isHidden());
}

TEST_F(SearchHitCellTest, BothImagesLoadFromTheCacheAndAMissingOneOffersARetry)
{
    cell->setTrov(hit("a"));
    cell->loadOriginImage();
    cell->loadRenderedImage();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].type, ImageType::originThumbnail);
    EXPECT_EQ(loads[1].type, ImageType::listThumbnail);
    EXPECT_TRUE(cell->originSpin()->isAnimating());
    Trov withOrigin = loads[0].trov;
    withOrigin.originImageThumbnail = pixel();
    loads[0].completion(withOrigin, true);
    EXPECT_FALSE(cell->originSpin()->isAnimating());
    EXPECT_FALSE(cell->originImageView()->pixmap().isNull());
    // The item comes back without a list image, which the cell takes as a failure: the spinner
    // stops and the retry button appears.
    loads[1].completion(loads[1].trov, true); // no list image to be had
    EXPECT_FALSE(cell->renderingSpin()->isAnimating());
    EXPECT_FALSE(cell->retryRenderingButton()->isHidden());

    cell->retryRenderingButton()->click();
    EXPECT_TRUE(cell->retryRenderingButton()->isHidden());
    // The retry is a new request at index 2; the button is hidden at once, before the answer
    // comes.
    ASSERT_EQ(loads.size(), 3u);
    Trov withList = loads[2].trov;
    // The picture is put in renderedListImage this time, not in a thumbnail field, and the cell
    // has to show it from there.
    withList.renderedListImage = pixel();
    loads[2].completion(withList, true);
    EXPECT_FALSE(cell->renderedImageView()->pixmap().isNull());
    EXPECT_TRUE(cell->retryRenderingButton()->isHidden());
}

TEST_F(SearchHitCellTest, AnItemMadeHereIsRenderedByTheHighPriorityQueue)
{
    cell->setTrov(hit("local", false, true, true));
    cell->loadRenderedImage();
    EXPECT_TRUE(loads.empty());
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].type, TrovRenderer::RenderType::list);
    EXPECT_TRUE(renders[0].dataFormats.isEmpty());
    EXPECT_FALSE(renders[0].exportPreset);
    renders[0].renderCompletion(pixel(), renders[0].trov, std::nullopt);
    EXPECT_FALSE(cell->renderedImageView()->pixmap().isNull());
}

TEST_F(SearchHitCellTest, AReusedCellIgnoresTheLateImageOfItsOldItem)
{
    cell->setTrov(hit("old"));
    cell->loadOriginImage();
    cell->prepareForReuse();
    cell->setTrov(hit("new"));
    // loads[0] still belongs to "old". Its picture must not land in the cell that now holds "new",
    // nor bring up a retry button.
    Trov late = loads[0].trov;
    late.originImageThumbnail = pixel();
    loads[0].completion(late, true);
    EXPECT_TRUE(cell->originImageView()->pixmap().isNull());
    EXPECT_TRUE(cell->retryOriginButton()->isHidden());

    // A cell that is gone is not touched.
    cell->loadOriginImage();
    auto completion = loads.back().completion;
    cell.reset();
    // loads belongs to the fixture and outlives the cell, so the request can be answered after the
    // reset. There is nothing to compare: the call only has to return without using the destroyed
    // cell.
    completion(loads.back().trov, true);
}

TEST_F(SearchHitCellTest, ThePointerDrawsABlueBorderThatReuseAndDisappearingRemove)
{
    cell->mouseEntered();
    EXPECT_EQ(cell->imagesContainer()->borderWidth(), 2.0);
    EXPECT_EQ(cell->imagesContainer()->borderColor(), QColor(0, 147, 255));
    cell->mouseExited();
    EXPECT_EQ(cell->imagesContainer()->borderWidth(), 0.0);
    cell->mouseEntered();
    cell->prepareForReuse();
    EXPECT_EQ(cell->imagesContainer()->borderWidth(), 0.0);
    cell->mouseEntered();
    // Qt sends a hide event only to a widget that was visible, so the view is shown first.
    cell->view()->show();
    cell->view()->hide();
    EXPECT_EQ(cell->imagesContainer()->borderWidth(), 0.0);
    EXPECT_EQ(cell->imagesContainer()->cornerRadius(), 6.0);
}
