#pragma once

#include "audio/AudioSourceKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velorama {

// Names one choosable source. Only `id` is ever persisted. On this platform
// `persistentDeviceUID` holds the PulseAudio source name of an input device and
// `persistentDeviceID` its PulseAudio source index when one is known; both absent
// mean the server's default.
struct AudioSourceDescriptor {
    std::string id;
    std::string displayName;
    AudioSourceKind kind = AudioSourceKind::systemAudio;
    int channelCount = 0;
    std::optional<uint32_t> persistentDeviceID;
    std::optional<std::string> persistentDeviceUID;

    bool operator==(const AudioSourceDescriptor&) const = default;

    // "system-audio", "System Audio", systemAudio, 2 channels. Made once.
    static const AudioSourceDescriptor& systemAudio();
    // "default-microphone", "Default Audio Input", microphone, 2 channels. Made once.
    static const AudioSourceDescriptor& defaultMicrophone();
    // "direct-radio", "Radio", radio, 2 channels: the internet radio. Made once.
    static const AudioSourceDescriptor& directRadio();
};

} // namespace velorama

template <> struct std::hash<velorama::AudioSourceDescriptor> {
    size_t operator()(const velorama::AudioSourceDescriptor& d) const noexcept;
};
