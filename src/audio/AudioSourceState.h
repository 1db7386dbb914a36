#pragma once

#include "audio/AudioSourceFailure.h"

#include <optional>
#include <string>
#include <variant>

namespace velorama {

// The format a running source delivers.
struct AudioRuntimeFormat {
    double sampleRate = 0.0;  // hertz
    int channelCount = 0;
    bool isInterleaved = false;

    bool operator==(const AudioRuntimeFormat&) const = default;
};

enum class AudioInterruptionReason {
    deviceRemoved,
    permissionChanged,
    formatChanged,
    systemInterruption,
};

// What a source reports, and what the manager shows for the current selection.
// Equal when the case and its carried value are equal. Default: stopped.
class AudioSourceState {
public:
    enum class Case {
        running,
        interrupted,
        unavailable,
        failed,
        stopped,
        preparing,
    };

    AudioSourceState() = default;
    static AudioSourceState running(AudioRuntimeFormat format) { return AudioSourceState(Value(format)); }
    static AudioSourceState interrupted(AudioInterruptionReason reason) { return AudioSourceState(Value(reason)); }
    static AudioSourceState unavailable(std::string text)
    {
        return AudioSourceState(Value(std::in_place_index<2>, std::move(text)));
    }
    static AudioSourceState failed(AudioSourceFailure failure) { return AudioSourceState(Value(std::move(failure))); }
    static AudioSourceState stopped() { return {}; }
    static AudioSourceState preparing() { return AudioSourceState(Value(Preparing{})); }

    Case kind() const { return static_cast<Case>(value_.index()); }
    bool is(Case c) const { return kind() == c; }

    // The carried values; nothing for another case.
    std::optional<AudioRuntimeFormat> runtimeFormat() const;
    std::optional<AudioInterruptionReason> interruptionReason() const;
    std::optional<std::string> unavailableText() const;
    std::optional<AudioSourceFailure> failure() const;

    bool operator==(const AudioSourceState&) const = default;

private:
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    // Alternatives in the order of Case.
    using Value = std::variant<AudioRuntimeFormat, AudioInterruptionReason, std::string, AudioSourceFailure, Stopped,
                               Preparing>;
    explicit AudioSourceState(Value value) : value_(std::move(value)) {}
    Value value_{Stopped{}};
};

// "running", "stopped", "failed: <description>"… for logs.
std::string describe(const AudioSourceState& state);

} // namespace velorama
