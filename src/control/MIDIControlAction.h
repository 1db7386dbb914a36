/*
 * Carries one of four requests in a variant, built through the static factories and told apart by
 * the alternative it holds. Two actions are equal only when they hold the same alternative with
 * equal fields, so an intensity of 0.5 differs from a parameter set to 0.5, and a NaN value makes
 * an action unequal even to itself.
 */
#pragma once

// What the mapping engine asks the show to do for one MIDI event.

#include "model/catalog/PerformanceEvent.h"

#include <string>
#include <variant>

namespace velorama {

struct MIDIControlAction {
    struct Performance {
        PerformanceEvent event;
        bool operator==(const Performance&) const = default;
    };
    struct Intensity {
        float value;
        bool operator==(const Intensity&) const = default;
    };
    struct AutoMode {
        bool enabled;
        bool operator==(const AutoMode&) const = default;
    };
    struct Parameter {
        std::string parameterID;
        float value;
        bool operator==(const Parameter&) const = default;
    };

    std::variant<Performance, Intensity, AutoMode, Parameter> value;

    static MIDIControlAction performance(PerformanceEvent e) { return {Performance{e}}; }
    static MIDIControlAction intensity(float v) { return {Intensity{v}}; }
    static MIDIControlAction autoMode(bool on) { return {AutoMode{on}}; }
    static MIDIControlAction parameter(std::string id, float v) { return {Parameter{std::move(id), v}}; }

    bool operator==(const MIDIControlAction&) const = default;
};

} // namespace velorama
