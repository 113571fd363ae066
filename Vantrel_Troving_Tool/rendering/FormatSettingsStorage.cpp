/*
 * Holds the process's format settings in memory and mirrors them in a property list on disk.
 * Loading fills the held value, saving replaces it and then writes the file, and
 * currentFormatSettings hands out a copy, first converting a legacy user-defaults entry if there
 * is one. Reading falls back to the defaults instead of failing. The mutex around the held value
 * is not recursive, so save and the other locking functions must not be called while it is held.
 */
#include "rendering/FormatSettingsStorage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <mutex>

#include "foundation/AppLogger.h"
#include "platform/FileLocations.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {
// Settings are read and written on the main thread; the lock only keeps a
// stray reader from another thread safe.
std::mutex g_mutex;
// Empty until a load, a save or a legacy conversion fills it.
std::optional<FormatSettingsV3> g_held;
bool g_legacyHandled = false; // a legacy entry is converted once per run

void logFormats(const QString &message) { AppLogger::log(message, AppLogger::FORMATS); }

// Lays the older rows over a fresh set of defaults, so a row the older record lacks keeps its
// default. Data rows are placed by rowIndex and not by list position; if there were five default
// rows, one with index 7 would be dropped.
FormatSettingsV3 mergedIntoDefaults(const FormatSettingsV3 &old)
{
    FormatSettingsV3 merged = FormatSettingsV3::makeDefault();
    for (const LatexFormatRowV2 &row : old.latexRows)
        (void)merged.updateLatexRow(row); // a refused row keeps the default
    for (const DataFormatRowV2 &row : old.dataRows)
        if (row.rowIndex >= 0 && row.rowIndex < merged.dataRows.size())
            merged.dataRows[row.rowIndex] = row;
    merged.removeSpaces = old.removeSpaces;
    merged.removeMathFonts = old.removeMathFonts;
    merged.idiomaticEquationArrays = old.idiomaticEquationArrays;
    return merged;
}

FormatSettingsV3 readPreferencesFile(const QString &path)
{
    // A missing file is normal before the first save, so it gives the defaults without a log
    // entry.
    if (!QFile::exists(path))
        return FormatSettingsV3::makeDefault();
    const auto plist = PropertyList::readFile(path);
    if (plist.isFailure()) {
        logFormats(QStringLiteral("Unreadable format settings, using the defaults: ") + plist.error().description);
        return FormatSettingsV3::makeDefault();
    }
    auto settings = FormatSettingsV3::fromJson(QJsonValue::fromVariant(plist.value()));
    if (settings.isSuccess())
        return settings.value();
    // An unsupported configuration that still carries its decoded settings is merged instead of
    // thrown away.
    if (const auto *error = std::get_if<FormatSettingsError>(&settings.error());
        error && error->kind == FormatSettingsError::Kind::unsupportedConfiguration && error->oldV3)
        return mergedIntoDefaults(*error->oldV3);
    logFormats(QStringLiteral("Unreadable format settings, using the defaults: ")
               + std::get<Error>(settings.error()).description);
    return FormatSettingsV3::makeDefault();
}

Result<void> writeFile(const FormatSettingsV3 &settings)
{
    // Goes through a variant map to match fromVariant on the reading side, so the same JSON
    // conversions serve the property list.
    return PropertyList::writeFile(FormatSettingsStore::fileURL(), settings.toJson().toVariantMap());
}
} // namespace

namespace FormatSettingsStore {

QString fileURL() { return FileLocations::applicationSupportDirectory() + QStringLiteral("/Preferences.plist"); }

void loadFromPreferencesFile()
{
    // The file is read before the lock is taken, which keeps the lock down to the move.
    FormatSettingsV3 loaded = readPreferencesFile(fileURL());
    std::lock_guard lock(g_mutex);
    g_held = std::move(loaded);
}

Result<void> save(const FormatSettingsV3 &settings)
{
    {
        // The block ends before the file is written and the notification is posted. An observer
        // that asks for the current settings could otherwise wait for a lock this thread still
        // holds.
        std::lock_guard lock(g_mutex);
        g_held = settings;
    }
    auto written = writeFile(settings);
    // After a failed write the new value stays in use in memory, but no notification goes out.
    if (written.isFailure()) {
        logFormats(QStringLiteral("Error  save formatting settings: ") + written.error().description);
        return written;
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kFormatSettingsChangedNotification));
    return written;
}

TrovOutputFormatV2 formatFromV1(const TrovOutputFormatV1 &format)
{
    // The seventeen version-1 kinds keep their stored numbers.
    const auto type = TrovOutputFormatV2::typeFromStoredValue(static_cast<int>(format.type));
    // A number without a version-2 kind becomes latex, so this conversion cannot fail.
    return TrovOutputFormatV2(type.value_or(FormatType::latex), convertLatexDelimiter(format.delimiter));
}

LatexFormatRowV2 latexRowFromV1(const LatexFormatRowV1 &row)
{
    QList<LatexDelimiters> available;
    for (LatexDelimiter d : row.availableDelimiters)
        available.append(convertLatexDelimiter(d));
    // Rows 0 and 1 come out enabled whatever the legacy row says: row 1 stored as off becomes on,
    // while row 3 stored as off stays off.
    const bool enabled = (row.index == 0 || row.index == 1) ? true : row.isEnabled;
    return LatexFormatRowV2(row.index, enabled, formatFromV1(row.format), available, row.supportTypes);
}

// Rows are matched by index, so target must already hold its full row lists. Legacy data rows
// outside the list are skipped, and rows without a legacy counterpart stay as they were.
void convertFromV1(const FormatSettingsV1 &legacy, FormatSettingsV3 &target)
{
    for (const LatexFormatRowV1 &row : legacy.latexRows)
        (void)target.updateLatexRow(latexRowFromV1(row));
    for (const DataFormatRowV1 &row : legacy.dataRows) {
        DataFormatRowV2 converted(row.index, row.isEnabled, formatFromV1(row.format), row.supportTypes);
        if (row.index >= 0 && row.index < target.dataRows.size())
            target.dataRows[row.index] = converted;
    }
    target.removeSpaces = legacy.removeSpaces;
    target.removeMathFonts = legacy.removeMathFonts;
    // The version-1 record has no field for this choice, so it starts switched on.
    target.idiomaticEquationArrays = true;
}

// Tries version 1 first and version 2 second. When neither fits, it returns false and target is
// unchanged.
bool migrateLegacySettings(const QByteArray &legacy, FormatSettingsV3 &target)
{
    logFormats(QStringLiteral("Restore formatting settings"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(legacy, &parseError);
    // Anything but an object becomes a null value, which the version-1 decoder refuses. The log
    // then uses notJson, since valid JSON such as [1] has no parse error to report.
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue();
    const QString notJson = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                         : QStringLiteral("not a settings object");

    auto v1 = FormatSettingsV1::fromJson(value);
    if (v1.isSuccess()) {
        logFormats(QStringLiteral("Did find V1 settings, try convert to V3"));
        convertFromV1(v1.value(), target);
        return true;
    }
    logFormats(QStringLiteral("Error convert V1 settings : ") + (value.isObject() ? v1.error().description : notJson));
    auto v2 = FormatSettingsV2::fromJson(value);
    if (v2.isSuccess()) {
        logFormats(QStringLiteral("Did find V2 settings, try convert to V3"));
        // Version-2 rows already have the target's row types, so both lists are taken over whole
        // instead of row by row.
        target.latexRows = v2.value().latexRows;
        target.dataRows = v2.value().dataRows;
        target.removeSpaces = v2.value().removeSpaces;
        target.removeMathFonts = v2.value().removeMathFonts;
        target.idiomaticEquationArrays = true;
        return true;
    }
    logFormats(QStringLiteral("Error convert V2 settings : ") + (value.isObject() ? v2.error().description : notJson));
    return false;
}

void resetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_held.reset();
    g_legacyHandled = false;
}

} // namespace FormatSettingsStore

FormatSettingsV3 currentFormatSettings()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString legacyKey = QString::fromLatin1(kLegacyFormatSettingsKey);
    const auto legacy = g_legacyHandled ? std::nullopt : defaults.data(legacyKey);
    if (legacy) {
        // Set before the conversion starts: save posts a notification, and an observer calling
        // this function again then skips the conversion instead of starting a second one.
        g_legacyHandled = true;
        FormatSettingsV3 target;
        {
            std::lock_guard lock(g_mutex);
            // The conversion may run before any load, so the file is read here to give the legacy
            // values a base.
            if (!g_held)
                g_held = readPreferencesFile(FormatSettingsStore::fileURL());
            // Converting a copy lets the lock go before save, which takes it itself.
            target = *g_held;
        }
        const bool converted = FormatSettingsStore::migrateLegacySettings(*legacy, target);
        // The converted value is written before the legacy entry goes, so a
        // failed write leaves the entry for the next launch to convert again.
        const bool kept = !converted || FormatSettingsStore::save(target).isSuccess();
        if (!converted) {
            std::lock_guard lock(g_mutex);
            g_held = target;
        }
        // kept is also true for an entry that neither decoder understood, so that entry is removed
        // too and not tried at the next launch.
        if (kept) {
            defaults.removeObject(legacyKey);
            defaults.synchronize();
        }
        return target;
    }
    std::lock_guard lock(g_mutex);
    // The defaults are returned without being stored, so g_held stays empty until something fills
    // it.
    return g_held.value_or(FormatSettingsV3::makeDefault());
}

} // namespace vtt
