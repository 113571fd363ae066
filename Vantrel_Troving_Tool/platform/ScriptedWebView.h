#pragma once

#include <QList>
#include <deque>

#include "platform/WebView.h"

namespace vtt {

// A web view without Chromium for tests of the code that hosts a page: it
// records what it is asked, answers scripts through a handler, and lets the
// test finish loads, kill the content process and click links.
// Completions are delivered at a later turn of the event loop, as the real
// view does, unless the test holds them (setHoldsCompletions) and releases
// them with deliverPending().
class ScriptedWebView final : public WebView {
    Q_OBJECT
public:
    using ScriptHandler = std::function<WebScriptResult(const QString &script)>;

    ScriptedWebView();
    ~ScriptedWebView() override;

    // WebView
    void load(const QUrl &fileUrl) override;
    void stop() override;
    bool isLoading() const override { return m_loading; }
    QUrl url() const override { return m_url; }
    void evaluateJavaScript(const QString &script, ScriptCompletion completion = {}) override;
    void addUserScriptAtDocumentEnd(const QString &source) override;
    void removeAllUserScripts() override { m_userScripts.clear(); }
    void resize(const QSize &size) override { m_size = size; }
    QSize size() const override { return m_size; }
    void takeSnapshot(const QRectF &rect, SnapshotCompletion completion) override;
    QWidget *widget() override { return nullptr; }
    void terminateContentProcess() override;
    void setAllowedFolders(const QStringList &folders) override { m_folders = folders; }

    // Scripting.
    void setScriptHandler(ScriptHandler handler) { m_handler = std::move(handler); }
    // The image (or the error) that snapshots give; a null image by default.
    void setSnapshotResult(WebSnapshotResult result) { m_snapshotResult = std::move(result); }
    void setHoldsCompletions(bool holds) { m_holds = holds; }
    // Runs every held completion, in order; returns how many ran.
    int deliverPending();
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

    // Ends the current load: runs the user scripts through the handler (as
    // the page would) and emits loadFinished.
    void finishLoading(bool ok = true);
    // As if the current load had got further.
    void reportProgress(int percent) { emit loadProgress(percent); }
    // As if the content process died.
    void simulateTermination(WebContentTermination status = WebContentTermination::killed, int exitCode = 9);
    // As if the page navigated to the URL; returns the decision.
    WebNavigationPolicy simulateNavigation(const QUrl &url,
                                           WebNavigationRequest::Kind kind = WebNavigationRequest::Kind::linkClicked);

    // What the view was asked.
    const QStringList &evaluatedScripts() const { return m_scripts; }
    const QStringList &userScripts() const { return m_userScripts; }
    const QList<QRectF> &snapshotRects() const { return m_snapshotRects; }
    const QList<QUrl> &loadedUrls() const { return m_loads; }
    int stopCount() const { return m_stops; }
    void clearRecords();

private:
    void post(std::function<void()> block);

    ScriptHandler m_handler;
    WebSnapshotResult m_snapshotResult = WebSnapshotResult::success(QImage());
    bool m_holds = false;
    bool m_loading = false;
    QUrl m_url;
    QSize m_size{800, 600};
    QStringList m_folders;
    QStringList m_scripts;
    QStringList m_userScripts;
    QList<QRectF> m_snapshotRects;
    QList<QUrl> m_loads;
    int m_stops = 0;
    std::deque<std::function<void()>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vtt
