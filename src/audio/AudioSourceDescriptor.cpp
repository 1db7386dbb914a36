/*
 * Builds the three fixed source descriptors on first use and hashes a descriptor over the same six
 * fields that its equality compares, so equal descriptors hash alike.
 */
#include "audio/AudioSourceDescriptor.h"

#include "platform/Localization.h"

namespace velorama {

const AudioSourceDescriptor& AudioSourceDescriptor::systemAudio()
{
    // The name is localized on the first call and then kept, so a later change of language does
    // not reach it.
    static const AudioSourceDescriptor descriptor{
        "system-audio", localized("System Audio"), AudioSourceKind::systemAudio, 2, std::nullopt, std::nullopt};
    return descriptor;
}

const AudioSourceDescriptor& AudioSourceDescriptor::defaultMicrophone()
{
    static const AudioSourceDescriptor descriptor{"default-microphone", localized("Default Audio Input"),
                                                  AudioSourceKind::microphone, 2, std::nullopt, std::nullopt};
    return descriptor;
}

const AudioSourceDescriptor& AudioSourceDescriptor::directRadio()
{
    static const AudioSourceDescriptor descriptor{"direct-radio", localized("Radio"), AudioSourceKind::radio, 2,
                                                  std::nullopt, std::nullopt};
    return descriptor;
}

} // namespace velorama

size_t std::hash<velorama::AudioSourceDescriptor>::operator()(const velorama::AudioSourceDescriptor& d) const noexcept
{
    size_t h = std::hash<std::string>()(d.id);
    auto mix = [&h](size_t v) { h = h * 1000003u ^ v; };
    mix(std::hash<std::string>()(d.displayName));
    mix(static_cast<size_t>(d.kind));
    mix(std::hash<int>()(d.channelCount));
    // An absent optional mixes in 0 and a present one its hash plus 1, so where integers hash to
    // themselves device index 0 gives 1 and stays apart from no index.
    mix(d.persistentDeviceID ? std::hash<uint32_t>()(*d.persistentDeviceID) + 1 : 0);
    mix(d.persistentDeviceUID ? std::hash<std::string>()(*d.persistentDeviceUID) + 1 : 0);
    return h;
}
