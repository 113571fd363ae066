/*
 * Names the storyboard and scene the mailing-list window is registered under, and declares the
 * function that registers it.
 */
#pragma once

namespace vtt::SettingsScenes {

inline constexpr const char *storyboardName = "Supplementary";
inline constexpr const char *subscribeUpdatesWindowIdentifier = "SubscribeUpdatesWindowController";

// The mailing-list window ("Supplementary"/"SubscribeUpdatesWindowController").
void registerScenes();

} // namespace vtt::SettingsScenes
