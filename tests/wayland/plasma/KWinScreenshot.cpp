// A picture of the whole KWin desktop for the tests, through KWin's own
// screenshot interface (org.kde.KWin.ScreenShot2 CaptureWorkspace), which
// KWin answers only for programs whose installed desktop entry asks for it
// (X-KDE-DBUS-Restricted-Interfaces).
//
//   vtt_plasma_screenshot OUT.png [OUTPUT | {WINDOW-UUID}]
//     the whole desktop, one output or one window
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <QVariantMap>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: vtt_plasma_screenshot OUT.png [OUTPUT | {WINDOW-UUID}]\n");
        return 2;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return 1;
    // The call's copy of the pipe's write end goes with the call, before
    // the picture is read to the end.
    const QDBusMessage reply = [&] {
        const QString method = QString::fromLatin1(argc == 2 ? "CaptureWorkspace"
                                                   : argv[2][0] == '{' ? "CaptureWindow" // a window's uuid
                                                                        : "CaptureScreen");
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
                                                           QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                           QStringLiteral("org.kde.KWin.ScreenShot2"), method);
        if (argc == 3)
            call << QString::fromLocal8Bit(argv[2]);
        call << QVariantMap{{QStringLiteral("native-resolution"), true}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(pipeFds[1]));
        ::close(pipeFds[1]);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    }();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::fprintf(stderr, "vtt_plasma_screenshot: %s\n", qPrintable(reply.errorName() + QStringLiteral(": ") + reply.errorMessage()));
        return 1;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().first());
    QFile in;
    if (!in.open(pipeFds[0], QIODevice::ReadOnly, QFile::AutoCloseHandle))
        return 1;
    const QByteArray data = in.readAll();
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) {
        std::fprintf(stderr, "vtt_plasma_screenshot: no picture (%d x %d, %lld bytes)\n", width, height, qlonglong(data.size()));
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format);
    return image.copy().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
