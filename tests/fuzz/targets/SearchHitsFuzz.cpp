// One hit of the history search, alone and inside a whole search answer.
#include <QJsonArray>
#include <QJsonObject>

#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "foundation/ResponseParsers.h"
#include "foundation/SearchHits.h"

using namespace vtt;

namespace {

void checkHit(const QJsonObject &object)
{
    const auto hit = PreloadedTrov::init(object);
    if (!hit)
        return;
    // A hit that is accepted has its id and is marked completed.
    VTT_FUZZ_CHECK(!hit.value().id.isEmpty() || object.value(QStringLiteral("_source")).toObject().contains(QStringLiteral("id")));
    VTT_FUZZ_CHECK(hit.value().parsed.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("completed")));
}

} // namespace

VTT_FUZZ_TARGET(search_hits)
{
    (void)parseSearchResponse(input, 0, 0, QString());
    const auto document = fuzz::jsonDocument(input);
    if (!document)
        return;
    if (document->isObject()) {
        checkHit(document->toObject());
        return;
    }
    for (const QJsonValue &element : document->toArray())
        checkHit(element.toObject());
}
