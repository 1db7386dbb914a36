/*
 * Reads the variant behind a source state: each accessor returns a copy of its own alternative or
 * nothing, and describe switches on the kind to build the text.
 */
#include "audio/AudioSourceState.h"

namespace velorama {

std::optional<AudioRuntimeFormat> AudioSourceState::runtimeFormat() const
{
    // Alternatives are picked by position, so these indices, Value and Case must change together.
    if (auto* f = std::get_if<0>(&value_)) return *f;
    return std::nullopt;
}

std::optional<AudioInterruptionReason> AudioSourceState::interruptionReason() const
{
    if (auto* r = std::get_if<1>(&value_)) return *r;
    return std::nullopt;
}

std::optional<std::string> AudioSourceState::unavailableText() const
{
    if (auto* t = std::get_if<2>(&value_)) return *t;
    return std::nullopt;
}

std::optional<AudioSourceFailure> AudioSourceState::failure() const
{
    if (auto* f = std::get_if<3>(&value_)) return *f;
    return std::nullopt;
}

std::string describe(const AudioSourceState& state)
{
    switch (state.kind()) {
    case AudioSourceState::Case::running: {
        // Dereferencing is valid here because kind() is the variant's index, so running means
        // alternative 0 is held.
        const auto f = *state.runtimeFormat();
        // The cast drops the fraction: 44100.5 prints as 44100 Hz.
        return "running (" + std::to_string(static_cast<long long>(f.sampleRate)) + " Hz, " +
               std::to_string(f.channelCount) + " channels" + (f.isInterleaved ? ", interleaved)" : ")");
    }
    case AudioSourceState::Case::interrupted: return "interrupted";
    case AudioSourceState::Case::unavailable: return "unavailable: " + *state.unavailableText();
    case AudioSourceState::Case::failed: return "failed: " + state.failure()->errorDescription();
    case AudioSourceState::Case::stopped: return "stopped";
    case AudioSourceState::Case::preparing: return "preparing";
    }
    // Reached only for a kind outside the enum, such as a variant left valueless by an exception.
    return "stopped";
}

} // namespace velorama
