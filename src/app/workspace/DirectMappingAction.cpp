/*
 * Maps each mapping action to its stored name, localized title, symbol and control destination,
 * and back again. The texts sit in one table indexed by the enum's numeric value, while
 * destinations are built by a switch. Both reverse lookups walk allDirectMappingActions in order
 * and return the first match.
 */
#include "app/workspace/DirectMappingAction.h"

#include "platform/Localization.h"

namespace velorama {

namespace {

struct Row {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// In case order.
constexpr std::array<Row, 10> rows{{
    {"energy", "Energy", "slider.horizontal.3"},
    {"next", "Next world", "forward.end.fill"},
    {"previous", "Previous world", "backward.end.fill"},
    {"freeze", "Freeze", "pause.fill"},
    {"blackout", "Blackout", "circle.fill"},
    {"automatic", "Automatic rotation", "arrow.triangle.2.circlepath"},
    {"build", "Build", "arrow.up.right"},
    {"drop", "Drop", "arrow.down"},
    {"breakdown", "Breakdown", "water.waves"},
    {"parameter", "Look control", "slider.horizontal.3"},
}};

// The enum value is the index: freeze is 3 and so takes the fourth row. Inserting or moving a case
// means moving its row too, or names, titles and symbols shift without a compile error.
const Row& row(DirectMappingAction action) { return rows[size_t(action)]; }

} // namespace

std::string_view rawValue(DirectMappingAction action) { return row(action).raw; }

std::optional<DirectMappingAction> directMappingActionFromRawValue(std::string_view raw)
{
    for (auto action : allDirectMappingActions)
        if (row(action).raw == raw) return action;
    return std::nullopt;
}

std::string title(DirectMappingAction action) { return localized(row(action).title); }

std::string_view symbolName(DirectMappingAction action) { return row(action).symbol; }

ControlDestination controlDestination(DirectMappingAction action)
{
    using A = DirectMappingAction;
    switch (action) {
    case A::energy: return ControlDestination::intensity();
    case A::next: return ControlDestination::performance(PerformanceEvent::nextVisual);
    case A::previous: return ControlDestination::performance(PerformanceEvent::previousVisual);
    case A::freeze: return ControlDestination::performance(PerformanceEvent::freeze);
    case A::blackout: return ControlDestination::performance(PerformanceEvent::blackout);
    case A::automatic: return ControlDestination::autoMode();
    case A::build: return ControlDestination::performance(PerformanceEvent::build);
    case A::drop: return ControlDestination::performance(PerformanceEvent::drop);
    case A::breakdown: return ControlDestination::performance(PerformanceEvent::breakdown);
    case A::parameter: return ControlDestination::visualParameter("");
    }
    // Each case returns above, so only a value cast from outside the enum gets here.
    return ControlDestination::intensity();
}

// For the freeze destination the loop compares energy, next and previous, then returns the
// localized "Freeze". A destination that no action produces falls through to describe, which gets
// no localized call here.
std::string titleForDestination(const ControlDestination& destination)
{
    for (auto action : allDirectMappingActions)
        if (controlDestination(action) == destination) return title(action);
    return describe(destination);
}

} // namespace velorama
