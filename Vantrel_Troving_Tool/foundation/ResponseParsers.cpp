/*
 * Reads service answers into typed results. Each parser gets the body's object from topObject,
 * directly or through stringMember, and then picks out its members. Where optionals are nested, an
 * empty outer one means the body was no object and an empty inner one means the member was missing
 * or had the wrong type. The search parser is stricter and gives no result when a required member
 * is absent.
 */
#include "foundation/ResponseParsers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "foundation/JsonValues.h"

namespace vtt {

namespace {
std::optional<QJsonObject> topObject(const QByteArray &body)
{
    QJsonParseError error;
    // The brackets make the body an element of an array, so one count settles what it holds: an
    // empty body gives "[]" with no elements and "{},{}" gives two, and both are refused.
    const QJsonDocument document = json::parseServiceJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    const QJsonValue top = document.array().first();
    if (!top.isObject())
        return std::nullopt;
    return top.toObject();
}

std::optional<std::optional<QString>> stringMember(const QByteArray &body, const char *key)
{
    const auto object = topObject(body);
    if (!object)
        return std::nullopt;
    // The inner optional is wrapped even when empty, so a missing key still gives a present outer
    // result.
    return json::string(object->value(QLatin1String(key)));
}
} // namespace

std::optional<LoginResponse> parseLoginResponse(const QByteArray &body)
{
    const auto object = topObject(body);
    if (!object)
        return std::nullopt;
    return LoginResponse{json::string(object->value(QStringLiteral("token"))),
                         json::string(object->value(QStringLiteral("mfa_method")))};
}

std::optional<std::optional<QStringList>> parseBackupCodesResponse(const QByteArray &body)
{
    const auto object = topObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue codes = object->value(QStringLiteral("backup_codes"));
    // The typed empty optional fills the outer one; std::nullopt here would instead say that the
    // body was no object.
    if (!codes.isArray())
        return std::optional<QStringList>();
    QStringList list;
    for (const QJsonValue &code : codes.toArray()) {
        // One entry that is not a string discards the list: ["a", 5] gives no codes, not a
        // shortened list. An empty array gives a present, empty list.
        if (!code.isString())
            return std::optional<QStringList>();
        list.append(code.toString());
    }
    return std::optional<QStringList>(list);
}

std::optional<std::optional<QString>> parseVmdResponse(const QByteArray &body) { return stringMember(body, "vmd"); }
std::optional<std::optional<QString>> parseSolverSummaryResponse(const QByteArray &body)
{
    return stringMember(body, "summary");
}
std::optional<std::optional<QString>> parseMessageResponse(const QByteArray &body)
{
    return stringMember(body, "message");
}

std::optional<TrovsPage> parseTrovsPageResponse(const QByteArray &body)
{
    const auto object = topObject(body);
    if (!object)
        return std::nullopt;
    // A missing `trovs` member reads as an empty array, so the page is still returned, just
    // without items.
    TrovsPage page;
    // An entry that makes no item is left out alone: dropping the whole
    // page for it would lose the page's other items for good, as the pass
    // still counts the page as read.
    for (const QJsonValue &value : object->value(QStringLiteral("trovs")).toArray())
        if (value.isObject())
            if (auto trov = Trov::initFromDictionary(value.toObject()))
                page.trovs.append(*trov);
    page.remainingTrovs = json::integer(object->value(QStringLiteral("remaining_trovs")));
    const QJsonValue pagination = object->value(QStringLiteral("pagination"));
    // Without a pagination object `olderQuery` stays absent, and the page is still valid.
    if (pagination.isObject())
        page.olderQuery = json::string(pagination.toObject().value(QStringLiteral("older_query")));
    return page;
}

std::optional<SearchTrovsResponse> parseSearchResponse(const QByteArray &body, qint64 page, qint64 size,
                                                       const QString &query)
{
    const auto object = topObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue hits = object->value(QStringLiteral("hits"));
    const auto maxScore = json::number(object->value(QStringLiteral("max_score")));
    const auto total = json::integer(object->value(QStringLiteral("results")));
    // Unlike in the page parser, these members are required, and one missing or mistyped rejects
    // the answer.
    if (!hits.isArray() || !maxScore || !total)
        return std::nullopt;
    // Checked before anything is built: a hit that is no object, such as 3, rejects the answer. An
    // object that PreloadedTrov cannot read is merely skipped in the later loop, so `hits` can
    // hold fewer entries than the body.
    for (const QJsonValue &hit : hits.toArray())
        if (!hit.isObject())
            return std::nullopt;

    SearchTrovsResponse response;
    response.maxScore = *maxScore;
    response.total = *total;
    // Size, page and query are the caller's own values, not read from the body.
    response.size = size;
    response.page = page;
    response.query = query;
    for (const QJsonValue &hit : hits.toArray()) {
        auto preloaded = PreloadedTrov::init(hit.toObject());
        if (preloaded.isSuccess())
            response.hits.append(preloaded.value());
    }
    return response;
}

} // namespace vtt
