/*
 * Turns an OSCCommand into a short readable text. describe visits the variant, and the lambda for
 * the stored case writes its name and values.
 */
#include "control/OSCCommand.h"

#include <sstream>

namespace velorama {

namespace {
// Merges the lambdas into one object whose overloads std::visit chooses from by type.
template <class... Cases> struct Visitor : Cases... {
    using Cases::operator()...;
};

std::string number(double v)
{
    // Stream formatting gives up to six significant digits without trailing zeros: 0.5 prints as
    // "0.5", not "0.500000".
    std::ostringstream out;
    out << v;
    return out.str();
}
} // namespace

std::string describe(const OSCCommand& command)
{
    using C = OSCCommand;
    // A new case in the variant needs a lambda here, or this no longer compiles.
    return std::visit(
        Visitor{
            [](const C::Performance& c) { return std::string("performance(") + rawValue(c.event) + ")"; },
            [](const C::Auto& c) { return std::string("auto(") + (c.enabled ? "true" : "false") + ")"; },
            [](const C::Intensity& c) { return "intensity(" + number(c.value) + ")"; },
            [](const C::SelectVisual& c) { return "selectVisual(" + c.name + ")"; },
            [](const C::SelectBank& c) { return "selectBank(" + c.name + ")"; },
            [](const C::Parameter& c) { return "parameter(" + c.name + ", " + number(c.value) + ")"; },
            [](const C::ClockBPM& c) { return "clockBPM(" + number(c.bpm) + ")"; },
            [](const C::ClockBeat& c) { return "clockBeat(" + std::to_string(c.beat) + ")"; },
            [](const C::ClockRunning& c) { return std::string("clockRunning(") + (c.running ? "true" : "false") + ")"; },
        },
        command.value);
}

} // namespace velorama
