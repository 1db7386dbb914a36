// The learnable actions: raw values, the table of titles, symbols and
// destinations, and naming a destination by the first action that drives it.

#include "app/workspace/DirectMappingAction.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using A = DirectMappingAction;
using D = ControlDestination;

TEST(DirectMappingAction, TableInCaseOrder)
{
    struct Row {
        A action;
        const char* raw;
        const char* title;
        const char* symbol;
        D destination;
    };
    const Row table[] = {
        {A::energy, "energy", "Energy", "slider.horizontal.3", D::intensity()},
        {A::next, "next", "Next world", "forward.end.fill", D::performance(PerformanceEvent::nextVisual)},
        {A::previous, "previous", "Previous world", "backward.end.fill", D::performance(PerformanceEvent::previousVisual)},
        {A::freeze, "freeze", "Freeze", "pause.fill", D::performance(PerformanceEvent::freeze)},
        {A::blackout, "blackout", "Blackout", "circle.fill", D::performance(PerformanceEvent::blackout)},
        {A::automatic, "automatic", "Automatic rotation", "arrow.triangle.2.circlepath", D::autoMode()},
        {A::build, "build", "Build", "arrow.up.right", D::performance(PerformanceEvent::build)},
        {A::drop, "drop", "Drop", "arrow.down", D::performance(PerformanceEvent::drop)},
        {A::breakdown, "breakdown", "Breakdown", "water.waves", D::performance(PerformanceEvent::breakdown)},
        {A::parameter, "parameter", "Look control", "slider.horizontal.3", D::visualParameter("")},
    };
    ASSERT_EQ(std::size(table), allDirectMappingActions.size());
    for (size_t i = 0; i < std::size(table); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allDirectMappingActions[i], row.action);
        EXPECT_EQ(rawValue(row.action), row.raw);
        EXPECT_EQ(directMappingActionFromRawValue(row.raw), row.action);
        EXPECT_EQ(title(row.action), row.title);
        EXPECT_EQ(symbolName(row.action), row.symbol);
        EXPECT_EQ(controlDestination(row.action), row.destination);
    }
}

TEST(DirectMappingAction, OnlyExactRawValuesMakeAnAction)
{
    for (const char* raw : {"Energy", "ENERGY", "energy ", "", "nextVisual", "flash", "Look control"})
        EXPECT_FALSE(directMappingActionFromRawValue(raw)) << raw;
}

TEST(DirectMappingAction, TitleForDestination)
{
    const std::pair<D, const char*> table[] = {
        {D::visualParameter(""), "Look control"},
        {D::autoMode(), "Automatic rotation"},
        {D::intensity(), "Energy"},
        {D::performance(PerformanceEvent::nextVisual), "Next world"},
        {D::performance(PerformanceEvent::breakdown), "Breakdown"},
        // No action drives these: the plain rendering stands in.
        {D::performance(PerformanceEvent::flash), "performance(flash)"},
        {D::visualParameter("speed"), "visualParameter(speed)"},
    };
    for (const auto& [destination, text] : table) EXPECT_EQ(titleForDestination(destination), text) << text;
}

} // namespace
} // namespace velorama
