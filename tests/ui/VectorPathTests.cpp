#include "ui/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama::ui {
namespace {

TEST(VectorPath, ReadsAbsoluteAndRelativeCommands)
{
    const VectorPath path = parseVectorPath("M2 3H10v5L4,8zm1-1l2 0 0 2");
    ASSERT_EQ(path.subpaths.size(), 2u);
    const auto& square = path.subpaths[0];
    EXPECT_TRUE(square.closed);
    ASSERT_EQ(square.points.size(), 4u);
    EXPECT_FLOAT_EQ(square.points[2].x, 10);
    EXPECT_FLOAT_EQ(square.points[2].y, 8);
    // After z the current point is the subpath's start, so m is relative to (2, 3).
    const auto& open = path.subpaths[1];
    EXPECT_FALSE(open.closed);
    ASSERT_EQ(open.points.size(), 3u);
    EXPECT_FLOAT_EQ(open.points[0].x, 3);
    EXPECT_FLOAT_EQ(open.points[0].y, 2);
    EXPECT_FLOAT_EQ(open.points[2].x, 5);
    EXPECT_FLOAT_EQ(open.points[2].y, 4);
}

TEST(VectorPath, FlattensArcsAndCurvesOntoTheirShapes)
{
    // Two half arcs make a circle of radius 9 about (12, 12).
    const VectorPath circle = parseVectorPath("M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0Z");
    for (const ImVec2 p : circle.subpaths.at(0).points)
        EXPECT_NEAR(std::hypot(p.x - 12, p.y - 12), 9.0, 1e-3);
    EXPECT_NEAR(circle.min.x, 3, 1e-3);
    EXPECT_NEAR(circle.max.y, 21, 0.1);
    // Radii too small to span the endpoints grow until they do: a half circle.
    const VectorPath grown = parseVectorPath("M0 0A1 1 0 0 1 10 0");
    EXPECT_NEAR(grown.min.y, -5, 0.05);
    // A cubic ends on its endpoint and stays inside its control hull.
    const VectorPath curve = parseVectorPath("M0 0C0 10 10 10 10 0");
    EXPECT_FLOAT_EQ(curve.subpaths[0].points.back().x, 10);
    EXPECT_NEAR(curve.max.y, 7.5, 1e-3);
    const VectorPath quad = parseVectorPath("M0 0Q5 10 10 0");
    EXPECT_NEAR(quad.max.y, 5, 1e-3);
}

TEST(VectorPath, RejectsWhatItCannotRead)
{
    for (const char* bad : {"", "M1", "M1 2 X3 4", "L", "M1 2A1 1 0 2 0 3 4", "3 4", "M1 2Z 5", "M1e999 0"})
        EXPECT_THROW(parseVectorPath(bad), VectorPathError) << bad;
}

} // namespace
} // namespace velorama::ui
