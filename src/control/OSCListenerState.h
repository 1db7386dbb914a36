#pragma once

// The OSC listener's state as the receiver last published it. Two failed
// states are equal when their texts are; the others compare by case.

#include <string>

namespace velorama {

struct OSCListenerState {
    enum class Kind { failed, stopped, starting, ready };
    Kind kind = Kind::stopped;
    std::string message;   // failed only: the system's description

    static OSCListenerState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static OSCListenerState stopped() { return {Kind::stopped, {}}; }
    static OSCListenerState starting() { return {Kind::starting, {}}; }
    static OSCListenerState ready() { return {Kind::ready, {}}; }

    bool operator==(const OSCListenerState&) const = default;
};

// "failed(Address already in use)", "stopped", "starting", "ready".
std::string describe(const OSCListenerState& state);

} // namespace velorama
