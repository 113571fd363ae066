/*
 * Answers a page host from memory: loads, scripts and snapshot areas are recorded, and the caller
 * decides when a load ends, the content process dies or a link is followed. Script and snapshot
 * answers are worked out inside the call, then pass through post(), which queues them on the event
 * loop or holds them for deliverPending(). Load and termination signals are emitted at once,
 * within the call that causes them.
 */
#include "platform/ScriptedWebView.h"

#include <QFileInfo>
#include <QMetaObject>

namespace vtt {

ScriptedWebView::ScriptedWebView() = default;

// Queued blocks hold a weak pointer to this flag, so one that runs after this point does nothing.
ScriptedWebView::~ScriptedWebView()
{
    *m_alive = false;
}

void ScriptedWebView::post(std::function<void()> block)
{
    // Held blocks need no alive check: they belong to the view and are destroyed with it.
    if (m_holds) {
        m_pending.push_back(std::move(block));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [alive, block = std::move(block)] {
            if (auto a = alive.lock(); a && *a)
                block();
        },
        Qt::QueuedConnection);
}

int ScriptedWebView::deliverPending()
{
    int count = 0;
    while (!m_pending.empty()) {
        // Taken off the queue before it runs, because a completion may post again; if still
        // holding, the new block runs in this same loop and is counted.
        auto block = std::move(m_pending.front());
        m_pending.pop_front();
        block();
        ++count;
    }
    return count;
}

void ScriptedWebView::load(const QUrl &fileUrl)
{
    m_loads.append(fileUrl);
    m_url = fileUrl;
    m_loading = true;
    emit loadStarted();
}

void ScriptedWebView::stop()
{
    ++m_stops;
    m_loading = false;
}

void ScriptedWebView::evaluateJavaScript(const QString &script, ScriptCompletion completion)
{
    m_scripts.append(script);
    // The handler runs now and only its answer is deferred; without a handler the script succeeds
    // with an invalid QVariant.
    WebScriptResult result = m_handler ? m_handler(script) : WebScriptResult::success(QVariant());
    if (completion)
        post([completion, result] { completion(result); });
}

void ScriptedWebView::addUserScriptAtDocumentEnd(const QString &source)
{
    m_userScripts.append(source);
}

void ScriptedWebView::takeSnapshot(const QRectF &rect, SnapshotCompletion completion)
{
    m_snapshotRects.append(rect);
    WebSnapshotResult result = m_snapshotResult;
    if (completion)
        post([completion, result] { completion(result); });
}

void ScriptedWebView::terminateContentProcess()
{
    simulateTermination();
}

void ScriptedWebView::finishLoading(bool ok)
{
    // Cleared first, so that the handler and the slots see isLoading() as false. A failed load
    // runs no user scripts.
    m_loading = false;
    if (ok && m_handler) {
        for (const QString &script : m_userScripts)
            m_handler(script);
    }
    emit loadFinished(ok);
}

void ScriptedWebView::simulateTermination(WebContentTermination status, int exitCode)
{
    m_loading = false;
    emit contentProcessTerminated(status, exitCode);
}

WebNavigationPolicy ScriptedWebView::simulateNavigation(const QUrl &url, WebNavigationRequest::Kind kind)
{
    WebNavigationRequest request;
    request.url = url;
    request.kind = kind;
    // Works on a copy, so the loaded page's own folder is allowed for this decision without being
    // added to m_folders: /a/b/page.html allows /a/b.
    QStringList folders = m_folders;
    if (m_url.isLocalFile())
        folders.prepend(QFileInfo(m_url.toLocalFile()).absolutePath());
    const bool inside = isAllowedPageRequest(url, folders);
    const WebNavigationPolicy policy = decideNavigation(request, inside);
    return policy == WebNavigationPolicy::allow && inside ? WebNavigationPolicy::allow : WebNavigationPolicy::cancel;
}

void ScriptedWebView::clearRecords()
{
    m_scripts.clear();
    m_snapshotRects.clear();
    m_loads.clear();
    m_stops = 0;
}

} // namespace vtt
