#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Result.h"
#include "rendering/FormatSettings.h"
#include "rendering/FormatSettingsV1.h"

namespace vtt {

inline constexpr const char *kFormatSettingsChangedNotification = "com.trov.formatSettingsChanged";
inline constexpr const char *kLegacyFormatSettingsKey = "formatSettingsKey";

// The one current output-format configuration of the process, kept in
// "Preferences.plist" under Application Support.
namespace FormatSettingsStore {

QString fileURL();
// Fills the held value from the file (merging an older record into the
// defaults; the defaults for a missing or damaged file). Never writes.
void loadFromPreferencesFile();
// Makes the value current and writes the file atomically; posts
// "com.trov.formatSettingsChanged" after a successful write.
Result<void> save(const FormatSettingsV3 &settings);

// Legacy conversions into `target`.
bool migrateLegacySettings(const QByteArray &legacy, FormatSettingsV3 &target);
void convertFromV1(const FormatSettingsV1 &legacy, FormatSettingsV3 &target);
LatexFormatRowV2 latexRowFromV1(const LatexFormatRowV1 &row);
TrovOutputFormatV2 formatFromV1(const TrovOutputFormatV1 &format);

// Forgets the held value (tests simulate a new process with it).
void resetForTesting();

} // namespace FormatSettingsStore

// The held value, after converting a legacy user-defaults entry if present.
FormatSettingsV3 currentFormatSettings();

} // namespace vtt
