#pragma once

#include "audio/AudioSource.h"
#include "radio/RadioPlaybackOptions.h"

#include <exception>
#include <functional>

namespace velorama {

// A music source that plays a radio station, as the radio controller drives
// it: an AudioSource that also takes new playback options while it plays.
class RadioPlaybackSource : public AudioSource {
public:
    using OptionsCompletion = std::function<void(std::exception_ptr error)>;

    // Applies the options to the running playback; the completion runs on the
    // main thread with nullptr or the failure (the playback then goes on as before).
    virtual void applyOptions(const RadioPlaybackOptions& options, OptionsCompletion completion) = 0;
};

} // namespace velorama
