#include "platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <vector>

#include "platform/NotificationCenter.h"

namespace vtt {

const QString ScreenCapture::didChangeScreenParametersNotification =
    QStringLiteral("NSApplicationDidChangeScreenParametersNotification");

namespace {
ScreenCapture *installed = nullptr;
} // namespace

std::optional<CaptureScreen> ScreenCapture::mainScreen() const
{
    const QList<CaptureScreen> all = screens();
    for (const CaptureScreen &screen : all)
        if (screen.isPrimary)
            return screen;
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

QScreen *ScreenCapture::qtScreen(const CaptureScreen &) const
{
    return nullptr;
}

ScreenCapture &ScreenCapture::shared()
{
    if (installed)
        return *installed;
    static QtScreenCapture real;
    return real;
}

void ScreenCapture::setShared(ScreenCapture *capture)
{
    installed = capture;
}

QSizeF dotsPerInch(const CaptureScreen &screen)
{
    const QSizeF mm = screen.physicalSizeMillimetres;
    if (mm.width() <= 0 || mm.height() <= 0 || screen.frame.isEmpty())
        return {72, 72};
    return {screen.frame.width() * 25.4 / mm.width(), screen.frame.height() * 25.4 / mm.height()};
}

// --- QtScreenCapture ---------------------------------------------------------

struct QtScreenCapture::Impl {
    std::vector<QMetaObject::Connection> connections;

    void watch(QScreen *screen)
    {
        connections.push_back(QObject::connect(screen, &QScreen::geometryChanged, [] { changed(); }));
    }
    static void changed()
    {
        NotificationCenter::defaultCenter().post(ScreenCapture::didChangeScreenParametersNotification);
    }
};

QtScreenCapture::QtScreenCapture() : d(std::make_unique<Impl>())
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    for (QScreen *screen : QGuiApplication::screens())
        d->watch(screen);
    d->connections.push_back(QObject::connect(app, &QGuiApplication::screenAdded, [this](QScreen *screen) {
        d->watch(screen);
        Impl::changed();
    }));
    d->connections.push_back(QObject::connect(app, &QGuiApplication::screenRemoved, [] { Impl::changed(); }));
    d->connections.push_back(
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, [] { Impl::changed(); }));
}

QtScreenCapture::~QtScreenCapture()
{
    for (const auto &connection : d->connections)
        QObject::disconnect(connection);
}

CaptureScreen QtScreenCapture::describe(const QScreen *screen)
{
    CaptureScreen described;
    described.name = screen->name();
    described.frame = screen->geometry();
    described.devicePixelRatio = screen->devicePixelRatio();
    described.physicalSizeMillimetres = screen->physicalSize();
    described.isPrimary = screen == QGuiApplication::primaryScreen();
    return described;
}

QList<CaptureScreen> QtScreenCapture::screens() const
{
    QList<CaptureScreen> all;
    for (const QScreen *screen : QGuiApplication::screens())
        all.append(describe(screen));
    return all;
}

QScreen *QtScreenCapture::qtScreen(const CaptureScreen &screen) const
{
    for (QScreen *candidate : QGuiApplication::screens())
        if (candidate->name() == screen.name)
            return candidate;
    return nullptr;
}

QImage QtScreenCapture::grab(const CaptureScreen &screen)
{
    QScreen *target = qtScreen(screen);
    if (!target)
        return {};
    // Window 0 is the desktop itself; the area is given relative to the screen.
    const QPixmap pixmap = target->grabWindow(0, 0, 0, screen.frame.width(), screen.frame.height());
    QImage image = pixmap.toImage();
    if (!image.isNull())
        image.setDevicePixelRatio(screen.devicePixelRatio);
    return image;
}

} // namespace vtt
