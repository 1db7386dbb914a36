#pragma once

#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourceState.h"

#include <exception>
#include <functional>

namespace velorama {

// One capture source: everything this computer plays, an input device, or the
// radio. A source is an object with identity; the manager makes a new one for
// every selection, starts it, shows its state and stops it before the next.
//
// descriptor(), state(), start() and stop() are called on the main thread, and
// the completions run there. Capture callbacks never touch the state; they only
// write into the AudioPCMIngress the source was given.
class AudioSource {
public:
    // nullptr when capture runs; otherwise an AudioSourceError (state `failed`) or
    // a TaskCancelledError (the start was cancelled by stop(); state `stopped`).
    using StartCompletion = std::function<void(std::exception_ptr error)>;
    using StopCompletion = std::function<void()>;

    virtual ~AudioSource() = default;

    // Fixed for the object's life.
    virtual const AudioSourceDescriptor& descriptor() const = 0;
    // `stopped` when made.
    virtual AudioSourceState state() const = 0;

    // Starts capture and calls completion once it runs or has failed. On a source
    // whose state is anything but `stopped` this is a no-op that completes
    // without error and leaves the state alone.
    virtual void start(StartCompletion completion) = 0;
    // Releases everything the source holds and leaves it `stopped`; never fails.
    // Harmless on a stopped source.
    virtual void stop(StopCompletion completion) = 0;
};

} // namespace velorama
