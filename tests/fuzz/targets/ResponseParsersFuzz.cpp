// The readers of the successful service answers (sign-in, backup codes,
// texts, item pages, search), the account services' body reader, and the
// repair of invalid UTF-8 that every one of them reads through.
#include "FuzzTarget.h"
#include "account/ServiceAnswer.h"
#include "foundation/JsonValues.h"
#include "foundation/ResponseParsers.h"

using namespace vtt;

VTT_FUZZ_TARGET(response_parsers)
{
    const QByteArray repaired = json::withValidUtf8(input);
    VTT_FUZZ_CHECK(QUtf8StringView(repaired).isValidUtf8());
    VTT_FUZZ_CHECK(!QUtf8StringView(input).isValidUtf8() || repaired == input);
    (void)parseLoginResponse(input);
    (void)parseBackupCodesResponse(input);
    (void)parseVmdResponse(input);
    (void)parseSolverSummaryResponse(input);
    (void)parseMessageResponse(input);
    if (const auto page = parseTrovsPageResponse(input)) {
        for (const Trov &trov : page->trovs) {
            (void)trov.type();
            (void)trov.renderableContent();
            (void)trov.confidence();
        }
    }
    if (const auto search = parseSearchResponse(input, 1, 20, QStringLiteral("query"))) {
        VTT_FUZZ_CHECK(search->page == 1 && search->size == 20);
        for (const PreloadedTrov &hit : search->hits)
            VTT_FUZZ_CHECK(!hit.id.isNull());
    }
    if (const auto body = readJsonBody(input))
        VTT_FUZZ_CHECK(body->isObject() || body->isArray());
}
