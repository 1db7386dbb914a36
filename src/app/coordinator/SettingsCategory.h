#pragma once

namespace velorama {

// The page the settings window shows.
enum class SettingsCategory { experience };

} // namespace velorama
