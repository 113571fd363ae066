#include "platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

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

namespace {

// The root window's pixels in one GetImage request, when the root visual is
// the usual 24-bit true colour in 32-bit little-endian pixels, which is
// QImage::Format_RGB32 as it stands. Qt's own grab converts pixel by pixel
// and takes ten to thirty times as long, which the capture hot key feels.
// A null image when the server's format is another or the read fails.
QImage grabRootDirectly(const QRect &nativeRect)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || nativeRect.isEmpty())
        return {};
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};
    const xcb_screen_t *root = xcb_setup_roots_iterator(setup).data;
    if (!root || root->root_depth != 24)
        return {};
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == 24)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    const xcb_visualtype_t *visual = nullptr;
    for (auto depth = xcb_screen_allowed_depths_iterator(root); depth.rem && !visual; xcb_depth_next(&depth))
        for (auto type = xcb_depth_visuals_iterator(depth.data); type.rem; xcb_visualtype_next(&type))
            if (type.data->visual_id == root->root_visual) {
                visual = type.data;
                break;
            }
    if (!thirtyTwoBits || !visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000
        || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return {};

    const QRect rootRect(0, 0, root->width_in_pixels, root->height_in_pixels);
    const QRect area = nativeRect.intersected(rootRect);
    if (area != nativeRect)
        return {};
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, qint16(area.x()), qint16(area.y()),
                      quint16(area.width()), quint16(area.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image;
    const qsizetype bytesPerLine = qsizetype(area.width()) * 4;
    if (reply->depth == 24 && qsizetype(xcb_get_image_data_length(reply)) >= bytesPerLine * area.height()) {
        image = QImage(area.size(), QImage::Format_RGB32);
        const uint8_t *data = xcb_get_image_data(reply);
        if (image.bytesPerLine() == bytesPerLine) {
            std::memcpy(image.bits(), data, size_t(bytesPerLine * area.height()));
        } else {
            for (int y = 0; y < area.height(); ++y)
                std::memcpy(image.scanLine(y), data + y * bytesPerLine, size_t(bytesPerLine));
        }
    }
    std::free(reply);
    return image;
}

} // namespace

QImage QtScreenCapture::grab(const CaptureScreen &screen)
{
    QScreen *target = qtScreen(screen);
    if (!target)
        return {};
    // A screen keeps its native origin; only its size is scaled.
    const qreal ratio = screen.devicePixelRatio;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && ratio == std::round(ratio)) {
        QImage image = grabRootDirectly(QRect(screen.frame.topLeft(), screen.frame.size() * int(ratio)));
        if (!image.isNull()) {
            image.setDevicePixelRatio(ratio);
            return image;
        }
    }
    // Window 0 is the desktop itself; the area is given relative to the screen.
    const QPixmap pixmap = target->grabWindow(0, 0, 0, screen.frame.width(), screen.frame.height());
    QImage image = pixmap.toImage();
    if (!image.isNull())
        image.setDevicePixelRatio(screen.devicePixelRatio);
    return image;
}

} // namespace vtt
