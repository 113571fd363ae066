// A real drag under the X server: the button's drag is dropped on a widget
// of this process, which reads the data and takes the move.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "ui/DraggableButton.h"
#include "ui/DropTarget.h"

using namespace vtt;

namespace {


// Queues the action when the first move with a button held reaches the
// watched widget.
class OnFirstMove : public QObject {
public:
    explicit OnFirstMove(std::function<void()> action) : m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && m_action) {
            QTimer::singleShot(0, this, m_action);
            m_action = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

TEST(DraggableButtonX11Test, DragDroppedInsideTheProcessIsAMoveWithTheData)
{
    QFile::remove(DraggableButton::dragFilePath());
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new DraggableButton;
    button->setText(QStringLiteral("CSV"));
    button->setFixedSize(80, 30);
    auto *target = new test::DropTarget;
    target->setAcceptDrops(true);
    target->setFixedSize(120, 80);
    layout->addWidget(button);
    layout->addWidget(target);
    const QString table = QStringLiteral("a,b\n1,2\n");
    button->format = TrovOutputFormatV2(TrovOutputFormatV2::FormatType::csv, LatexDelimiters(), table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QPoint start = button->rect().center();
    const QPoint end = target->mapTo(&window, target->rect().center());
    // The drag runs its own event loop: the moves and the release are queued
    // when the move that starts it arrives, so they come from inside it.
    const auto dropOnTarget = [&] {
        QTest::mouseMove(&window, end - QPoint(10, 0));
        QTest::mouseMove(&window, end);
        QTimer::singleShot(0, &window, [&] { QTest::mouseRelease(&window, Qt::LeftButton, {}, end); });
    };
    OnFirstMove queueDrop(dropOnTarget);
    button->installEventFilter(&queueDrop);
    QTest::mousePress(button, Qt::LeftButton, {}, start);
    QTest::mouseMove(button, start + QPoint(12, 0));

    ASSERT_TRUE(test::waitUntil([&] { return target->context.has_value(); }));
    EXPECT_EQ(*target->context, DraggingContext::withinApplication);
    EXPECT_EQ(target->text, table);
    ASSERT_EQ(target->urls.size(), 1);
    EXPECT_EQ(target->urls.first(), QUrl::fromLocalFile(DraggableButton::dragFilePath()));
    QFile file(DraggableButton::dragFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), table.toUtf8());
}
