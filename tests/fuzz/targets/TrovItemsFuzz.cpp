// One item as the recognition service answers it, and what the screens
// read from it.
#include <QUrl>

#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "foundation/Trov.h"

using namespace vtt;

namespace {

void readEverything(const Trov &trov)
{
    (void)trov.text();
    (void)trov.latex();
    (void)trov.type();
    (void)trov.isChemistry();
    (void)trov.containsListEnvironment();
    (void)trov.renderableContent();
    (void)trov.confidence();
    (void)trov.status();
    (void)trov.originFullsizeImage();
    (void)trov.originThumbnailImage();
    (void)trov.renderedFullsizeImage();
    (void)trov.renderedThumbnailImage();
    (void)trov.hasOriginImage();
    (void)trov.estimatedDisplayHeight();
    (void)trov.displayHash();
    if (const auto url = trov.webURL(QStringLiteral("https://app.example.com/"), QStringLiteral("user"))) {
        // The item's id is one path segment under the user's items.
        VTT_FUZZ_CHECK(url->host() == QStringLiteral("app.example.com"));
        VTT_FUZZ_CHECK(url->path().startsWith(QStringLiteral("/user/trovs/")));
    }
}

} // namespace

VTT_FUZZ_TARGET(trov_items)
{
    const auto trov = Trov::initFromResponseData(input);
    if (trov)
        readEverything(trov.value());
    if (const auto document = fuzz::jsonDocument(input); document && document->isObject()) {
        if (const auto fromDictionary = Trov::initFromDictionary(document->toObject()))
            readEverything(*fromDictionary);
    }
}
