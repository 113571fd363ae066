/*
 * Checks the button's drag data without running a real drag: the tests take the object
 * makeDragData returns, ask it for text or URLs as a receiver would, and look at what came back
 * and at the file on disk. The request counters show when data was actually produced. The file
 * path is static and so shared by all buttons, which is why the fixture clears it around each
 * test. Clicks and drop events are sent straight to the widgets, so their handlers have run by the
 * next line.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "support/QtPrinters.h"
#include "ui/DraggableButton.h"
#include "ui/DropTarget.h"

using namespace vtt;

namespace {

class ExportRecorder : public QObject, public DraggableButtonDelegate {
public:
    int exports = 0;
    void exportCSV() override { ++exports; }
};

// Gives an empty array when the file can't be opened, so a missing file fails a comparison with
// non-empty bytes but looks the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TrovOutputFormatV2 csv(const QString &text)
{
    return TrovOutputFormatV2(TrovOutputFormatV2::FormatType::csv, LatexDelimiters(), text);
}


class DraggableButtonTest : public ::testing::Test {
protected:
    // A file left by an earlier run would break the checks that nothing has been written yet.
    void SetUp() override { QFile::remove(DraggableButton::dragFilePath()); }
    void TearDown() override { QFile::remove(DraggableButton::dragFilePath()); }
    DraggableButton button;
};

} // namespace

TEST_F(DraggableButtonTest, DataIsFilledOnlyWhenAsked)
{
    const QString table = QStringLiteral("x;y\n1;\u00e9\u20ac\n");
    button.format = csv(table);
    // No QDrag takes over the data here, so the test owns it and has to delete it.
    std::unique_ptr<DraggableButtonMimeData> data(button.makeDragData());
    EXPECT_EQ(data->formats(), (QStringList{"text/plain", "text/uri-list"}));
    EXPECT_FALSE(QFile::exists(DraggableButton::dragFilePath())); // nothing written at the start

    EXPECT_EQ(data->text(), table);
    EXPECT_EQ(data->textRequests(), 1);
    EXPECT_FALSE(QFile::exists(DraggableButton::dragFilePath())); // text alone writes no file

    // Asking for the URLs is what writes the file; the name is fixed, only the content follows the
    // table.
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first(), QUrl::fromLocalFile(DraggableButton::dragFilePath()));
    EXPECT_TRUE(DraggableButton::dragFilePath().endsWith(QStringLiteral("/result.csv")));
    // The accented letter takes two bytes in UTF-8 and the euro sign three, so a file written in a
    // one-byte encoding would not match.
    EXPECT_EQ(fileBytes(DraggableButton::dragFilePath()), table.toUtf8());
}

TEST_F(DraggableButtonTest, FormatIsReadWhenTheReceiverAsksAndEachDragOverwritesTheFile)
{
    button.format = csv(QStringLiteral("first"));
    std::unique_ptr<DraggableButtonMimeData> first(button.makeDragData());
    (void)first->urls();
    EXPECT_EQ(fileBytes(DraggableButton::dragFilePath()), QByteArray("first"));

    // Shorter than the first text on purpose: writing over the old file without truncating it
    // would leave "2ndst".
    button.format = csv(QStringLiteral("2nd"));
    std::unique_ptr<DraggableButtonMimeData> second(button.makeDragData());
    (void)second->urls();
    EXPECT_EQ(fileBytes(DraggableButton::dragFilePath()), QByteArray("2nd")); // replaced, not appended
}

TEST_F(DraggableButtonTest, WithoutFormatOrButtonADragCarriesNothing)
{
    std::unique_ptr<DraggableButtonMimeData> none(button.makeDragData());
    EXPECT_TRUE(none->text().isEmpty());
    EXPECT_TRUE(none->urls().isEmpty());
    EXPECT_FALSE(QFile::exists(DraggableButton::dragFilePath()));
    EXPECT_EQ(button.provideDataForType(QStringLiteral("image/png")), std::nullopt);

    auto *gone = new DraggableButton;
    gone->format = csv(QStringLiteral("a"));
    std::unique_ptr<DraggableButtonMimeData> orphan(gone->makeDragData());
    // The data outlives its button here. A format was set, so the empty text can only come from
    // the button being gone.
    delete gone;
    EXPECT_TRUE(orphan->text().isEmpty());
}

TEST_F(DraggableButtonTest, OperationsAndPasteboardTypes)
{
    EXPECT_EQ(DraggableButton::sourceOperationMaskForDraggingContext(DraggingContext::outsideApplication),
              Qt::CopyAction);
    EXPECT_EQ(DraggableButton::sourceOperationMaskForDraggingContext(DraggingContext::withinApplication),
              Qt::MoveAction);
    EXPECT_TRUE(button.writableTypesForPasteboard().isEmpty());
    // An empty table still counts as a format: the offered types depend on whether a format is
    // set, not on the length of its text.
    button.format = csv(QString());
    EXPECT_EQ(button.writableTypesForPasteboard(), (QStringList{"text/plain", "text/uri-list"}));
    button.format = csv(QStringLiteral("a"));
    EXPECT_EQ(button.writableTypesForPasteboard(), (QStringList{"text/plain", "text/uri-list"}));
    EXPECT_FALSE(button.pasteboardPropertyListForType(QStringLiteral("text/plain")).isValid());
}

TEST_F(DraggableButtonTest, ClickAsksTheDelegateAndNeverSendsClicked)
{
    QWidget window;
    auto *target = new DraggableButton(&window);
    target->setGeometry(0, 0, 80, 30);
    window.resize(100, 50);
    window.show();
    int clicked = 0;
    QObject::connect(target, &QPushButton::clicked, [&] { ++clicked; });

    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 15)); // no delegate: nothing
    ExportRecorder recorder;
    target->setDelegate(&recorder);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 15));
    // Exactly one: the click made before the delegate was set is dropped, not kept for later.
    EXPECT_EQ(recorder.exports, 1);
    EXPECT_EQ(clicked, 0);

    {
        ExportRecorder gone;
        target->setDelegate(&gone);
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 15)); // weakly held: nothing
    EXPECT_EQ(target->delegate(), nullptr);
}

TEST_F(DraggableButtonTest, DropIntoThisProcessReadsTheDataLazily)
{
    const QString table = QStringLiteral("a,b\n1,2\n");
    button.format = csv(table);
    test::DropTarget target;
    target.setAcceptDrops(true);
    std::unique_ptr<DraggableButtonMimeData> data(button.makeDragData());

    // The event only borrows the data, which must therefore outlive both events.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(data->textRequests() + data->fileRequests(), 0); // entering reads nothing

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target.text, table);
    ASSERT_EQ(target.urls.size(), 1);
    EXPECT_EQ(fileBytes(target.urls.first().toLocalFile()), table.toUtf8());
    // The target's drop handler asks for the text once and the URLs once, so a count of 2 would
    // mean that the data was produced again.
    EXPECT_EQ(data->textRequests(), 1);
    EXPECT_EQ(data->fileRequests(), 1);
}
