#pragma once

// The desktop's text size and animation preference, read from GSettings'
// "org.gnome.desktop.interface" (`text-scaling-factor`, `enable-animations`)
// when that schema is installed; otherwise text scale 1 and motion on.

namespace velorama::ui {

struct DesktopInterfaceSettings {
    float textScale = 1.0f;
    bool reduceMotion = false;
};

// Reads the settings now.
DesktopInterfaceSettings readDesktopInterfaceSettings();
// Read once, on first use, from any thread; the same value afterwards.
const DesktopInterfaceSettings& desktopInterfaceSettings();

} // namespace velorama::ui
