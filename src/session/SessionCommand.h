#pragma once

// A performer's command as a line of text, for tools that script a show:
//   next, previous, blackout, freeze, build, drop, breakdown, flash
//                       performance events from the interface
//   select=<world id>   choose a world
//   auto=on | auto=off  automatic mode
//   pause, resume       pause or resume the session
// Parsing checks the words only; what a command then does (or refuses) is the
// session's.

#include "model/catalog/PerformanceEvent.h"
#include "model/catalog/VisualSystemID.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velorama {

class PerformanceSession;

struct SessionCommand {
    struct Event {
        PerformanceEvent event;
        bool operator==(const Event&) const = default;
    };
    struct Select {
        VisualSystemID world;
        bool operator==(const Select&) const = default;
    };
    struct AutoMode {
        bool enabled;
        bool operator==(const AutoMode&) const = default;
    };
    struct Pause {
        bool paused;
        bool operator==(const Pause&) const = default;
    };

    std::variant<Event, Select, AutoMode, Pause> value;
    bool operator==(const SessionCommand&) const = default;

    // The command, or none for text that is not one.
    static std::optional<SessionCommand> parse(std::string_view text);
    // Carries the command out; `done` runs once it has (a pause waits on the audio).
    void perform(PerformanceSession& session, std::function<void()> done = {}) const;
};

} // namespace velorama
