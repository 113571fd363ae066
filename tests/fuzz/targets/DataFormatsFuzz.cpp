// The formats reader of the renderer page's getFormats() answers, and the
// stored form of one output format.
#include <QVariant>

#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "foundation/TrovDataFormatsKeeper.h"

using namespace vtt;

namespace {

const QList<TrovOutputFormatV2> &everyFormat()
{
    static const QList<TrovOutputFormatV2> formats = [] {
        QList<TrovOutputFormatV2> all;
        for (FormatType type : TrovOutputFormatV2::allTypes())
            all.append(TrovOutputFormatV2(type));
        return all;
    }();
    return formats;
}

} // namespace

VTT_FUZZ_TARGET(data_formats)
{
    const QString answer = QString::fromUtf8(input);
    const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(everyFormat(), QVariant(answer));
    if (keeper) {
        // Only formats that were asked for, each with its text.
        for (const TrovOutputFormatV2 &format : keeper.value().formats) {
            VTT_FUZZ_CHECK(everyFormat().contains(format));
            VTT_FUZZ_CHECK(!format.data.isEmpty());
        }
        (void)keeper.value().containsOnlyChemistryFormats();
    }
    // A shorter request never gives more formats.
    const auto none = TrovDataFormatsKeeper::initFromGetFormatsJSON({}, QVariant(answer));
    VTT_FUZZ_CHECK(none.isSuccess() == keeper.isSuccess());
    if (none)
        VTT_FUZZ_CHECK(none.value().formats.isEmpty());

    const auto document = fuzz::jsonDocument(input);
    if (!document || !document->isObject())
        return;
    const auto format = TrovOutputFormatV2::fromJson(*document);
    if (format) {
        const auto again = TrovOutputFormatV2::fromJson(format.value().toJson());
        VTT_FUZZ_CHECK(again.isSuccess() && again.value() == format.value());
        (void)format.value().applyTemplate(QStringLiteral("x"), true);
    }
}
