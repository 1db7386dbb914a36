#pragma once

// MIDI learn: nothing under way, waiting for a control for a destination, or
// a captured control waiting for the user to confirm it.

#include "control/MIDIControlMapping.h"

#include <variant>

namespace velorama {

struct MIDILearnState {
    struct Inactive {
        bool operator==(const Inactive&) const = default;
    };
    struct Waiting {
        ControlDestination destination;
        bool operator==(const Waiting&) const = default;
    };
    struct Candidate {
        ControlDestination destination;
        MIDIMessageMatch match;
        bool operator==(const Candidate&) const = default;
    };

    std::variant<Inactive, Waiting, Candidate> value;

    static MIDILearnState inactive() { return {Inactive{}}; }
    static MIDILearnState waiting(ControlDestination d) { return {Waiting{std::move(d)}}; }
    static MIDILearnState candidate(ControlDestination d, MIDIMessageMatch m) { return {Candidate{std::move(d), m}}; }

    bool operator==(const MIDILearnState&) const = default;
};

} // namespace velorama
