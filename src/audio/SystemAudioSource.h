#pragma once

#include "audio/PulseCaptureSource.h"

#include <memory>
#include <string>
#include <string_view>

namespace velorama {

// Everything this computer plays: the monitor of the sound server's default
// output (sink), recorded in 256-frame fragments and written into the ingress,
// channels 0 and 1 averaged to mono. Every server step is named, so a failure
// tells the user which one went wrong ("Could not start system-audio capture
// (Connection refused, 6)."); a refused access is `permissionDenied`.
//
// The source follows the default output: when the user picks another output
// (headphones, a USB or Bluetooth device), or the one in use goes away and the
// server picks another, capture moves to the new output's monitor and stays
// `running`. Only when no output is left does the state turn `failed`.
class SystemAudioSource final : public PulseCaptureSource {
public:
    SystemAudioSource(std::shared_ptr<AudioPCMIngress> ingress, MainExecutor& executor);
};

// "Could not <step> (<server error text>, <number>)." or `permissionDenied` for
// a refused access. `step` is the English step text; it is localized here.
AudioSourceFailure systemAudioStepFailure(std::string_view step, int pulseError);

} // namespace velorama
