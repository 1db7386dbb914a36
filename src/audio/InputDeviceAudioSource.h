#pragma once

#include "audio/AudioChannelSelection.h"
#include "audio/PulseCaptureSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class PulseClient;

// An input device (microphone, USB interface, mixer): one of the sound server's
// sources that is not the monitor of an output. The descriptor's
// `persistentDeviceUID` names the server source to record from; without one the
// source records from the server's default input and follows the user's choice
// of default. Fragments of 256 frames go to the ingress with the manager's
// channel selection.
//
// A named device is never swapped for another: when it is unplugged the stream
// ends and the state turns `failed`.
class InputDeviceAudioSource final : public PulseCaptureSource {
public:
    InputDeviceAudioSource(AudioSourceDescriptor descriptor, std::shared_ptr<AudioPCMIngress> ingress,
                           AudioChannelSelection selection, MainExecutor& executor);
};

// Identifiers of listed input devices: this prefix and the server's source name,
// which stays the same across restarts and reconnections.
inline constexpr std::string_view kInputDeviceIdPrefix = "pulse-source:";

// The server's input devices as descriptors, in the server's order, monitors
// left out. Never fails: without a server the list is empty.
std::vector<AudioSourceDescriptor> inputDeviceSources();
std::vector<AudioSourceDescriptor> inputDeviceSources(PulseClient& client);

} // namespace velorama
