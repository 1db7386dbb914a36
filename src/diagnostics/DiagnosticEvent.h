#pragma once

#include <string>

namespace velorama {

// A session event for the "runtime" log. The text of each kind is fixed by
// DiagnosticsController::describeEvent; `flag` and `text` carry the payload of
// the kinds that have one.
struct DiagnosticEvent {
    enum class Kind {
        autoModeChanged,   // flag: the new automatic-mode state
        blackoutChanged,   // flag: the new blackout state
        freezeChanged,     // flag: the new freeze state
        semanticEvent,     // text: the session's upper-case trace words
        failure,           // text: what failed
        preparing,
        ready,
        started,
        stopped,
    };

    Kind kind = Kind::preparing;
    bool flag = false;
    std::string text;

    static DiagnosticEvent autoModeChanged(bool on) { return {Kind::autoModeChanged, on, {}}; }
    static DiagnosticEvent blackoutChanged(bool on) { return {Kind::blackoutChanged, on, {}}; }
    static DiagnosticEvent freezeChanged(bool on) { return {Kind::freezeChanged, on, {}}; }
    static DiagnosticEvent semanticEvent(std::string words) { return {Kind::semanticEvent, false, std::move(words)}; }
    static DiagnosticEvent failure(std::string what) { return {Kind::failure, false, std::move(what)}; }
    static DiagnosticEvent preparing() { return {Kind::preparing, false, {}}; }
    static DiagnosticEvent ready() { return {Kind::ready, false, {}}; }
    static DiagnosticEvent started() { return {Kind::started, false, {}}; }
    static DiagnosticEvent stopped() { return {Kind::stopped, false, {}}; }
};

} // namespace velorama
