#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "settings/NewOcrVersionViews.h"

using namespace vtt;

namespace {

TEST(NewOcrVersionBanner, AClickOnTheStripRunsTheCallbackBeforeTheBannerLeaves)
{
    QWidget owner;
    owner.resize(600, 200);
    QPointer<NewOcrVersionBannerView> banner = new NewOcrVersionBannerView(QRect(0, 0, 600, 40), &owner);
    owner.show();
    bool hadParentWhenRun = false;
    int tries = 0, closes = 0;
    banner->tryItCompletion = [&] {
        ++tries;
        hadParentWhenRun = banner->parentWidget() == &owner;
    };
    banner->closeCompletion = [&] { ++closes; };
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(hadParentWhenRun);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->parentWidget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(banner);
}

TEST(NewOcrVersionBanner, TheCloseButtonRemovesTheBannerBeforeItsCallback)
{
    QWidget owner;
    QPointer<NewOcrVersionBannerView> banner = new NewOcrVersionBannerView(QRect(0, 0, 600, 40), &owner);
    bool hadParentWhenRun = true;
    int tries = 0;
    banner->tryItCompletion = [&] { ++tries; };
    banner->closeCompletion = [&] { hadParentWhenRun = banner->parentWidget() != nullptr; };
    banner->closeButton()->click();
    EXPECT_FALSE(hadParentWhenRun);
    EXPECT_EQ(tries, 0);
    EXPECT_EQ(banner->parentWidget(), nullptr);
}

TEST(NewOcrVersionBanner, WithoutCallbacksItStillRemovesItself)
{
    QWidget owner;
    auto *first = new NewOcrVersionBannerView(QRect(0, 0, 600, 40), &owner);
    auto *second = new NewOcrVersionBannerView(QRect(0, 50, 600, 40), &owner);
    owner.show();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(10, 10));
    second->closeButton()->click();
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_EQ(second->parentWidget(), nullptr);
}

TEST(NewOcrVersionBanner, OnlyTheLastWordsAreUnderlined)
{
    NewOcrVersionBannerView banner(QRect(0, 0, 600, 40));
    QTextDocument document;
    document.setHtml(banner.label()->text());
    EXPECT_EQ(document.toPlainText(), NewOcrVersionBannerView::kMessage);
    const QString lead = QStringLiteral("You are now using OCR 2.0! ");
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const bool underlined = fragment.charFormat().fontUnderline();
            if (fragment.text() == NewOcrVersionBannerView::kLink)
                EXPECT_TRUE(underlined);
            else
                EXPECT_FALSE(underlined) << fragment.text().toStdString();
        }
    EXPECT_EQ(NewOcrVersionBannerView::kMessage.right(24), NewOcrVersionBannerView::kLink);
    EXPECT_EQ(newOcrVersionBannerBlue(), QColor::fromRgbF(0, 147 / 255.0f, 1, 1));
}

TEST(NewOcrVersionInfo, OnlyTheOkButtonRemovesTheNotice)
{
    QWidget owner;
    owner.resize(400, 300);
    auto *notice = new NewOcrVersionInfoView(&owner);
    notice->setGeometry(0, 0, 400, 300);
    owner.show();
    QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(notice->parentWidget(), &owner);
    EXPECT_EQ(notice->okButton()->text(), QStringLiteral("OK"));
    notice->okButton()->click();
    EXPECT_EQ(notice->parentWidget(), nullptr);
}

} // namespace
