// A drop target for end-to-end runs: another program's window at the given
// place that takes what is dropped on it, as a file manager or an editor
// would: it offers the proposed action, and on the drop reads the dropped
// text and the file behind each local URL (asking the source for them then,
// as every receiver does). Prints "ready" once the window is shown, then
// one JSON line with what arrived and exits:
//   {"proposed": <action>, "possible": <actions>, "text": ..., "urls": [...],
//    "files": {"<path>": "<content>"}}
//
//   vtt_e2e_drop_target <x> <y>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Target final : public QWidget {
public:
    Target()
    {
        setWindowTitle(QStringLiteral("vtt drop target"));
        setFixedSize(200, 140);
        setStyleSheet(QStringLiteral("background: rgb(160, 224, 255);"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        QJsonObject arrived{{QStringLiteral("proposed"), int(event->proposedAction())},
                            {QStringLiteral("possible"), int(event->possibleActions())}};
        const QMimeData *data = event->mimeData();
        arrived.insert(QStringLiteral("text"), data->text());
        QJsonArray urls;
        QJsonObject files;
        for (const QUrl &url : data->urls()) {
            urls.append(url.toString());
            QFile file(url.toLocalFile());
            if (url.isLocalFile() && file.open(QIODevice::ReadOnly))
                files.insert(url.toLocalFile(), QString::fromUtf8(file.readAll()));
        }
        arrived.insert(QStringLiteral("urls"), urls);
        arrived.insert(QStringLiteral("files"), files);
        event->acceptProposedAction();
        std::printf("%s\n", QJsonDocument(arrived).toJson(QJsonDocument::Compact).constData());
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
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    Target target;
    target.move(args.at(1).toInt(), args.at(2).toInt());
    target.show();
    return app.exec();
}
