#pragma once

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

// Which kind of source the manager builds for a descriptor: everything this
// computer plays (the monitor of the default PulseAudio sink), the default or a
// built-in input, any other input device, or the internet radio.
enum class AudioSourceKind {
    systemAudio,
    microphone,
    coreAudioDevice,
    radio,
};

inline constexpr std::array<AudioSourceKind, 4> allAudioSourceKinds{
    AudioSourceKind::systemAudio, AudioSourceKind::microphone, AudioSourceKind::coreAudioDevice,
    AudioSourceKind::radio};

std::string_view rawValue(AudioSourceKind kind);
std::optional<AudioSourceKind> audioSourceKindFromRawValue(std::string_view raw);

void to_json(Json& j, AudioSourceKind kind);
void from_json(const Json& j, AudioSourceKind& kind);

} // namespace velorama
