#pragma once

#include <QLatin1StringView>

// Every key of the application's user-defaults domain. A key that is not
// here is not used anywhere; the reading rules and fallbacks of each key are
// those of ApplicationController (or of the component named beside it).
namespace vtt::DefaultsKey {

using K = QLatin1StringView;

// Configurable hot keys: Carbon key code and Carbon modifier mask.
inline constexpr K getLatexHotKeyKey{"getLatexHotKeyKey"};
inline constexpr K getLatexHotKeyModifiersKey{"getLatexHotKeyModifiersKey"};
inline constexpr K latexEditorHotKeyKey{"latexEditorHotKeyKey"};
inline constexpr K latexEditorHotKeyModifiersKey{"latexEditorHotKeyModifiersKey"};
inline constexpr K textEditorHotKeyKey{"textEditorHotKeyKey"};
inline constexpr K textEditorHotKeyModifiersKey{"textEditorHotKeyModifiersKey"};
inline constexpr K openAppHotKeyKey{"openAppHotKeyKey"};
inline constexpr K openAppHotKeyModifiersKey{"openAppHotKeyModifiersKey"};

// Shortcut switches (registered true at every launch).
inline constexpr K getLatexShortcutEnabledKey{"getLatexShortcutEnabledKey"};
inline constexpr K latexEditorShortcutEnabledKey{"latexEditorShortcutEnabledKey"};
inline constexpr K markdownEditorShortcutEnabledKey{"markdownEditorShortcutEnabledKey"};
inline constexpr K openAppShortcutEnabledKey{"openAppShortcutEnabledKey"};

// Window behaviour (Bool, absent: true).
inline constexpr K hideWindowOnScreenCaptureKey{"hideWindowOnScreenCaptureKey"};
inline constexpr K popUpWindowOnNewResultKey{"popUpWindowOnNewResultKey"};
inline constexpr K alwaysOnTopInDetachedStateKey{"alwaysOnTopInDetachedStateKey"};

// Canvas.
inline constexpr K detachedCanvasFrameKey{"detachedCanvasFrameKey"}; // rectangle string
inline constexpr K drawBackgroundStyleKey{"drawBackgroundStyleKey"}; // Int 0 dots, 1 grid, 2 lines

// Capture and recognition.
inline constexpr K isFirstTakeScreenshotActionKey{"isFirstTakeScreenshotActionKey"}; // Bool, absent: true
inline constexpr K takePictureActionCountKey{"takePictureActionCountKey"};           // Int, absent: 0
inline constexpr K firstLaunchKey{"firstLaunchKey"};                                 // Bool, absent: true
inline constexpr K enhancedDiagramDataKey{"enhancedDiagramDataKey"};                 // registered true
inline constexpr K itemizeListsKey{"itemizeListsKey"};                               // registered true

// Service selection and identity.
inline constexpr K useStagingApiKey{"useStagingApiKey"};                               // Bool, absent: false
inline constexpr K appIdKey{"appIdKey"};                                               // String, first run
inline constexpr K distributionSubSetPercentageKey{"distributionSubSetPercentageKey"}; // Int 1...100, first run
inline constexpr K vantrelLocalizationKey{"vantrelLocalizationKey"};                   // language code

// Stored session (records are JSON data).
inline constexpr K accessTokenKey{"accessTokenKey"}; // earlier versions only; moved to the secure store
inline constexpr K userEmailKey{"userEmailKey"};
inline constexpr K userSessionRemoteSettingsKey{"userSessionRemoteSettingsKey"};
inline constexpr K userSessionLocalSettingsKey{"userSessionLocalSettingsKey"};
inline constexpr K userSessionWorksheetInfoKey{"userSessionWorksheetInfoKey"};
inline constexpr K userSessionUserInfoKey{"userSessionUserInfoKey"};
// String: the e-mail of the account whose sign-out cleared the session but
// has not emptied the store yet (a process ended in between leaves it);
// the next sign-in of another account clears what that account left.
inline constexpr K unfinishedSignOutAccountKey{"unfinishedSignOutAccountKey"};

// Synchronisation.
inline constexpr K lastSyncUpdateDateKey{"lastSyncUpdateDateKey"}; // Double, seconds since 2001-01-01 UTC
inline constexpr K areTrovsRefreshedKey{"areTrovsRefreshedKey"};   // Bool, absent: false
// String: the identifier of the store (its metadata's) that the two keys
// above describe; a store opened with another one starts with a full listing.
inline constexpr K syncedStoreIdentifierKey{"syncedStoreIdentifierKey"};
// Dictionary: local item id -> lower bound (seconds since 2001, -1: none) of a
// creation sent whose answer may be lost (or not stored yet); the
// synchronisation looks for its item before it is sent again.
inline constexpr K uncertainTrovCreationsKey{"uncertainTrovCreationsKey"};
inline constexpr K firstTrovsSycningDoneKey{"firstTrovsSycningDoneKey"}; // Bool, absent: false
inline constexpr K newUnpresentedTrovsKey{"newUnpresentedTrovsKey"};     // Int, absent: 0
inline constexpr K syncEnabledKey{"syncEnabledKey"};                     // Bool, absent: true

// Analytics queues (JSON arrays of events).
inline constexpr K scheduledEventsKey{"scheduledEventsKey"};
inline constexpr K finishedEventsKey{"finishedEventsKey"};

// Result tabs and lists.
inline constexpr K tabsPriorityKey{"tabsPriorityKey"};     // JSON array of tab kinds
inline constexpr K formatsPriorityKey{"formatsPriorityKey"}; // JSON array [kind, format, kind, format, ...]
inline constexpr K showOriginalImageOCRTabKey{"showOriginalImageOCRTabKey"};   // Bool, absent: false
inline constexpr K showOriginalImageDataTabKey{"showOriginalImageDataTabKey"}; // Bool, absent: false
inline constexpr K galleryListTypeKey{"galleryListTypeKey"}; // Int 0 both, 1 rendered, 2 original

// Output-format settings of earlier versions (migrated, then removed).
inline constexpr K formatSettingsKey{"formatSettingsKey"};

// Image export presets.
inline constexpr K imageExportPresetsKey{"imageExportPresetsKey"}; // JSON array of presets
inline constexpr K selectedPNGImageExportPresetUIDKey{"selectedPNGImageExportPresetUIDKey"};
inline constexpr K selectedTIFFImageExportPresetUIDKey{"selectedTIFFImageExportPresetUIDKey"};
inline constexpr K activeImageExportPresetUIDKey{"activeImageExportPresetUIDKey"};

// PDF downloads.
inline constexpr K pdfExportLocationKey{"pdfExportLocationKey"};         // folder path
inline constexpr K shouldAskSaveEachFileKey{"shouldAskSaveEachFileKey"}; // registered true
inline constexpr K shouldShowDownloadsKey{"shouldShowDownloadsKey"};     // registered true

// The release the user chose to skip (written by the updater).
inline constexpr K skippedVersionKey{"SUSkippedVersion"};

// Mailing list.
inline constexpr K subscribeUpdatesKey{"subscribeUpdatesKey"}; // Bool, absent: false

// Left by earlier versions; only removed.
inline constexpr K checkUpdatesAutomaticallyKey{"checkUpdatesAutomaticallyKey"};
inline constexpr K twitterTokenKeyKey{"twitterTokenKeyKey"};
inline constexpr K twitterTokenSecretKey{"twitterTokenSecretKey"};
inline constexpr K showDebugLatencyKey{"showDebugLatencyKey"};

// Platform and start-up.
inline constexpr K NSApplicationCrashOnExceptions{"NSApplicationCrashOnExceptions"}; // registered true
// The installer offer remembers here that the user declined it.
inline constexpr K moveToApplicationsFolderAlertSuppress{"moveToApplicationsFolderAlertSuppress"};
// The notice that the desktop has no status area was shown (Bool, absent: false).
inline constexpr K statusAreaMissingNoticeShownKey{"statusAreaMissingNoticeShownKey"};

} // namespace vtt::DefaultsKey
