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
    m_timing = false;
    ++m_run;
    m_frozen.clear();
    m_capture = QImage();
    m_done = std::move(done);
    QPointer<PortalScreenCapture> self(this);
    lookUpGrant([self](Grant grant) { self->ask(self->m_interactive, grant); });
}

void PortalScreenCapture::startTimer()
{
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    m_timing = true;
    m_timeout = Scheduler::current().schedule(answerTimeout, [self, run] {
        if (!self || self->m_run != run)
            return;
        self->m_timing = false;
        if (self->m_request)
            self->m_request->cancel();
        self->m_request = nullptr;
        self->failed(false, QStringLiteral("The desktop's screenshot portal did not answer within %1 s")
                                .arg(answerTimeout));
    });
}

void PortalScreenCapture::ask(bool interactive, Grant grant)
{
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    // Without a dialog of the desktop (its permission dialog or its
    // screenshot dialog) the answer comes at once, or not at all.
    if (!interactive && grant == Grant::yes)
        startTimer();
    const QVariantMap options{{QStringLiteral("interactive"), interactive}, {QStringLiteral("modal"), false}};
    m_request = PortalRequest::start(m_bus, interface, QStringLiteral("Screenshot"),
                                     {DesktopPortal::parentWindowIdentifier()}, options, this,
                                     [self, run, interactive](uint response, const QVariantMap &results) {
                                         if (self && self->m_run == run)
                                             self->answered(interactive, response, results);
                                     });
}

void PortalScreenCapture::lookUpGrant(std::function<void(Grant)> then)
{
    QDBusMessage lookup = QDBusMessage::createMethodCall(storeService, storePath, storeService, QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup, 5000), this);
    const int run = m_run;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, run, then = std::move(then)](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (m_run != run)
                    return;
                Grant grant = Grant::absent;
                const QDBusMessage reply = call->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    QMap<QString, QStringList> permissions;
                    reply.arguments().first().value<QDBusArgument>() >> permissions;
                    for (const QString &app : ownAppIds) {
                        const QString value = permissions.value(app).value(0);
                        if (value == QLatin1String("yes"))
                            grant = Grant::yes;
                        else if (value == QLatin1String("no") && grant == Grant::absent)
                            grant = Grant::no;
                    }
                }
                then(grant);
            });
}

void PortalScreenCapture::answered(bool interactive, uint response, const QVariantMap &results)
{
    if (m_timing)
        Scheduler::current().cancel(m_timeout);
    m_timing = false;
    m_request = nullptr;
    if (response == DesktopPortal::unreachable) {
        finish(captureError(captureFailed, results.value(QStringLiteral("error")).toString()));
        return;
    }
    // Only the desktop's own dialog can be cancelled; without it the same
    // answer is the back end failing (KDE Plasma answers so).
    if (response == DesktopPortal::cancelled && interactive) {
        finish(captureError(cancelled, QStringLiteral("The desktop's screenshot dialog was closed")));
        return;
    }
    if (response != DesktopPortal::success) {
        failed(interactive, QStringLiteral("The screenshot portal answered %1 to a request %2 its dialog")
                                .arg(response)
                                .arg(interactive ? QStringLiteral("with") : QStringLiteral("without")));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        failed(interactive, QStringLiteral("The screenshot portal gave no local file"));
        return;
    }
    const QString file = uri.toLocalFile();
    const QImage picture(file);
    // The portal's copy of the screen is not kept a moment longer.
    QFile::remove(file);
    if (picture.isNull()) {
        failed(interactive, QStringLiteral("The screenshot portal's picture cannot be read"));
        return;
    }
    if (coversDesktop(picture, screens()))
        m_frozen = split(picture, screens());
    else
        m_capture = picture; // one screen, a window or a region the person chose
    finish(std::nullopt);
}

void PortalScreenCapture::failed(bool interactive, const QString &reason)
{
    QPointer<PortalScreenCapture> self(this);
    // A stored "no" is the person's refusal; anything else is the desktop
    // failing, which its own dialog may not.
    lookUpGrant([self, interactive, reason](Grant grant) {
        if (grant == Grant::no) {
            self->finish(captureError(accessRefused, QStringLiteral("The screenshot portal refused: ") + reason));
        } else if (!interactive) {
            self->m_interactive = true;
            self->ask(true, grant);
        } else {
            self->finish(captureError(captureFailed, reason));
        }
    });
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

bool PortalScreenCapture::coversDesktop(const QImage &picture, const QList<CaptureScreen> &screens)
{
    QRect all;
    for (const CaptureScreen &screen : screens)
        all = all.united(screen.frame);
    if (all.isEmpty() || picture.isNull())
        return false;
    const qreal ratio = qreal(picture.width()) / all.width();
    return ratio * all.width() >= all.width() - 1 && std::abs(picture.height() - all.height() * ratio) <= ratio + 1;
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
