// The error bodies of the service: the account and item services' error
// lists and the recognition service's error objects.
#include <QJsonObject>

#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/VantrelApiError.h"

using namespace vtt;

VTT_FUZZ_TARGET(service_errors)
{
    if (const auto errors = VantrelApiError::decodeErrorBody(input)) {
        for (const VantrelApiError &error : *errors)
            (void)VantrelApiError::typeForIdentifier(error.id.value_or(QString()));
    }
    const auto document = fuzz::jsonDocument(input);
    if (!document || !document->isObject())
        return;
    const QJsonObject object = document->toObject();
    (void)VantrelApiError::initFromJSON(object);
    QHash<QString, QString> strings;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            strings.insert(it.key(), it.value().toString());
    (void)RecognitionApiError::initFromJSON(strings);
}
