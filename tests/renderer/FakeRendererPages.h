#pragma once

// Renderer pages without Chromium: every page the renderer builds is a
// ScriptedWebView that answers the page calls like the real page does (the
// text's size, the formats), with knobs for the failures.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSizeF>
#include <optional>

#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "platform/ScriptedWebView.h"
#include "rendering/TrovRenderer.h"

namespace vtt::test {

inline Trov makeTrov(const QString &id, const QString &text, const QString &latex = QStringLiteral("x^2"))
{
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("text"), text}, {QStringLiteral("latex"), latex}};
    return Trov::initFromDictionary(json).value_or(Trov());
}

// The page's setText answer for content of `size`, marked "pending" (a
// drawing waiting for the chemistry module) while `pendingPolls` is 0 or more.
inline WebScriptResult setTextAnswer(const QSizeF &size, int pendingPolls)
{
    QVariantMap map{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
    if (pendingPolls >= 0)
        map.insert(QStringLiteral("pending"), true);
    return WebScriptResult::success(QVariantList{true, map});
}

// Whether `script` asks for the drawn content's size; then `answer` is the
// page's answer: not drawn while `pendingPolls` counts down, then `drawn`.
inline bool answersDrawnContent(const QString &script, int &pendingPolls, const QSizeF &drawn, WebScriptResult &answer)
{
    if (!script.startsWith(QStringLiteral("window.isRendered() ?")))
        return false;
    answer = pendingPolls-- > 0 ? WebScriptResult::success(QVariant()) : setTextAnswer(drawn, -1);
    return true;
}

class FakeRendererPages {
public:
    QSizeF contentSize{300, 120};
    bool answerWithoutSize = false;
    // From 0 on, setText answers "pending" (a molecule waiting for the
    // chemistry module) and the page says it is not drawn yet this many
    // times before it answers drawnSize.
    int pendingPolls = -1;
    QSizeF drawnSize{300, 120};
    std::optional<WebScriptError> formatsError;
    QVariant formatsAnswer = QStringLiteral("{\"formats\": [{\"type\": \"%1\", \"value\": \"<math/>\"}]}")
                                 .arg(TrovOutputFormatV2(FormatType::mathML).pageDisplayName());
    WebSnapshotResult snapshot = WebSnapshotResult::success(filledImage());
    // The page holds its answer to "window.getFormats();" (and what follows)
    // until the test delivers it: formats that take long.
    bool holdsFormatsAnswer = false;

    TrovRenderer::WebViewFactory factory()
    {
        return [this] {
            auto view = std::make_unique<ScriptedWebView>();
            ScriptedWebView *raw = view.get();
            view->setScriptHandler([this, raw](const QString &script) {
                if (holdsFormatsAnswer && script == QStringLiteral("window.getFormats();"))
                    raw->setHoldsCompletions(true);
                return answer(script);
            });
            view->setSnapshotResult(snapshot);
            m_views.append(view.get());
            return view;
        };
    }

    std::shared_ptr<TrovRenderer> makeRenderer() { return std::make_shared<TrovRenderer>(factory()); }

    int builtCount() const { return static_cast<int>(m_views.size()); }
    ScriptedWebView *current() const { return m_views.isEmpty() ? nullptr : m_views.last().data(); }
    // The setText calls every page received, in order.
    const QStringList &texts() const { return m_texts; }

    // Finishes the current page's load.
    void finishLoading(bool ok = true)
    {
        if (current())
            current()->finishLoading(ok);
    }

    static QImage filledImage()
    {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    }

private:
    WebScriptResult answer(const QString &script)
    {
        if (script.startsWith(QStringLiteral("window.setText('")) && script.contains(QStringLiteral("'left'"))) {
            m_texts.append(script);
            if (answerWithoutSize)
                return WebScriptResult::success(QVariantList{true});
            return setTextAnswer(contentSize, pendingPolls);
        }
        if (WebScriptResult drawn = WebScriptResult::success(QVariant());
            answersDrawnContent(script, pendingPolls, drawnSize, drawn))
            return drawn;
        if (script == QStringLiteral("window.getFormats();")) {
            if (formatsError)
                return WebScriptResult::failure(*formatsError);
            return WebScriptResult::success(formatsAnswer);
        }
        return WebScriptResult::success(QVariant());
    }

    QList<QPointer<ScriptedWebView>> m_views;
    QStringList m_texts;
};

} // namespace vtt::test
