#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"

class QWidget;

namespace vtt {

// The failure of a script: the exception's text as the page reported it, or
// why the script could not run at all.
struct WebScriptError {
    QString message;
    bool operator==(const WebScriptError &other) const { return message == other.message; }
};

using WebScriptResult = Result<QVariant, WebScriptError>;
using WebSnapshotResult = Result<QImage, WebScriptError>;

// A navigation the page is about to make: a link click, a redirect, a load
// that the page started itself.
struct WebNavigationRequest {
    enum class Kind { linkClicked, typed, formSubmitted, backForward, reload, redirect, other };
    QUrl url;
    Kind kind = Kind::other;
    bool isMainFrame = true;
};

enum class WebNavigationPolicy { allow, cancel };

// Why a content process went away.
enum class WebContentTermination { normal, abnormal, crashed, killed };

// A web view that shows one of the application's own pages. Requests are
// confined to the folders the view is given (plus data: and blob:), links go
// to the navigation handler, and every script comes back as a value or an
// error, never as an exception. Everything runs on the main thread.
class WebView : public QObject {
    Q_OBJECT
public:
    using ScriptCompletion = std::function<void(const WebScriptResult &)>;
    using SnapshotCompletion = std::function<void(const WebSnapshotResult &)>;
    using NavigationHandler = std::function<WebNavigationPolicy(const WebNavigationRequest &)>;

    explicit WebView(QObject *parent = nullptr) : QObject(parent) {}
    ~WebView() override = default;

    // Loads a local page; its folder becomes a folder the page may read.
    virtual void load(const QUrl &fileUrl) = 0;
    virtual void stop() = 0;
    virtual bool isLoading() const = 0;
    virtual QUrl url() const = 0;

    // Evaluates a script (statements or an expression) and hands back the
    // value of its last statement, or the exception it threw.
    virtual void evaluateJavaScript(const QString &script, ScriptCompletion completion = {}) = 0;

    // A script run in the main frame of every page once its document is parsed.
    virtual void addUserScriptAtDocumentEnd(const QString &source) = 0;
    virtual void removeAllUserScripts() = 0;

    virtual void resize(const QSize &size) = 0;
    virtual QSize size() const = 0;

    // An image of the rectangle (in CSS pixels of the view) once the content
    // that the scripts before this call produced has been painted.
    virtual void takeSnapshot(const QRectF &rect, SnapshotCompletion completion) = 0;

    // The widget to place in a window; null for views that have none.
    virtual QWidget *widget() = 0;

    // The content process of the current page, ended on purpose (tests).
    virtual void terminateContentProcess() = 0;

    // Decides navigations. Without a handler, navigations inside the allowed
    // folders go ahead and every other one is cancelled.
    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

    // The folders (besides the loaded page's own) the page may read from.
    virtual void setAllowedFolders(const QStringList &folders) = 0;

signals:
    void loadStarted();
    // The load's progress, 0 to 100, as the page's resources arrive.
    void loadProgress(int percent);
    void loadFinished(bool ok);
    void contentProcessTerminated(vtt::WebContentTermination status, int exitCode);
    // Sent for every navigation request, after the decision.
    void navigationRequested(const vtt::WebNavigationRequest &request, vtt::WebNavigationPolicy policy);

protected:
    WebNavigationPolicy decideNavigation(const WebNavigationRequest &request, bool insideAllowedFolders)
    {
        WebNavigationPolicy policy = WebNavigationPolicy::cancel;
        if (m_navigationHandler)
            policy = m_navigationHandler(request);
        else if (insideAllowedFolders)
            policy = WebNavigationPolicy::allow;
        emit navigationRequested(request, policy);
        return policy;
    }

private:
    NavigationHandler m_navigationHandler;
};

// The JavaScript wrapper that turns a script into one whose value is either
// {"ok": value} or {"error": message}: exceptions become values, and the
// value of the script's last statement is kept ("window.getFormats();").
QString wrapScriptForEvaluation(const QString &script);
// Reads the value of a wrapped script back.
WebScriptResult unwrapScriptResult(const QVariant &value);

// Whether a URL may be requested by a page whose allowed folders are given:
// a file inside one of them (after resolving "." and ".."), data: or blob:.
bool isAllowedPageRequest(const QUrl &url, const QStringList &allowedFolders);

// Chromium refuses to start its sandbox for root; only then this turns it
// off (in QTWEBENGINE_CHROMIUM_FLAGS). Read when the engine starts, so it is
// called before the first page: by the first profile, and by programs that
// start the engine themselves.
void allowRootWithoutSandbox();

// How the web engine runs in this application, set before the application
// object exists (every main that shows pages calls it first; settings the
// environment already has are left alone):
//  - pages are drawn by Chromium's software compositor into the views'
//    images (the scene graph's software backend), and no OpenGL platform
//    context is made: the engine's start-up share context would otherwise
//    load the GL stack (Mesa's software rasteriser and LLVM) into this
//    process before the first window, for nothing;
//  - Chromium starts no unsandboxed zygote (GPU and network run inside this
//    process, so it has nothing to start), and compiles WebAssembly
//    functions on their first call: the renderer page's chemistry module is
//    large and a page uses little of it;
//  - glibc's malloc keeps two arenas, not one per thread, and maps blocks
//    from 128 KiB on by themselves, in the engine's processes and this one;
//  - and the root rule above.
void prepareWebEngine();

// How a view is shown: placed in a window by its host, or painted offscreen
// (for images) without ever appearing on screen.
enum class WebViewPresentation { embedded, offscreen };

// Creates the web view over QtWebEngine.
std::unique_ptr<WebView> makeWebEngineView(WebViewPresentation presentation = WebViewPresentation::embedded);

} // namespace vtt
