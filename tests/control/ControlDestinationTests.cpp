// Destinations compare by case and payload, and each renders as plain text.

#include "control/ControlDestination.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

TEST(ControlDestination, EqualOnlyWithTheSameCaseAndPayload)
{
    using D = ControlDestination;
    EXPECT_EQ(D::performance(PerformanceEvent::freeze), D::performance(PerformanceEvent::freeze));
    EXPECT_NE(D::performance(PerformanceEvent::freeze), D::performance(PerformanceEvent::blackout));
    EXPECT_EQ(D::visualParameter("speed"), D::visualParameter("speed"));
    EXPECT_NE(D::visualParameter("speed"), D::visualParameter(""));
    EXPECT_EQ(D::intensity(), D::intensity());
    EXPECT_NE(D::intensity(), D::autoMode());
    // An empty identifier is a payload of its own, not the absence of one.
    EXPECT_NE(D::visualParameter(""), D::intensity());
}

TEST(ControlDestination, DescribesEachCase)
{
    using D = ControlDestination;
    const std::pair<D, const char*> table[] = {
        {D::performance(PerformanceEvent::flash), "performance(flash)"},
        {D::performance(PerformanceEvent::previousVisual), "performance(previousVisual)"},
        {D::visualParameter("speed"), "visualParameter(speed)"},
        {D::visualParameter(""), "visualParameter()"},
        {D::intensity(), "intensity"},
        {D::autoMode(), "autoMode"},
    };
    for (const auto& [destination, text] : table) EXPECT_EQ(describe(destination), text);
}

} // namespace
} // namespace velorama
