#include "platform/PortalScreenCapture.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusArgument>
#include <QFile>
#include <QUrl>
#include <cmath>

namespace vtt {
namespace {

const QString storeService = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString storePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");

Error captureError(int code, const QString &description)
{
    return Error{ScreenCapture::errorDomain, code, description, {}};
}

// The application ids the store may hold our grant under: a host
// application without a registered id has the empty one.
const QStringList ownAppIds = {QString(), QStringLiteral("com.vantrel.troving-tool")};

} // namespace

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, ScreenCapture *screens)
    : m_bus(std::move(bus)), m_screens(screens)
{
    if (!m_screens) {
        m_ownScreens = std::make_unique<QtScreenCapture>();
        m_screens = m_ownScreens.get();
    }
}

PortalScreenCapture::~PortalScreenCapture()
{
    if (m_timing)
        Scheduler::current().cancel(m_timeout);
    if (m_request)
        m_request->cancel();
}

QString PortalScreenCapture::accessAdvice() const
{
    return QStringLiteral(
        "The desktop refused the screenshot. Allow Vantrel Troving Tool to take screenshots: choose Allow when the "
        "desktop asks, or, if it was refused before, grant the screenshot permission to applications outside "
        "Flatpak (for example: flatpak permission-set screenshot screenshot \"\" yes). Then capture again; no "
        "restart is needed.");
}

void PortalScreenCapture::freeze(Frozen done)
{
    if (m_request)
        m_request->cancel();
    if (m_timing)
        Scheduler::current().cancel(m_timeout);
    ++m_run;
    m_frozen.clear();
    m_done = std::move(done);
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    m_timing = true;
    m_timeout = Scheduler::current().schedule(answerTimeout, [self, run] {
        if (!self || self->m_run != run)
            return;
        self->m_timing = false;
        if (self->m_request)
            self->m_request->cancel();
        self->finish(captureError(captureFailed, QStringLiteral("The desktop's screenshot portal did not answer "
                                                                "within %1 s").arg(answerTimeout)));
    });
    ask();
    lookUpGrant();
}

void PortalScreenCapture::ask()
{
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    // Without the desktop's screenshot dialog: the picture of every screen
    // as it is, which the selection windows then show.
    const QVariantMap options{{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), false}};
    m_request = PortalRequest::start(m_bus, interface, QStringLiteral("Screenshot"),
                                     {DesktopPortal::parentWindowIdentifier()}, options, this,
                                     [self, run](uint response, const QVariantMap &results) {
                                         if (self && self->m_run == run)
                                             self->answered(response, results);
                                     });
}

void PortalScreenCapture::lookUpGrant()
{
    QDBusMessage lookup = QDBusMessage::createMethodCall(storeService, storePath, storeService, QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup, 5000), this);
    const int run = m_run;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, run](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (m_run != run || !m_timing)
            return;
        bool granted = false;
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QMap<QString, QStringList> permissions;
            reply.arguments().first().value<QDBusArgument>() >> permissions;
            for (const QString &app : ownAppIds)
                granted = granted || permissions.value(app).value(0) == QLatin1String("yes");
        }
        if (!granted) {
            // The portal asks the person first (its permission dialog), who
            // answers in their own time.
            Scheduler::current().cancel(m_timeout);
            m_timing = false;
        }
    });
}

void PortalScreenCapture::answered(uint response, const QVariantMap &results)
{
    if (response == DesktopPortal::unreachable) {
        finish(captureError(captureFailed, results.value(QStringLiteral("error")).toString()));
        return;
    }
    if (response != DesktopPortal::success) {
        finish(captureError(accessRefused, QStringLiteral("The screenshot portal refused (response %1)").arg(response)));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        finish(captureError(captureFailed, QStringLiteral("The screenshot portal gave no local file")));
        return;
    }
    const QString file = uri.toLocalFile();
    const QImage desktop(file);
    // The portal's copy of the screen is not kept a moment longer.
    QFile::remove(file);
    if (desktop.isNull()) {
        finish(captureError(captureFailed, QStringLiteral("The screenshot portal's picture cannot be read")));
        return;
    }
    m_frozen = split(desktop, screens());
    finish(std::nullopt);
}

void PortalScreenCapture::finish(std::optional<Error> error)
{
    if (m_timing)
        Scheduler::current().cancel(m_timeout);
    m_timing = false;
    m_request = nullptr;
    if (Frozen done = std::exchange(m_done, nullptr))
        done(std::move(error));
}

QMap<QString, QImage> PortalScreenCapture::split(const QImage &desktop, const QList<CaptureScreen> &screens)
{
    QRect all;
    for (const CaptureScreen &screen : screens)
        all = all.united(screen.frame);
    QMap<QString, QImage> pieces;
    if (all.isEmpty() || desktop.isNull())
        return pieces;
    const qreal ratio = qreal(desktop.width()) / all.width();
    for (const CaptureScreen &screen : screens) {
        const QRectF logical(screen.frame.topLeft() - all.topLeft(), screen.frame.size());
        const QRect pixels(QPoint(int(std::lround(logical.left() * ratio)), int(std::lround(logical.top() * ratio))),
                           QPoint(int(std::lround(logical.right() * ratio)) - 1,
                                  int(std::lround(logical.bottom() * ratio)) - 1));
        QImage piece = desktop.copy(pixels.intersected(desktop.rect()));
        piece.setDevicePixelRatio(ratio);
        pieces.insert(screen.name, piece);
    }
    return pieces;
}

} // namespace vtt
