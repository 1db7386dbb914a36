#pragma once

#include <optional>
#include <string>

namespace velorama {

// The source that actually drives a clock snapshot. MIDI carries the endpoint it
// follows (absent when not known), OSC the peer it follows. Two values are equal
// when they are the same kind with equal payloads; the payload of another kind
// never takes part. No coded form.
struct EffectiveSyncSource {
    enum class Kind { midi, osc, audio, manual };

    Kind kind = Kind::audio;
    std::optional<std::string> endpointID;  // midi only
    std::string peer;                       // osc only

    static EffectiveSyncSource midi(std::optional<std::string> endpointID = std::nullopt)
    {
        return {Kind::midi, std::move(endpointID), {}};
    }
    static EffectiveSyncSource osc(std::string peer) { return {Kind::osc, std::nullopt, std::move(peer)}; }
    static EffectiveSyncSource audio() { return {}; }
    static EffectiveSyncSource manual() { return {Kind::manual, std::nullopt, {}}; }

    bool operator==(const EffectiveSyncSource& other) const
    {
        if (kind != other.kind) return false;
        switch (kind) {
        case Kind::midi: return endpointID == other.endpointID;
        case Kind::osc: return peer == other.peer;
        case Kind::audio:
        case Kind::manual: return true;
        }
        return true;
    }
};

} // namespace velorama
