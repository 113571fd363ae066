// A drag source for end-to-end runs: a small window at the given place that
// starts a drag of the given files (as a file-URL list) once the pointer
// moves with the button held, as a file manager would. The drag then
// follows the pointer, which the test moves with XTest, to the application
// under test. Prints "ready" once the window is shown and exits when the
// drag has ended.
//
//   vtt_e2e_drag_source <x> <y> <file>...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source final : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("vtt drag source"));
        setFixedSize(160, 100);
        setStyleSheet(QStringLiteral("background: rgb(255, 224, 160);"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed || m_dragging || !(event->buttons() & Qt::LeftButton))
            return;
        m_dragging = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(result));
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QApplication::quit);
    }
    void showEvent(QShowEvent *) override
    {
        QTimer::singleShot(300, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }

private:
    QList<QUrl> m_urls;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QList<QUrl> urls;
    for (int i = 3; i < args.size(); ++i)
        urls << QUrl::fromLocalFile(args.at(i));
    Source source(urls);
    source.move(args.at(1).toInt(), args.at(2).toInt());
    source.show();
    return app.exec();
}
