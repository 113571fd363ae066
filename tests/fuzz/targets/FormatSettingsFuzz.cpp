// Every stored layout of the output-format settings: the current record as
// the preferences file holds it (a property list), the version-2 record,
// and the version-1 user-defaults entry with its migration.
#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "platform/PropertyList.h"
#include "rendering/FormatSettingsStorage.h"

using namespace vtt;

namespace {

void checkCurrent(const QJsonValue &value)
{
    const auto settings = FormatSettingsV3::fromJson(value);
    if (!settings)
        return;
    // The settings that read are written and read back unchanged, through
    // the preferences file's own form.
    const auto plist = PropertyList::write(settings.value().toJson().toVariantMap());
    VTT_FUZZ_CHECK(plist.isSuccess());
    if (!plist)
        return;
    const auto read = PropertyList::read(plist.value());
    VTT_FUZZ_CHECK(read.isSuccess());
    if (!read)
        return;
    const auto again = FormatSettingsV3::fromJson(QJsonValue::fromVariant(read.value()));
    VTT_FUZZ_CHECK(again.isSuccess() && again.value() == settings.value());
    (void)settings.value().enabledDataFormats();
    (void)settings.value().enabledLatexFormats(TrovType::mixed);
    (void)settings.value().latexRowsWithDelimiterChoice();
    (void)settings.value().textRowFormat();
    (void)settings.value().blockMathRowFormat();
}

} // namespace

VTT_FUZZ_TARGET(format_settings)
{
    // The preferences file.
    if (const auto plist = PropertyList::read(input))
        checkCurrent(QJsonValue::fromVariant(plist.value()));
    // The JSON records of every version and the legacy migration.
    FormatSettingsV3 target = FormatSettingsV3::makeDefault();
    const bool migrated = FormatSettingsStore::migrateLegacySettings(input, target);
    if (migrated) {
        (void)target.enabledDataFormats();
        (void)target.enabledLatexFormats(TrovType::text);
    }
    const auto document = fuzz::jsonDocument(input);
    if (!document)
        return;
    checkCurrent(*document);
    if (const auto v2 = FormatSettingsV2::fromJson(*document)) {
        const auto again = FormatSettingsV2::fromJson(v2.value().toJson());
        VTT_FUZZ_CHECK(again.isSuccess());
    }
    (void)FormatSettingsV1::fromJson(*document);
}
