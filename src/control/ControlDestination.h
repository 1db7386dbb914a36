#pragma once

// What a learned MIDI or OSC control drives: a performance event, one world
// parameter by identifier, the Energy, or automatic rotation. Two destinations
// are equal when their case and payload are equal.

#include "model/catalog/PerformanceEvent.h"

#include <string>
#include <variant>

namespace velorama {

struct ControlDestination {
    struct Performance {
        PerformanceEvent event;
        bool operator==(const Performance&) const = default;
    };
    struct VisualParameter {
        std::string parameterID;
        bool operator==(const VisualParameter&) const = default;
    };
    struct Intensity {
        bool operator==(const Intensity&) const = default;
    };
    struct AutoMode {
        bool operator==(const AutoMode&) const = default;
    };

    std::variant<Performance, VisualParameter, Intensity, AutoMode> value;

    static ControlDestination performance(PerformanceEvent event) { return {Performance{event}}; }
    static ControlDestination visualParameter(std::string parameterID) { return {VisualParameter{std::move(parameterID)}}; }
    static ControlDestination intensity() { return {Intensity{}}; }
    static ControlDestination autoMode() { return {AutoMode{}}; }

    bool operator==(const ControlDestination&) const = default;
};

// A plain rendering for lists and logs: "performance(flash)",
// "visualParameter(speed)", "intensity", "autoMode".
std::string describe(const ControlDestination& destination);

} // namespace velorama
