/*
 * Prepares content for the renderer page and turns what comes back into sizes and log text. The
 * answer parser returns no size when the structure does not fit, so callers test one optional
 * instead of checking the parts. The description helpers build on one another: the result text is
 * put together from the value text and the error text. The termination report hands the same
 * values to the crash client twice, as custom values and as the error's user info.
 */
#include "foundation/WebViewTypes.h"

#include "platform/CrashReporter.h"

namespace vtt {

QString renderableText(WebRenderingMode mode, const QString &content)
{
    if (mode != WebRenderingMode::latex)
        return content;
    // Display math around nothing would show its bare delimiters.
    if (content.trimmed().isEmpty())
        return QString();
    return QStringLiteral("\\[") + content + QStringLiteral("\\]");
}

QString resourceName(WebBundleType bundle)
{
    return bundle == WebBundleType::search ? QStringLiteral("bundle-search") : QStringLiteral("bundle");
}

QString description(WebBundleType bundle)
{
    return bundle == WebBundleType::search ? QStringLiteral("search") : QStringLiteral("default");
}

std::optional<QSizeF> setTextAnswerSize(const QVariant &answer)
{
    const QVariantList list = answer.toList();
    // An answer that is not a list converts to an empty one, so this check turns it away too.
    if (list.size() < 2)
        return std::nullopt;
    const QVariant second = list.at(1);
    if (second.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap size = second.toMap();
    if (!size.contains(QStringLiteral("height")) || !size.contains(QStringLiteral("width")))
        return std::nullopt;
    // A failed conversion gives 0, which could pass for a real size; the flags tell the two apart.
    bool heightOk = false;
    bool widthOk = false;
    const double height = size.value(QStringLiteral("height")).toDouble(&heightOk);
    const double width = size.value(QStringLiteral("width")).toDouble(&widthOk);
    if (!heightOk || !widthOk)
        return std::nullopt;
    // Width goes first here although height is read first: a second element of {"height": 40,
    // "width": 300} gives QSizeF(300, 40).
    return QSizeF(width, height);
}

QString scriptValueDescription(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    return QStringLiteral("Optional(") + value.toString() + QLatin1Char(')');
}

QString scriptErrorDescription(const std::optional<WebScriptError> &error)
{
    return error ? QStringLiteral("Optional(") + error->message + QLatin1Char(')') : QStringLiteral("nil");
}

QString scriptResultDescription(const WebScriptResult &result)
{
    // The value is read on success and the error on failure, never the other way round. A success
    // holding 5 reads "Optional(5) , error nil".
    return scriptValueDescription(result.isSuccess() ? result.value() : QVariant()) + QStringLiteral(" , error ")
           + scriptErrorDescription(result.isFailure() ? std::optional<WebScriptError>(result.error()) : std::nullopt);
}

void reportWebContentTermination(const QString &keyPrefix, const QString &domain, const QString &line,
                                 const QList<std::pair<QString, QVariant>> &values, bool limitReached)
{
    CrashReporter::log(line);
    QVariantMap userInfo;
    for (const auto &[key, value] : values) {
        CrashReporter::setCustomValue(keyPrefix + key, value.toString());
        userInfo.insert(key, value);
    }
    // Inserted after the loop, so the line wins over a value that has the same key.
    userInfo.insert(QStringLiteral("NSLocalizedDescription"), line);
    CrashReporter::recordError(Error{domain, limitReached ? 2 : 1, line, userInfo});
    if (limitReached)
        CrashReporter::flush(); // the nearest thing to sending what is not sent yet
}

} // namespace vtt
