/*
 * Holds one decoded OSC request as a variant with a separate struct for each kind.
 * OSCReceiver::makeCommand fills it and describe prints it.
 */
#pragma once

// What one accepted OSC message asks of the show.

#include "model/catalog/PerformanceEvent.h"

#include <cstdint>
#include <string>
#include <variant>

namespace velorama {

// The ranges noted on the fields are kept by makeCommand, not by these types; code that builds a
// command itself must keep them too.
struct OSCCommand {
    struct Performance {
        PerformanceEvent event;
        bool operator==(const Performance&) const = default;
    };
    struct Auto {
        bool enabled;
        bool operator==(const Auto&) const = default;
    };
    struct Intensity {
        float value;   // 0…1
        bool operator==(const Intensity&) const = default;
    };
    struct SelectVisual {
        std::string name;
        bool operator==(const SelectVisual&) const = default;
    };
    struct SelectBank {
        std::string name;
        bool operator==(const SelectBank&) const = default;
    };
    struct Parameter {
        std::string name;
        float value;   // 0…1
        bool operator==(const Parameter&) const = default;
    };
    // A tempo outside the range is refused, not clamped as intensity and parameter values are.
    struct ClockBPM {
        float bpm;   // 30…300
        bool operator==(const ClockBPM&) const = default;
    };
    // Any 32-bit value can occur here, negative ones included.
    struct ClockBeat {
        int32_t beat;
        bool operator==(const ClockBeat&) const = default;
    };
    struct ClockRunning {
        bool running;
        bool operator==(const ClockRunning&) const = default;
    };

    std::variant<Performance, Auto, Intensity, SelectVisual, SelectBank, Parameter, ClockBPM, ClockBeat, ClockRunning>
        value;

    // Equal when both hold the same case with equal contents.
    bool operator==(const OSCCommand&) const = default;
};

// "performance(nextVisual)", "intensity(0.5)", "parameter(speed, 0.4)", …
std::string describe(const OSCCommand& command);

} // namespace velorama
