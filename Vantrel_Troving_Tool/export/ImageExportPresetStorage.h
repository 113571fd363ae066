#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ImageExportPreset.h"

namespace vtt {

enum class ImagePresetStorageError { presetIsMissing };

// The image-export presets: the eleven built-in presets first, in the order
// of their kinds, then the user's custom presets; which preset is selected
// for PNG and which for TIFF; and the active preset, with which items are
// rendered into image files and pasteboard images. The saved presets and
// the choices live in the user defaults; after construction the store's
// memory is the truth and the defaults follow it. Every preset name is
// unique within its file type. A new active preset is announced through
// ApplicationController::setActiveImageExportPresetUID. Main thread only.
class ImageExportPresetStorage : public ActiveImageExportPresetProviding {
public:
    // The process-wide store, built once on first use.
    static std::shared_ptr<ImageExportPresetStorage> shared();
    // A store built from the user defaults as they are now (what shared()
    // does once): load the presets and the selections, then save the list.
    ImageExportPresetStorage();

    QList<ImageExportPreset> allPresets;
    std::optional<QString> selectedPresetUUIDForPNG;
    std::optional<QString> selectedPresetUUIDForTIFF;

    // The preset used for rendering: a copy, which can differ from the list
    // entry of the same uid.
    std::optional<ImageExportPreset> activePreset() const override { return m_activePreset; }

    // The presets of that file type, sorted by name (plain, case-sensitive
    // order; stable).
    QList<ImageExportPreset> presetsForFileType(ImageExportPreset::FileType fileType) const;
    // Selects the preset for its file type and makes it active; a saved
    // preset also drops every unsaved one from the list.
    std::optional<ImagePresetStorageError> selectPreset(const ImageExportPreset &preset);
    // Appends the preset under a unique name, saves, and gives the stored copy.
    ImageExportPreset addPreset(const ImageExportPreset &preset);
    // Replaces the entry of the same uid (renamed to a unique name when its
    // name changed), moves the choices that name it to the first preset of
    // its file type, and saves.
    std::optional<ImagePresetStorageError> updatePreset(const ImageExportPreset &preset);
    // Moves the choices naming the preset to the first preset of its file
    // type (after it was removed or changed).
    void resetSelections(const ImageExportPreset &preset);
    // A name that no other preset of the file type bears: blanks trimmed,
    // "Custom" for an empty name, then a trailing number raised until free.
    QString uniqueName(const ImageExportPreset &preset) const;
    void removeUnsavedPresets();
    void loadPresets();
    void savePresets();
    void loadSelections();

    // Removes the preset of that uid (a deleted custom preset), resets the
    // choices naming it and saves; false when no preset has that uid.
    bool removePreset(const QString &uid);

    // The first preset of the file type in list order.
    std::optional<ImageExportPreset> firstPreset(ImageExportPreset::FileType fileType) const;
    const ImageExportPreset *presetWithUid(const QString &uid) const;

private:
    std::optional<ImageExportPreset> m_activePreset;
};

} // namespace vtt
