#include "platform/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtQuick/QQuickRenderControl>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>
#include <csignal>
#include <malloc.h>
#include <map>
#include <set>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

#include "platform/ApplicationTeardown.h"

namespace vtt {

namespace {

// A JavaScript string literal (double-quoted) of any text.
QString stringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        case '<': out += QLatin1String("\\x3c"); break;
        default:
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

const QString kErrorKey = QStringLiteral("__vttScriptError");
const QString kValueKey = QStringLiteral("__vttScriptValue");
const QString kEvalBlockedKey = QStringLiteral("__vttEvalBlocked");
const QString kFencePrefix = QStringLiteral("vtt-paint-fence:");
// Fenced grabs of one snapshot at most, until two in a row agree.
constexpr int kMaxSnapshotRounds = 6;
// How long a fenced snapshot waits for the widget to draw a frame that is
// not yet on its way before it takes the image the widget holds.
constexpr std::chrono::milliseconds kFrameInterval{17};

// For pages whose policy forbids eval: the script runs inline; exceptions are
// still caught, but a syntax error cannot be told from an empty value.
QString inlineWrapper(const QString &script)
{
    return QStringLiteral("try {\n%1\n} catch (e) { ({\"%2\": String(e && e.message !== undefined ? e.message : e)}) }")
        .arg(script, kErrorKey);
}

bool pathInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString f = QDir::cleanPath(folder);
    return path == f || path.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

} // namespace

QString wrapScriptForEvaluation(const QString &script)
{
    // Indirect eval runs the text as a global script and gives the value of
    // its last statement; an exception, a syntax error included, is caught.
    return QStringLiteral(
               "(function () { var src = %1; try { return {\"%2\": (0, eval)(src)}; } catch (e) { "
               "if (e instanceof EvalError) return {\"%3\": true}; "
               "return {\"%4\": String(e && e.message !== undefined ? (e.name ? e.name + ': ' : '') + e.message : e)}; } })()")
        .arg(stringLiteral(script), kValueKey, kEvalBlockedKey, kErrorKey);
}

WebScriptResult unwrapScriptResult(const QVariant &value)
{
    if (!value.isValid())
        return WebScriptResult::failure({QStringLiteral("The script could not be evaluated")});
    const QVariantMap map = value.toMap();
    if (value.typeId() == QMetaType::QVariantMap && map.size() == 1) {
        if (map.contains(kErrorKey))
            return WebScriptResult::failure({map.value(kErrorKey).toString()});
        if (map.contains(kValueKey))
            return WebScriptResult::success(map.value(kValueKey));
    }
    if (value.typeId() == QMetaType::QVariantMap && map.isEmpty())
        return WebScriptResult::success(QVariant()); // {value: undefined}
    return WebScriptResult::success(value);
}

bool isAllowedPageRequest(const QUrl &url, const QStringList &allowedFolders)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme == QLatin1String("about") && url.path() == QLatin1String("blank"))
        return true;
    if (scheme != QLatin1String("file") || !url.host().isEmpty())
        return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path.isEmpty() || path.contains(QLatin1String("/../")) || path.endsWith(QLatin1String("/..")))
        return false;
    // A symbolic link inside the folder may point anywhere: judge the target.
    const QFileInfo info(path);
    const QString real = info.exists() ? info.canonicalFilePath() : path;
    for (const QString &folder : allowedFolders) {
        const QFileInfo folderInfo(folder);
        const QString realFolder = folderInfo.exists() ? folderInfo.canonicalFilePath() : QDir::cleanPath(folder);
        if (pathInside(real, realFolder) && pathInside(path, QDir::cleanPath(folder)))
            return true;
        if (pathInside(real, realFolder) && pathInside(path, realFolder))
            return true;
    }
    return false;
}

void allowRootWithoutSandbox()
{
    if (::geteuid() != 0)
        return;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

namespace {

constexpr int kMallocArenas = 2;
constexpr int kMallocMapThreshold = 128 * 1024;

// True when the variable was not set before.
bool setUnlessSet(const char *name, const QByteArray &value)
{
    if (!qEnvironmentVariableIsEmpty(name))
        return false;
    qputenv(name, value);
    return true;
}

// Adds a switch to the engine's command line unless one of its name is there.
void addChromiumSwitch(const QByteArray &name, const QByteArray &value = {})
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QList<QByteArray> present = flags.split(' ');
    for (const QByteArray &flag : present)
        if (flag == name || flag.startsWith(name + '='))
            return;
    const QByteArray added = value.isEmpty() ? name : name + '=' + value;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + ' ' + added).trimmed());
}

} // namespace

void prepareWebEngine()
{
    allowRootWithoutSandbox();
    setUnlessSet("QT_QUICK_BACKEND", "software");
    setUnlessSet("QT_XCB_GL_INTEGRATION", "none");
    // glibc's malloc, in the engine's processes (read when each starts) and
    // in this one: two arenas, and big blocks always mapped on their own so
    // that freeing them gives the memory back (by default the thresholds
    // grow with the biggest block freed, and the heap keeps up to twice that).
    if (setUnlessSet("MALLOC_ARENA_MAX", QByteArray::number(kMallocArenas)))
        ::mallopt(M_ARENA_MAX, kMallocArenas);
    if (setUnlessSet("MALLOC_MMAP_THRESHOLD_", QByteArray::number(kMallocMapThreshold)))
        ::mallopt(M_MMAP_THRESHOLD, kMallocMapThreshold);
    if (setUnlessSet("MALLOC_TRIM_THRESHOLD_", QByteArray::number(kMallocMapThreshold)))
        ::mallopt(M_TRIM_THRESHOLD, kMallocMapThreshold);
    addChromiumSwitch("--no-unsandboxed-zygote");
    addChromiumSwitch("--js-flags", "--wasm-lazy-compilation");
}

namespace {

// Blocks every request outside the page's folders.
class FolderInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void setFolders(const QStringList &folders)
    {
        std::lock_guard lock(m_mutex);
        m_folders = folders;
    }
    QStringList folders() const
    {
        std::lock_guard lock(m_mutex);
        return m_folders;
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!isAllowedPageRequest(info.requestUrl(), folders()))
            info.block(true);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_folders;
};

class EngineView;

// The views whose pages use the profile below.
std::set<EngineView *> &liveEngineViews()
{
    static std::set<EngineView *> views;
    return views;
}

void releaseEnginePages();

// The one profile of the application's pages: nothing kept on disk, no
// downloads, no permissions. It goes with the application object; every
// page goes before it, when the application is about to quit or, where the
// loop never quits (the tests), when the application object goes, before
// the engine shuts down (views that outlive either, such as a process-wide
// renderer's, keep no page).
QWebEngineProfile *pagesProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        prepareWebEngine(); // for programs that did not before their application object
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { releaseEnginePages(); });
        profile = new QWebEngineProfile(qApp); // off the record
        // Registered once the engine has registered its own shutdown.
        ApplicationTeardown::add([] { releaseEnginePages(); });
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest *request) { request->cancel(); });
        QWebEngineSettings *s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    }
    return profile;
}

class EnginePage final : public QWebEnginePage {
public:
    EnginePage(EngineView *owner, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    EngineView *m_owner;
};

class EngineView final : public WebView {
public:
    explicit EngineView(WebViewPresentation presentation)
    {
        liveEngineViews().insert(this);
        m_view = new QWebEngineView();
        m_view->setAttribute(Qt::WA_DeleteOnClose, false);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_page = new EnginePage(this, m_view);
        m_page->setUrlRequestInterceptor(&m_interceptor);
        m_page->setBackgroundColor(Qt::transparent);
        m_view->setPage(m_page);
        m_view->resize(800, 600);
        if (presentation == WebViewPresentation::offscreen) {
            // Laid out and painted like a shown window, never on screen. The
            // engine's own native surface can still make the window mapped
            // under a real X server, so it is also kept out of the window
            // manager's hands, far outside every screen, and takes no input.
            m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                                   | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
            m_view->move(-32000, -32000);
            m_view->setAttribute(Qt::WA_DontShowOnScreen);
            m_view->show();
        }
        connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
            m_loading = true;
            emit loadStarted();
        });
        connect(m_page, &QWebEnginePage::loadProgress, this, &WebView::loadProgress);
        connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            m_loading = false;
            // A navigation the handler cancelled ends in a failed load of
            // its own; the page itself did not change.
            if (!ok && m_cancelledNavigations > 0) {
                --m_cancelledNavigations;
                return;
            }
            emit loadFinished(ok);
        });
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                    m_loading = false;
                    failPendingSnapshots(QStringLiteral("The content process terminated"));
                    emit contentProcessTerminated(convert(status), exitCode);
                });
    }

    ~EngineView() override
    {
        liveEngineViews().erase(this);
        quiet();
        // The widget may already be gone with the window that held it.
        if (m_page)
            m_page->setUrlRequestInterceptor(nullptr);
        delete m_view.data(); // owns the page
    }

    // The page goes before the profile it uses; the view stays, empty, and
    // answers nothing more.
    void releasePage()
    {
        quiet();
        if (!m_page)
            return;
        m_page->setUrlRequestInterceptor(nullptr);
        delete m_page.data();
    }

    void load(const QUrl &fileUrl) override
    {
        if (!m_page)
            return;
        m_pageFolder = fileUrl.isLocalFile() ? QFileInfo(fileUrl.toLocalFile()).absolutePath() : QString();
        updateFolders();
        m_loading = true;
        m_page->load(fileUrl);
    }
    void stop() override
    {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        m_loading = false;
    }
    bool isLoading() const override { return m_loading; }
    QUrl url() const override { return m_page ? m_page->url() : QUrl(); }

    void evaluateJavaScript(const QString &script, ScriptCompletion completion) override
    {
        if (!m_page)
            return;
        const QPointer<EngineView> self(this);
        m_page->runJavaScript(wrapScriptForEvaluation(script), QWebEngineScript::MainWorld,
                              [self, script, completion](const QVariant &value) {
                                  if (!self)
                                      return;
                                  if (!self->m_closing && self->m_page && value.toMap().contains(kEvalBlockedKey)) {
                                      // The page forbids eval: run the script inline instead.
                                      self->m_page->runJavaScript(
                                          inlineWrapper(script), QWebEngineScript::MainWorld,
                                          [self, completion](const QVariant &inlineValue) {
                                              if (self)
                                                  self->deliver(completion, unwrapInline(inlineValue));
                                          });
                                      return;
                                  }
                                  self->deliver(completion, unwrapScriptResult(value));
                              });
    }

    void addUserScriptAtDocumentEnd(const QString &source) override
    {
        if (!m_page)
            return;
        QWebEngineScript script;
        script.setName(QStringLiteral("vtt-user-script-%1").arg(m_page->scripts().count()));
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        m_page->scripts().insert(script);
    }
    void removeAllUserScripts() override
    {
        if (m_page)
            m_page->scripts().clear();
    }

    void resize(const QSize &size) override { m_view->resize(size); }
    QSize size() const override { return m_view->size(); }

    void takeSnapshot(const QRectF &rect, SnapshotCompletion completion) override
    {
        // The page answers the fence from inside its second animation frame,
        // that is after the frame holding every earlier change was produced;
        // the image is taken once the widget has drawn the frames that had
        // reached it by then.
        const quint64 id = ++m_fenceCounter;
        if (!m_view->isVisible()) {
            // A view that is not shown paints no frames.
            const QPointer<EngineView> self(this);
            m_snapshots[id] = Snapshot{rect, std::move(completion)};
            QMetaObject::invokeMethod(
                this, [self, id] { if (self) self->finishSnapshot(id, QStringLiteral("The view is not shown")); },
                Qt::QueuedConnection);
            return;
        }
        watchFrames();
        m_snapshots[id] = Snapshot{rect, std::move(completion)};
        sendFence(id);
    }

    // A page whose content is still being completed (drawings that wait for
    // a module) holds the fence through window.__vttAfterRendering.
    void sendFence(quint64 id)
    {
        const QString fence =
            QStringLiteral("(function () { var go = function () { requestAnimationFrame(function () { "
                           "requestAnimationFrame(function () { console.debug('%1%2'); }); }); }; "
                           "var hold = window.__vttAfterRendering; "
                           "if (typeof hold === 'function') { try { hold(go); } catch (e) { go(); } } else { go(); } "
                           "return true; })()")
                .arg(kFencePrefix)
                .arg(id);
        const QPointer<EngineView> self(this);
        if (!m_page)
            return;
        m_page->runJavaScript(fence, QWebEngineScript::MainWorld, [self, id](const QVariant &value) {
            if (self && !self->m_closing && !value.isValid())
                self->finishSnapshot(id, QStringLiteral("The page did not answer the snapshot request"));
        });
    }

    QWidget *widget() override { return m_view.data(); }

    void terminateContentProcess() override
    {
        const qint64 pid = m_page ? m_page->renderProcessPid() : 0;
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void setAllowedFolders(const QStringList &folders) override
    {
        m_extraFolders = folders;
        updateFolders();
    }

    // From the page.
    WebNavigationPolicy navigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
    {
        WebNavigationRequest request;
        request.url = url;
        request.isMainFrame = isMainFrame;
        switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked: request.kind = WebNavigationRequest::Kind::linkClicked; break;
        case QWebEnginePage::NavigationTypeTyped: request.kind = WebNavigationRequest::Kind::typed; break;
        case QWebEnginePage::NavigationTypeFormSubmitted: request.kind = WebNavigationRequest::Kind::formSubmitted; break;
        case QWebEnginePage::NavigationTypeBackForward: request.kind = WebNavigationRequest::Kind::backForward; break;
        case QWebEnginePage::NavigationTypeReload: request.kind = WebNavigationRequest::Kind::reload; break;
        case QWebEnginePage::NavigationTypeRedirect: request.kind = WebNavigationRequest::Kind::redirect; break;
        default: request.kind = WebNavigationRequest::Kind::other; break;
        }
        const bool inside = isAllowedPageRequest(url, m_interceptor.folders());
        const WebNavigationPolicy policy = decideNavigation(request, inside);
        // Whatever the handler says, the page never leaves its folders.
        const bool allowed = policy == WebNavigationPolicy::allow && inside;
        if (!allowed && isMainFrame)
            ++m_cancelledNavigations;
        return allowed ? WebNavigationPolicy::allow : WebNavigationPolicy::cancel;
    }

    void consoleMessage(const QString &message)
    {
        if (!message.startsWith(kFencePrefix))
            return;
        const quint64 id = message.mid(kFencePrefix.size()).toULongLong();
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end() || it->second.fenced)
            return;
        Snapshot &snapshot = it->second;
        snapshot.fenced = true;
        if (snapshot.rounds > 0) {
            // A later round confirms the image before, after its fence gave
            // every frame in flight the time to arrive.
            const QPointer<EngineView> self(this);
            QMetaObject::invokeMethod(
                this, [self, id] { if (self) self->confirmSnapshot(id); }, Qt::QueuedConnection);
            return;
        }
        // A frame has arrived, or the fenced one may still be on its way.
        awaitFrame(id, snapshot);
    }

private:
    // Pending completions must not run into a view that is gone, nor into
    // an owner that is deleting it: the page answers its pending scripts
    // as it goes, and those answers are handed on afterwards.
    void quiet()
    {
        m_closing = true;
        for (const QMetaObject::Connection &connection : m_frameConnections)
            disconnect(connection);
        m_frameConnections.clear();
        m_snapshots.clear();
    }

    struct Snapshot {
        QRectF rect;
        SnapshotCompletion completion;
        bool fenced = false;
        // Fenced, and waiting for the widget to draw a frame.
        bool awaitsFrame = false;
        QImage previous;
        // The frames the widget had drawn when the image before was taken.
        quint64 previousFrames = 0;
        int rounds = 0;
    };

    // The engine hands its frames to a Qt Quick scene inside the view's
    // widget; that scene's render control tells when a frame has arrived
    // and its window when the widget has drawn it. The widget is replaced
    // when the content process is, so it is looked up at each snapshot.
    void watchFrames()
    {
        auto *quick = qobject_cast<QQuickWidget *>(m_view->focusProxy());
        if (quick == m_framesOf)
            return;
        for (const QMetaObject::Connection &connection : m_frameConnections)
            disconnect(connection);
        m_frameConnections.clear();
        m_framesOf = quick;
        m_framePending = false;
        if (!quick)
            return;
        const auto arrived = [this] { m_framePending = true; };
        if (auto *control = quick->findChild<QQuickRenderControl *>()) {
            m_frameConnections.append(connect(control, &QQuickRenderControl::sceneChanged, this, arrived));
            m_frameConnections.append(connect(control, &QQuickRenderControl::renderRequested, this, arrived));
        }
        if (QQuickWindow *window = quick->quickWindow())
            m_frameConnections.append(connect(window, &QQuickWindow::afterRendering, this, [this] { frameDidDraw(); }));
    }

    // Inside the widget's render: the images are taken once it is over.
    void frameDidDraw()
    {
        ++m_framesDrawn;
        m_framePending = false;
        const QPointer<EngineView> self(this);
        for (auto &[id, snapshot] : m_snapshots) {
            if (!snapshot.awaitsFrame)
                continue;
            snapshot.awaitsFrame = false;
            const quint64 snapshotId = id;
            QMetaObject::invokeMethod(
                this, [self, snapshotId] { if (self) self->grabSnapshot(snapshotId); }, Qt::QueuedConnection);
        }
    }

    // The image is taken when the widget has drawn its next frame, or a
    // frame's time later.
    void awaitFrame(quint64 id, Snapshot &snapshot)
    {
        snapshot.awaitsFrame = true;
        const QPointer<EngineView> self(this);
        const int round = snapshot.rounds;
        QTimer::singleShot(kFrameInterval, this, [self, id, round] { if (self) self->frameWaitDidEnd(id, round); });
    }

    void frameWaitDidEnd(quint64 id, int round)
    {
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end() || !it->second.awaitsFrame || it->second.rounds != round)
            return;
        it->second.awaitsFrame = false;
        grabSnapshot(id);
    }

    void confirmSnapshot(quint64 id)
    {
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end())
            return;
        if (m_framePending)
            awaitFrame(id, it->second); // a frame arrived since
        else if (m_framesDrawn != it->second.previousFrames)
            grabSnapshot(id); // one was drawn since
        else
            finishSnapshot(id, it->second.previous); // the widget still shows that image
    }

    void deliver(const ScriptCompletion &completion, const WebScriptResult &result)
    {
        if (!completion)
            return;
        if (!m_closing) {
            completion(result);
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [completion, result] { completion(result); }, Qt::QueuedConnection);
    }

    static WebScriptResult unwrapInline(const QVariant &value)
    {
        const QVariantMap map = value.toMap();
        if (value.typeId() == QMetaType::QVariantMap && map.size() == 1 && map.contains(kErrorKey))
            return WebScriptResult::failure({map.value(kErrorKey).toString()});
        return WebScriptResult::success(value);
    }

    static WebContentTermination convert(QWebEnginePage::RenderProcessTerminationStatus status)
    {
        switch (status) {
        case QWebEnginePage::NormalTerminationStatus: return WebContentTermination::normal;
        case QWebEnginePage::AbnormalTerminationStatus: return WebContentTermination::abnormal;
        case QWebEnginePage::CrashedTerminationStatus: return WebContentTermination::crashed;
        case QWebEnginePage::KilledTerminationStatus: return WebContentTermination::killed;
        }
        return WebContentTermination::abnormal;
    }

    void updateFolders()
    {
        QStringList folders = m_extraFolders;
        if (!m_pageFolder.isEmpty())
            folders.prepend(m_pageFolder);
        m_interceptor.setFolders(folders);
    }

    void grabSnapshot(quint64 id)
    {
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end())
            return;
        const QRectF rect = it->second.rect;
        const QRect area = rect.toAlignedRect().intersected(QRect(QPoint(0, 0), m_view->size()));
        if (area.isEmpty()) {
            finishSnapshot(id, QStringLiteral("The snapshot rectangle lies outside the view"));
            return;
        }
        const qreal dpr = m_view->devicePixelRatioF();
        QImage image(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QWidget *target = m_view->focusProxy() ? m_view->focusProxy() : m_view;
        target->render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
        // The widget may still show the frame before the fenced one: the
        // image counts once a further fence gives the same picture.
        Snapshot &snapshot = it->second;
        if (snapshot.rounds < kMaxSnapshotRounds && (snapshot.rounds == 0 || image != snapshot.previous)) {
            snapshot.previous = image;
            snapshot.previousFrames = m_framesDrawn;
            ++snapshot.rounds;
            snapshot.fenced = false;
            sendFence(id);
            return;
        }
        finishSnapshot(id, image);
    }

    // By value: the image may be the entry's own, which goes with it.
    void finishSnapshot(quint64 id, QImage image)
    {
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end())
            return;
        auto completion = std::move(it->second.completion);
        m_snapshots.erase(it);
        if (completion)
            completion(WebSnapshotResult::success(image));
    }

    void finishSnapshot(quint64 id, const QString &error)
    {
        auto it = m_snapshots.find(id);
        if (it == m_snapshots.end())
            return;
        auto completion = std::move(it->second.completion);
        m_snapshots.erase(it);
        if (completion)
            completion(WebSnapshotResult::failure({error}));
    }

    void failPendingSnapshots(const QString &error)
    {
        auto pending = std::move(m_snapshots);
        m_snapshots.clear();
        for (auto &[id, snapshot] : pending)
            if (snapshot.completion)
                snapshot.completion(WebSnapshotResult::failure({error}));
    }

    // Guarded: a host may delete the widget (with its window) before the view.
    QPointer<QWebEngineView> m_view;
    QPointer<EnginePage> m_page;
    FolderInterceptor m_interceptor;
    QString m_pageFolder;
    QStringList m_extraFolders;
    bool m_loading = false;
    bool m_closing = false;
    int m_cancelledNavigations = 0;
    quint64 m_fenceCounter = 0;
    std::map<quint64, Snapshot> m_snapshots;
    QPointer<QQuickWidget> m_framesOf;
    QList<QMetaObject::Connection> m_frameConnections;
    quint64 m_framesDrawn = 0;
    bool m_framePending = false;
};

EnginePage::EnginePage(EngineView *owner, QObject *parent) : QWebEnginePage(pagesProfile(), parent), m_owner(owner) {}

bool EnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return m_owner->navigation(url, type, isMainFrame) == WebNavigationPolicy::allow;
}

void releaseEnginePages()
{
    const std::set<EngineView *> views = liveEngineViews();
    for (EngineView *view : views)
        view->releasePage();
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &)
{
    m_owner->consoleMessage(message);
}

} // namespace

std::unique_ptr<WebView> makeWebEngineView(WebViewPresentation presentation)
{
    return std::make_unique<EngineView>(presentation);
}

} // namespace vtt
