/*
 * Gets a picture of the desktop from the screenshot portal and keeps it cut per screen, or whole
 * when it does not cover the desktop. freeze() starts a run and looks up the stored grant; the
 * request's answer then passes through readPicture() to take() or to an error. Requests with and
 * without the desktop's dialog can be out together, so the answer handlers look at what is still
 * pending. m_run tells late callbacks from current ones, and m_done is set while a run waits.
 * finish() cancels what is pending and reports the result.
 */
#include "platform/PortalScreenCapture.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusArgument>
#include <QUrl>
#include <cmath>

#include "platform/PictureBound.h"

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

// A passed `screens` is borrowed and must outlive this object; without one, m_ownScreens holds the
// Qt capture that m_screens points to.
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
    stopAsking();
}

QString PortalScreenCapture::accessAdvice() const
{
    return QStringLiteral(
        "The desktop refused the screenshot. Allow Vantrel Troving Tool to take screenshots: choose Allow when the "
        "desktop asks, or, if it was refused before, grant the screenshot permission to applications outside "
        "Flatpak (for example: flatpak permission-set screenshot screenshot \"\" yes). Then capture again; no "
        "restart is needed.");
}

// Starts a new run in place of any earlier one, whose callback is overwritten here. The earlier
// requests and timers are stopped first, and the raised m_run makes callbacks already on their way
// drop out.
void PortalScreenCapture::freeze(Frozen done)
{
    stopAsking();
    ++m_run;
    m_frozen.clear();
    m_capture = QImage();
    m_readingPictures = 0;
    m_done = std::move(done);
    QPointer<PortalScreenCapture> self(this);
    lookUpGrant([self](Grant grant) {
        if (!self)
            return;
        if (self->m_interactive)
            self->askWithDialog();
        else
            self->askWithoutDialog(grant);
    });
}

// Only a stored yes starts the clocks: without one the portal may be showing its permission
// dialog, which can take the person any time. With it, the dialog is asked at 10 s and this
// request given up at 30 s.
void PortalScreenCapture::askWithoutDialog(Grant grant)
{
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    // Without a dialog of the desktop (its permission dialog or its
    // screenshot dialog) the answer comes soon, or the back end is stuck.
    if (grant == Grant::yes) {
        m_timing = true;
        m_timeout = Scheduler::current().schedule(answerTimeout, [self, run] {
            if (self && self->m_run == run)
                self->answerIsSlow();
        });
        m_limit = Scheduler::current().schedule(answerLimit, [self, run] {
            if (self && self->m_run == run)
                self->answerIsLate();
        });
    }
    m_request = request(false);
}

void PortalScreenCapture::askWithDialog()
{
    m_dialogFailure.clear();
    m_dialog = request(true);
}

QPointer<PortalRequest> PortalScreenCapture::request(bool withDialog)
{
    const int run = m_run;
    QPointer<PortalScreenCapture> self(this);
    const QVariantMap options{{QStringLiteral("interactive"), withDialog}, {QStringLiteral("modal"), false}};
    return PortalRequest::start(m_bus, interface, QStringLiteral("Screenshot"),
                                {DesktopPortal::parentWindowIdentifier()}, options, this,
                                [self, run, withDialog](uint response, const QVariantMap &results) {
                                    if (!self || self->m_run != run)
                                        return;
                                    if (withDialog)
                                        self->answeredWithDialog(response, results);
                                    else
                                        self->answeredWithoutDialog(response, results);
                                });
}

void PortalScreenCapture::answerIsSlow()
{
    // Still waited for; the desktop's dialog may be quicker.
    m_timing = false;
    if (!m_dialog)
        askWithDialog();
}

// Gives up the request without the dialog. If the dialog failed at 15 s, its reason was kept and
// is reported now, at 30 s, in front of this one.
void PortalScreenCapture::answerIsLate()
{
    m_limit = 0;
    const QString reason =
        QStringLiteral("The desktop's screenshot portal did not answer within %1 s").arg(answerLimit);
    if (m_request)
        m_request->cancel();
    // With m_request null, a later failure of the open dialog counts as final in
    // answeredWithDialog().
    m_request = nullptr;
    // A dialog in front of the person is theirs to answer.
    if (!m_dialog)
        finish(captureError(captureFailed,
                            m_dialogFailure.isEmpty() ? reason : m_dialogFailure + QStringLiteral("; ") + reason));
}

// Reads the permission store asynchronously and passes the result to `then`, unless a newer
// freeze() has begun. An error reply, a timeout after 5000 ms or an entry for neither id counts as
// absent.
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
                        // A yes under either id wins, whatever the order: no then yes ends as yes,
                        // and yes then no stays yes because no is taken only from absent.
                        if (value == QLatin1String("yes"))
                            grant = Grant::yes;
                        else if (value == QLatin1String("no") && grant == Grant::absent)
                            grant = Grant::no;
                    }
                }
                then(grant);
            });
}

// Calls `then` with a picture, or with a null picture and a reason. It does so before returning
// when there is no file to read, so callers update their state first.
void PortalScreenCapture::readPicture(uint response, const QVariantMap &results, bool withDialog, Picture then)
{
    if (response != DesktopPortal::success) {
        then({}, response == DesktopPortal::unreachable
                     ? results.value(QStringLiteral("error")).toString()
                     : QStringLiteral("The screenshot portal answered %1 to a request %2 its dialog")
                           .arg(response)
                           .arg(withDialog ? QStringLiteral("with") : QStringLiteral("without")));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        then({}, QStringLiteral("The screenshot portal gave no local file"));
        return;
    }
    // Read off the main thread (the whole desktop can take a while to
    // decode); an answer for an earlier run, or after the capture ended,
    // is dropped.
    const QString file = uri.toLocalFile();
    const int run = m_run;
    ++m_readingPictures;
    // The portal's copy of the screen is not kept a moment longer.
    PictureBound::offMainThread<PictureRead>(
        this, [file] { return PictureBound::takeFile(file); },
        [this, run, then = std::move(then)](PictureRead picture) {
            if (m_run != run)
                return;
            // Lowered before `then` runs, so that the handlers count only the other picture. If
            // both are being read and both fail, the first sees 1 and waits, the second sees 0 and
            // ends the run.
            --m_readingPictures;
            // finish() has emptied m_done if the run ended during the read, which m_run alone
            // would not show.
            if (!m_done)
                return;
            if (picture.tooLarge)
                finish(captureError(captureFailed, QStringLiteral("The screenshot portal's picture is %1 pixels, more "
                                                                  "than %2 can be read")
                                                       .arg(PictureBound::sizeText(picture.size))
                                                       .arg(PictureBound::maxPixels())));
            else if (picture.image.isNull())
                then({}, QStringLiteral("The screenshot portal's picture cannot be read"));
            else
                then(picture.image, {});
        });
}

// Stops the clocks as soon as the answer is in, so reading the file is not timed. The checks on
// failure go in order: a dialog still pending, one that already failed, an unreachable portal, and
// last a refusal.
void PortalScreenCapture::answeredWithoutDialog(uint response, const QVariantMap &results)
{
    m_request = nullptr;
    stopTiming();
    readPicture(response, results, false, [this, response](const QImage &image, const QString &reason) {
        if (!image.isNull()) {
            take(image);
            return;
        }
        // The dialog asked beside it (or its picture being read) answers
        // for the capture now.
        if (m_dialog || m_readingPictures > 0)
            return;
        if (!m_dialogFailure.isEmpty()) {
            finish(captureError(captureFailed, m_dialogFailure));
            return;
        }
        // No portal at all: a dialog would not come either.
        if (response == DesktopPortal::unreachable) {
            finish(captureError(captureFailed, reason));
            return;
        }
        failedWithoutDialog(reason);
    });
}

// Looks the grant up again instead of using the one from freeze(), since the person may have
// answered the permission dialog in between.
void PortalScreenCapture::failedWithoutDialog(const QString &reason)
{
    QPointer<PortalScreenCapture> self(this);
    const int run = m_run;
    // A stored "no" is the person's refusal; anything else is the desktop
    // failing, which its own dialog may not.
    lookUpGrant([self, run, reason](Grant grant) {
        if (!self || self->m_run != run)
            return;
        if (grant == Grant::no)
            self->finish(captureError(accessRefused, QStringLiteral("The screenshot portal refused: ") + reason));
        else
            self->askWithDialog();
    });
}

void PortalScreenCapture::answeredWithDialog(uint response, const QVariantMap &results)
{
    m_dialog = nullptr;
    // Only the desktop's own dialog can be cancelled; without it the same
    // answer is the back end failing (KDE Plasma answers so).
    if (response == DesktopPortal::cancelled) {
        m_interactive = true;
        finish(captureError(cancelled, QStringLiteral("The desktop's screenshot dialog was closed")));
        return;
    }
    readPicture(response, results, true, [this](const QImage &image, const QString &reason) {
        if (!image.isNull()) {
            // The dialog works here where the request without it does not.
            m_interactive = true;
            take(image);
            return;
        }
        // The request without the dialog, still out or its picture being
        // read, may yet give the picture.
        if (m_request || m_readingPictures > 0) {
            m_dialogFailure = reason;
            return;
        }
        finish(captureError(captureFailed, reason));
    });
}

// Fills one of m_frozen and m_capture; freeze() has emptied both. finish() comes last because its
// callback may read the pictures.
void PortalScreenCapture::take(const QImage &picture)
{
    if (coversDesktop(picture, screens()))
        m_frozen = split(picture, screens());
    else
        m_capture = picture; // one screen, a window or a region the person chose
    finish(std::nullopt);
}

// m_timing is true only while m_timeout is pending, but m_limit runs on after it, so each is
// cancelled on its own mark. Calling this twice is harmless.
void PortalScreenCapture::stopTiming()
{
    if (m_timing)
        Scheduler::current().cancel(m_timeout);
    m_timing = false;
    if (m_limit)
        Scheduler::current().cancel(m_limit);
    m_limit = 0;
}

void PortalScreenCapture::stopAsking()
{
    stopTiming();
    for (QPointer<PortalRequest> *request : {&m_request, &m_dialog}) {
        if (*request)
            (*request)->cancel();
        *request = nullptr;
    }
    // finish() comes through here, so an error that uses m_dialogFailure has to be built before
    // finish() runs.
    m_dialogFailure.clear();
}

// Reports at most once per freeze(): m_done is emptied before the call, so the callback may start
// a new freeze() without its own callback being lost.
void PortalScreenCapture::finish(std::optional<Error> error)
{
    stopAsking();
    if (Frozen done = std::exchange(m_done, nullptr))
        done(std::move(error));
}

// Two 1920 x 1080 screens side by side make a union of 3840 x 1080. A picture of 5760 x 1620 has
// ratio 1.5 and the right height, give or take 2.5 pixels, so it covers the desktop; one screen's
// 1920 x 1080 has ratio 0.5 and fails the width test.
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
        // Positions are taken from the union's corner, so a leftmost screen at x = -1920 starts at
        // pixel 0.
        const QRectF logical(screen.frame.topLeft() - all.topLeft(), screen.frame.size());
        // Edges are rounded, not sizes, so neighbours meet without gap or overlap. With two
        // screens 1366 wide at ratio 1.25 the shared edge 1707.5 rounds to 1708: the first ends at
        // pixel 1707, as QRect's corner is inclusive (hence the - 1), and the second starts at
        // 1708.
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
