#pragma once

// Opens the desktop's settings panel that governs what a kind of source needs,
// so a user whose capture was refused can put it right: the sound panel for
// the three audio kinds, the network panel for radio. Linux has no privacy
// pages of its own; where the desktop's settings program does not know the
// panel it opens at its start, and where there is no settings program nothing
// happens. Never fails towards its caller; main thread.

#include "audio/AudioSourceKind.h"

#include <string_view>

namespace velorama::ui {

// "sound" or "network".
std::string_view privacySettingsPanel(AudioSourceKind kind);

void openPrivacySettings(AudioSourceKind kind);

} // namespace velorama::ui
