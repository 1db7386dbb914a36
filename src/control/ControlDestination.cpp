/*
 * Renders a control destination as text, keeping the payload of the two cases that carry one.
 */
#include "control/ControlDestination.h"

namespace velorama {

namespace {
// Has no deduction guide, so it relies on C++20 deducing the template arguments of an aggregate.
template <class... Cases> struct Visitor : Cases... {
    using Cases::operator()...;
};
} // namespace

std::string describe(const ControlDestination& destination)
{
    // std::visit needs one return type from all cases, hence the explicit std::string around the
    // literals.
    return std::visit(Visitor{
                          [](const ControlDestination::Performance& p) {
                              return std::string("performance(") + rawValue(p.event) + ")";
                          },
                          [](const ControlDestination::VisualParameter& p) {
                              return "visualParameter(" + p.parameterID + ")";
                          },
                          [](const ControlDestination::Intensity&) { return std::string("intensity"); },
                          [](const ControlDestination::AutoMode&) { return std::string("autoMode"); },
                      },
                      destination.value);
}

} // namespace velorama
