#include "platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <atomic>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/ApplicationTeardown.h"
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

namespace {

// Whether the root visual is the usual 24-bit true colour in 32-bit
// little-endian pixels, which is QImage::Format_RGB32 as it stands.
bool rootIsRGB32(xcb_connection_t *connection, const xcb_screen_t *root)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || root->root_depth != 24)
        return false;
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == 24)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    for (auto depth = xcb_screen_allowed_depths_iterator(root); depth.rem; xcb_depth_next(&depth))
        for (auto type = xcb_depth_visuals_iterator(depth.data); type.rem; xcb_visualtype_next(&type))
            if (type.data->visual_id == root->root_visual)
                return thirtyTwoBits && type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                    && type.data->red_mask == 0xff0000 && type.data->green_mask == 0xff00
                    && type.data->blue_mask == 0xff;
    return false;
}

// False once the application's X connection is about to close; an image
// that outlives it only lets go of its memory.
std::atomic<bool> connectionOpen{false};

// A shared-memory segment the X server writes a screen's pixels into, and
// the image over its memory; the image's last owner detaches it.
struct Segment {
    xcb_connection_t *connection;
    xcb_shm_seg_t id;
    void *memory;

    static void release(void *info)
    {
        auto *segment = static_cast<Segment *>(info);
        if (connectionOpen.load()) {
            xcb_shm_detach(segment->connection, segment->id);
            xcb_flush(segment->connection);
        }
        shmdt(segment->memory);
        delete segment;
    }

    // A new private segment attached to the server, wrapped as an image of
    // that size (its id in `seg`); null when the server refuses it.
    static QImage make(xcb_connection_t *connection, QSize size, xcb_shm_seg_t &seg)
    {
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return {};
        void *memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return {};
        }
        seg = xcb_generate_id(connection);
        xcb_generic_error_t *error = xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, id, 0));
        shmctl(id, IPC_RMID, nullptr); // gone once both sides have detached
        if (error) {
            std::free(error);
            shmdt(memory);
            return {};
        }
        return QImage(static_cast<uchar *>(memory), size.width(), size.height(), size.width() * 4,
                      QImage::Format_RGB32, &Segment::release, new Segment{connection, seg, memory});
    }
};

// Reads the root window's pixels straight into a shared-memory image kept
// per screen. The image is written again only while nobody else holds it
// (a capture that still uses the last grab gets a fresh segment), so a
// capture touches no fresh memory: faulting in a new buffer of a screen's
// size costs more than the read, and Qt's own grab converts pixel by pixel
// on top of that. Null when the server lacks shared memory or uses another
// pixel format; the caller then takes Qt's grab.
class RootGrabber {
public:
    QImage grab(const QString &screenName, const QRect &nativeRect, qreal ratio)
    {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || nativeRect.isEmpty())
            return {};
        const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!m_usable) { // the server's answers do not change: asked once
            const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
            m_usable = shm && shm->present && root && rootIsRGB32(connection, root);
            if (*m_usable && !connectionOpen.exchange(true))
                ApplicationTeardown::add([] { connectionOpen.store(false); });
        }
        // The size known at connection time; outside it Qt's grab serves.
        if (!*m_usable || !QRect(0, 0, root->width_in_pixels, root->height_in_pixels).contains(nativeRect))
            return {};

        Cached &cached = m_cache[screenName];
        QImage &image = cached.image;
        if (image.size() != nativeRect.size() || !image.isDetached())
            image = Segment::make(connection, nativeRect.size(), cached.seg);
        if (image.isNull()) {
            m_cache.remove(screenName);
            return {};
        }
        image.setDevicePixelRatio(ratio); // while unshared, so the image is not copied
        xcb_generic_error_t *error = nullptr;
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, root->root, qint16(nativeRect.x()), qint16(nativeRect.y()),
                              quint16(nativeRect.width()), quint16(nativeRect.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, cached.seg, 0),
            &error);
        const bool read = reply && !error && reply->depth == 24;
        std::free(reply);
        std::free(error);
        if (!read) {
            m_cache.remove(screenName);
            return {};
        }
        return image;
    }

private:
    struct Cached {
        QImage image;
        xcb_shm_seg_t seg = 0;
    };
    QHash<QString, Cached> m_cache;
    std::optional<bool> m_usable;
};

} // namespace

struct QtScreenCapture::Impl {
    std::vector<QMetaObject::Connection> connections;
    RootGrabber rootGrabber;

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
    // A screen keeps its native origin; only its size is scaled.
    const qreal ratio = screen.devicePixelRatio;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && ratio == std::round(ratio)) {
        QImage image = d->rootGrabber.grab(screen.name, QRect(screen.frame.topLeft(), screen.frame.size() * int(ratio)),
                                           ratio);
        if (!image.isNull())
            return image;
    }
    // Window 0 is the desktop itself; the area is given relative to the screen.
    const QPixmap pixmap = target->grabWindow(0, 0, 0, screen.frame.width(), screen.frame.height());
    QImage image = pixmap.toImage();
    if (!image.isNull())
        image.setDevicePixelRatio(screen.devicePixelRatio);
    return image;
}

} // namespace vtt
