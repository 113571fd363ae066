/*
 * Keeps the list of image-export presets, one selection per file type and the active preset, and
 * mirrors them to the user defaults. Construction merges the stored presets with the built-in
 * ones, then looks the stored uids up in that list. Adding, updating and removing change the list
 * in memory first and then save it; the last two also move the choices that name the preset.
 * Selections are uids, whereas the active preset is a copy, so changing the list alone does not
 * alter it.
 */
#include "export/ImageExportPresetStorage.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"

namespace vtt {
namespace {

using FileType = ImageExportPreset::FileType;
using BuiltInType = ImageExportPreset::BuiltInType;

// No selection removes the key instead of storing an empty text, so the next load finds nothing
// and falls back to the first preset.
void storeSelection(QLatin1StringView key, const std::optional<QString> &uid)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    if (uid)
        defaults.setString(key, *uid);
    else
        defaults.removeObject(key);
    defaults.synchronize();
}

std::optional<QString> storedString(QLatin1StringView key)
{
    return ApplicationController::userDefaults().string(key);
}

} // namespace

std::shared_ptr<ImageExportPresetStorage> ImageExportPresetStorage::shared()
{
    static std::once_flag once;
    static std::shared_ptr<ImageExportPresetStorage> instance;
    std::call_once(once, [] { instance = std::make_shared<ImageExportPresetStorage>(); });
    return instance;
}

ImageExportPresetStorage::ImageExportPresetStorage()
{
    // The order matters: loadSelections looks uids up in the list that loadPresets fills. The
    // final save writes the merged list back, so that saved built-in presets keep their uids in
    // the next run.
    loadPresets();
    loadSelections();
    savePresets();
}

QList<ImageExportPreset> ImageExportPresetStorage::presetsForFileType(FileType fileType) const
{
    // Sorted through their positions, so equal names keep the list order.
    std::vector<std::pair<QList<uint>, qsizetype>> keys;
    // Names compare by the code points of their decomposed form: "Zebra" comes before "apple", as
    // Z is 90 and a is 97, and an accented letter sorts the same whether stored as one character
    // or two.
    for (qsizetype i = 0; i < allPresets.size(); ++i) {
        if (allPresets.at(i).fileType == fileType)
            keys.emplace_back(allPresets.at(i).presetName.normalized(QString::NormalizationForm_D).toUcs4(), i);
    }
    std::sort(keys.begin(), keys.end());
    QList<ImageExportPreset> presets;
    presets.reserve(qsizetype(keys.size()));
    for (const auto &key : keys)
        presets.append(allPresets.at(key.second));
    return presets;
}

// The pointer leads into allPresets and is good only until the list next changes.
const ImageExportPreset *ImageExportPresetStorage::presetWithUid(const QString &uid) const
{
    for (const ImageExportPreset &preset : allPresets) {
        if (preset.uid == uid)
            return &preset;
    }
    return nullptr;
}

std::optional<ImageExportPreset> ImageExportPresetStorage::firstPreset(FileType fileType) const
{
    for (const ImageExportPreset &preset : allPresets) {
        if (preset.fileType == fileType)
            return preset;
    }
    return std::nullopt;
}

std::optional<ImagePresetStorageError> ImageExportPresetStorage::selectPreset(const ImageExportPreset &preset)
{
    if (!presetWithUid(preset.uid))
        return ImagePresetStorageError::presetIsMissing;
    if (preset.fileType == FileType::tiff) {
        selectedPresetUUIDForTIFF = preset.uid;
        storeSelection(DefaultsKey::selectedTIFFImageExportPresetUIDKey, preset.uid);
    } else {
        selectedPresetUUIDForPNG = preset.uid;
        storeSelection(DefaultsKey::selectedPNGImageExportPresetUIDKey, preset.uid);
    }
    m_activePreset = preset;
    ApplicationController::setActiveImageExportPresetUID(preset.uid);
    AppLogger::log(QStringLiteral("selected ") + preset.description(), AppLogger::SHARING);
    if (preset.isSaved)
        removeUnsavedPresets();
    return std::nullopt;
}

ImageExportPreset ImageExportPresetStorage::addPreset(const ImageExportPreset &preset)
{
    ImageExportPreset stored = preset;
    stored.presetName = uniqueName(preset);
    // An unsaved preset joins the list too, but savePresets leaves it out of the defaults.
    allPresets.append(stored);
    savePresets();
    return stored;
}

std::optional<ImagePresetStorageError> ImageExportPresetStorage::updatePreset(const ImageExportPreset &preset)
{
    const auto entry = std::find_if(allPresets.begin(), allPresets.end(),
                                    [&](const ImageExportPreset &candidate) { return candidate.uid == preset.uid; });
    if (entry == allPresets.end())
        return ImagePresetStorageError::presetIsMissing;
    ImageExportPreset updated = preset;
    // An unchanged name is kept as it is. A changed one goes through uniqueName, which skips the
    // entry of the same uid, so the preset cannot clash with itself.
    if (entry->presetName != preset.presetName)
        updated.presetName = uniqueName(preset);
    *entry = updated;
    // Has to follow the replacement, since resetSelections takes the first preset from the list.
    // If the updated preset is itself the first, the selection stays with it and an active copy
    // takes the new values.
    resetSelections(updated);
    savePresets();
    return std::nullopt;
}

void ImageExportPresetStorage::resetSelections(const ImageExportPreset &preset)
{
    // The active preset is touched only when a selection names the same preset. With no preset of
    // the file type left, the selection becomes empty, and so does the active preset if it was
    // this one.
    const auto reset = [&](std::optional<QString> &selection, FileType fileType, QLatin1StringView key) {
        if (selection != preset.uid)
            return;
        const std::optional<ImageExportPreset> first = firstPreset(fileType);
        selection = first ? std::optional<QString>(first->uid) : std::nullopt;
        storeSelection(key, selection);
        if (m_activePreset && m_activePreset->uid == preset.uid) {
            m_activePreset = first;
            ApplicationController::setActiveImageExportPresetUID(selection);
        }
    };
    reset(selectedPresetUUIDForPNG, FileType::png, DefaultsKey::selectedPNGImageExportPresetUIDKey);
    reset(selectedPresetUUIDForTIFF, FileType::tiff, DefaultsKey::selectedTIFFImageExportPresetUIDKey);
}

QString ImageExportPresetStorage::uniqueName(const ImageExportPreset &preset) const
{
    QString candidate = preset.presetName.trimmed();
    if (candidate.isEmpty())
        candidate = QStringLiteral("Custom");
    // A taken "Office 9" is split into "Office " and 9 and becomes "Office 10"; a taken "Custom"
    // has no digits, counts from 0 and becomes "Custom1".
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]+$"));
    qint64 counter = 0;
    QString stem = candidate;
    const QRegularExpressionMatch match = trailingDigits.match(candidate);
    if (match.hasMatch()) {
        bool ok = false;
        counter = match.captured(0).toLongLong(&ok);
        // More digits than 64 bits can hold make the conversion fail. The maximum then sends the
        // loop to its restart, so a taken name ending in twenty nines gets a 1 after it.
        if (!ok)
            counter = std::numeric_limits<qint64>::max();
        stem = candidate.left(match.capturedStart(0));
    }
    // Only other uids of the same file type count, so a PNG and a TIFF preset may share a name.
    const auto taken = [&](const QString &name) {
        return std::any_of(allPresets.begin(), allPresets.end(), [&](const ImageExportPreset &other) {
            return other.fileType == preset.fileType && other.uid != preset.uid && other.presetName == name;
        });
    };
    while (taken(candidate)) {
        if (counter == std::numeric_limits<qint64>::max()) {
            // The counter cannot grow further: count on after the whole name.
            stem = candidate;
            counter = 0;
        }
        ++counter;
        candidate = stem + QString::number(counter);
    }
    return candidate;
}

void ImageExportPresetStorage::removeUnsavedPresets()
{
    allPresets.removeIf([](const ImageExportPreset &preset) { return !preset.isSaved; });
}

void ImageExportPresetStorage::loadPresets()
{
    const QList<ImageExportPreset> stored = ApplicationController::imageExportPresets<ImageExportPreset>();
    QList<ImageExportPreset> custom;
    for (const ImageExportPreset &preset : stored) {
        if (preset.builtInType == BuiltInType::custom)
            custom.append(preset);
    }
    // Walks the built-in kinds by their enum numbers, so a kind numbered outside these two ends
    // would not be listed.
    for (int raw = static_cast<int>(BuiltInType::microsoftOffice12font);
         raw <= static_cast<int>(BuiltInType::microsoftOffice12fontTiff); ++raw) {
        const auto type = static_cast<BuiltInType>(raw);
        ImageExportPreset entry = ImageExportPreset::initFromBuiltInType(type);
        const auto match = std::find_if(stored.begin(), stored.end(),
                                        [&](const ImageExportPreset &preset) { return preset.builtInType == type; });
        // Only the uid and the saved flag come from the stored entry; the rest is built anew.
        // Keeping the uid lets stored selections still find the preset.
        if (match != stored.end()) {
            entry.uid = match->uid;
            entry.isSaved = match->isSaved;
        }
        allPresets.append(entry);
    }
    // This and the loop above only append, so the list has to be empty beforehand.
    allPresets.append(custom);
}

void ImageExportPresetStorage::savePresets()
{
    QList<ImageExportPreset> saved;
    for (const ImageExportPreset &preset : allPresets) {
        if (preset.isSaved)
            saved.append(preset);
    }
    ApplicationController::setImageExportPresets(saved);
}

void ImageExportPresetStorage::loadSelections()
{
    const auto selection = [&](QLatin1StringView key, FileType fileType) -> std::optional<QString> {
        const std::optional<QString> stored = storedString(key);
        // A stored uid that is no longer in the list counts as none. The fallback is set in memory
        // only: loading neither writes nor announces it.
        if (stored && presetWithUid(*stored))
            return stored;
        const std::optional<ImageExportPreset> first = firstPreset(fileType);
        return first ? std::optional<QString>(first->uid) : std::nullopt;
    };
    selectedPresetUUIDForPNG = selection(DefaultsKey::selectedPNGImageExportPresetUIDKey, FileType::png);
    selectedPresetUUIDForTIFF = selection(DefaultsKey::selectedTIFFImageExportPresetUIDKey, FileType::tiff);
    const std::optional<QString> active = storedString(DefaultsKey::activeImageExportPresetUIDKey);
    if (const ImageExportPreset *preset = active ? presetWithUid(*active) : nullptr)
        m_activePreset = *preset;
    else
        m_activePreset = firstPreset(FileType::png);
}

bool ImageExportPresetStorage::removePreset(const QString &uid)
{
    const auto entry = std::find_if(allPresets.begin(), allPresets.end(),
                                    [&](const ImageExportPreset &candidate) { return candidate.uid == uid; });
    if (entry == allPresets.end())
        return false;
    // Copied first, because the erase invalidates the entry. resetSelections must run after the
    // erase, or it could pick the removed preset again as the first one.
    const ImageExportPreset removed = *entry;
    allPresets.erase(entry);
    resetSelections(removed);
    savePresets();
    return true;
}

} // namespace vtt
