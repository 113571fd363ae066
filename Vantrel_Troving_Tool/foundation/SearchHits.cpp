/*
 * Turns one raw search hit into a PreloadedTrov, rejecting a hit without a usable id and filling
 * in defaults for an unreadable date or score.
 */
#include "foundation/SearchHits.h"

#include "foundation/JsonValues.h"
#include "foundation/ServiceDates.h"

namespace vtt {

Result<PreloadedTrov, RecognitionApiError> PreloadedTrov::init(const QJsonObject &hit)
{
    using R = Result<PreloadedTrov, RecognitionApiError>;
    const QJsonValue source = hit.value(QStringLiteral("_source"));
    // toObject() gives an empty object for any other type, so the id can be looked up before the
    // type check.
    const auto id = json::string(source.toObject().value(QStringLiteral("id")));
    if (!source.isObject() || !id)
        return R::failure(RecognitionApiError(std::nullopt, std::nullopt, RecognitionApiError::ErrorType::jsonSyntax));
    PreloadedTrov trov;
    QJsonObject parsed = source.toObject();
    trov.created = readServiceDateOrNow(parsed.value(QStringLiteral("created_at")).toString());
    trov.updated = readServiceDateOrNow(parsed.value(QStringLiteral("modified_at")).toString());
    trov.score = json::number(hit.value(QStringLiteral("_score"))).value_or(0);
    // Replaces any status already in the source; `parsed` is a copy, so `hit` stays unchanged.
    parsed.insert(QStringLiteral("status"), QStringLiteral("completed"));
    trov.parsed = parsed;
    trov.id = *id;
    return R::success(trov);
}

} // namespace vtt
