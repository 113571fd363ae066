// The two typed-item editors on a real X server with the real renderer
// page, saved as screen images (VTT_SNAPSHOT_DIR, else the temporary
// folder) for a person to look at.
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "library/LibraryScenes.h"
#include "library/TrovCreatorViewController.h"
#include "library/TrovEditorViewController.h"
#include "platform/KeyedArchiver.h"
#include "platform/Storyboard.h"
#include "rendering/RenderingScenes.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Shows each editor in the top left corner of the screen, fills it with a formula or typed
// markdown, waits for the web page to render it and saves the screen as an image. The picture is
// taken of the whole screen, not of one widget, so whatever else is visible ends up in it. The
// helper returns false when the image can't be written. The images themselves are not compared;
// the checks cover only loading, the preview height, the save button and the writing.
bool saveEditorScreen(const QString &name)
{
    QTest::qWait(300); // the last frame reaches the server
    const QString path = QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath(name);
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

} // namespace

TEST(EditorScreenshots, TheItemEditorAndTheNewItemEditorWithTheirPreviews)
{
    rendering::registerScenes();
    {
        TrovEditorViewController editor;
        editor.view()->move(0, 0);
        editor.view()->resize(720, 560);
        editor.view()->show();
        const QJsonObject json{{"id", "shot-1"},
                               {"latex", "\\int_0^1 x^2 \\, dx = \\frac{1}{3}"},
                               {"text", "\\( \\int_0^1 x^2 \\, dx = \\frac{1}{3} \\)"}};
        Trov trov = Trov::initFromDictionary(json).value();
        trov.data = KeyedArchiver::archive(json).value();
        editor.loadTrov(trov, false, 720);
        // A height above the minimum can come only from a rendered page, so this wait stands in
        // for a signal that the formula is there.
        ASSERT_TRUE(test::waitUntil([&] { return editor.previewHeight() > TrovEditorViewController::minRenderedContentHeight; }))
            << "the page answered with the formula's height";
        EXPECT_TRUE(editor.saveButton()->isEnabled());
        EXPECT_TRUE(saveEditorScreen(QStringLiteral("editor-item-latex.png")));
    }
    {
        TrovCreatorViewController creator;
        creator.view()->move(0, 0);
        creator.view()->resize(720, 560);
        creator.view()->show();
        creator.setRenderingMode(WebRenderingMode::markdown);
        creator.textView()->setFocus();
        QTest::keyClicks(creator.textView(), QStringLiteral("A table and a formula $e^{i\\pi} + 1 = 0$:"));
        QTest::keyClick(creator.textView(), Qt::Key_Return);
        // The second Return leaves an empty line, which separates the table from the paragraph
        // before it.
        QTest::keyClick(creator.textView(), Qt::Key_Return);
        QTest::keyClicks(creator.textView(), QStringLiteral("| n | n! |"));
        QTest::keyClick(creator.textView(), Qt::Key_Return);
        QTest::keyClicks(creator.textView(), QStringLiteral("|---|---|"));
        QTest::keyClick(creator.textView(), Qt::Key_Return);
        QTest::keyClicks(creator.textView(), QStringLiteral("| 5 | 120 |"));
        ASSERT_TRUE(test::waitUntil([&] { return creator.webController()->isLoaded(); }));
        // Being loaded says nothing about whether the last keystroke has been rendered, hence a
        // fixed wait on top.
        QTest::qWait(1500); // the answer of the last change
        EXPECT_TRUE(saveEditorScreen(QStringLiteral("editor-new-item-markdown.png")));
    }
    Storyboard::remove(QStringLiteral("ResultSupport"));
}
