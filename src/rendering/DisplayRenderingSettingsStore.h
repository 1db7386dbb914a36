#pragma once

#include "platform/DefaultsStore.h"
#include "platform/Logger.h"
#include "rendering/DisplayRenderingSettings.h"

#include <string_view>

namespace velorama {

// Keeps the dedicated machine's DisplayRenderingSettings in the user defaults, as
// the settings object under one versioned key. Two earlier keys are read, once,
// when the current key holds nothing usable; what they hold is then written under
// the current key. The earlier keys are never changed or removed. Stateless apart
// from the store it writes to; call it on the main thread.
//
// A current value that cannot be decoded is never lost: it is copied to
// `unreadableKey` before anything replaces it, and when no earlier key decodes
// either, load() keeps every field of it that can still be read instead of falling
// back to the defaults, so the next save writes the user's settings back.
class DisplayRenderingSettingsStore {
public:
    static constexpr std::string_view currentKey = "displayRendering.shared.v3";
    static constexpr std::string_view localKey = "displayRendering.local.v2";
    static constexpr std::string_view audienceKey = "displayRendering.audience.v2";
    static constexpr std::string_view unreadableKey = "displayRendering.shared.v3.unreadable";

    explicit DisplayRenderingSettingsStore(DefaultsStore& defaults);

    // Always returns settings: the current key's, else the first earlier key's that
    // decodes (migrated at once), else what is readable of the current value, else
    // the defaults. Failures are logged, never shown.
    DisplayRenderingSettings load() const;

    // Replaces the value under the current key. Settings that cannot be encoded
    // (a non-finite HDR strength) leave the stored value unchanged; returns false
    // then or when the defaults could not be written.
    bool save(const DisplayRenderingSettings& settings) const;

private:
    DefaultsStore& defaults_;
    Logger log_;
};

} // namespace velorama
