/*
 * Pins the arithmetic and decoding rules of CraftTime, a value over a timescale. Equality and
 * hashing go by the two stored numbers while ordering goes by the length in seconds, and clamping
 * depends on that difference. The remaining tests cover conversion from floating-point seconds and
 * the JSON that decoding must refuse.
 */
#include "craft/model/CraftTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

TEST(CraftTime, EqualityIsByFieldsAndOrderingBySeconds)
{
    // Both are one second long, yet they are unequal. Neither is less than the other and both <=
    // and >= hold, so "not less either way" must not be read as ==.
    const CraftTime one{1, 1};
    const CraftTime sixty{60000, 60000};
    EXPECT_NE(one, sixty);
    EXPECT_FALSE(one < sixty);
    EXPECT_FALSE(sixty < one);
    EXPECT_TRUE(one <= sixty);
    EXPECT_TRUE(one >= sixty);
    EXPECT_FALSE(one > sixty);
    EXPECT_NE(std::hash<CraftTime>{}(one), std::hash<CraftTime>{}(sixty));
    EXPECT_EQ(std::hash<CraftTime>{}(one), std::hash<CraftTime>{}(CraftTime{1, 1}));
    // Half a second against two thirds: the order comes from the quotients, across different
    // timescales.
    EXPECT_TRUE((CraftTime{1, 2} < CraftTime{2, 3}));
}

TEST(CraftTime, ClampReturnsTheBoundItself)
{
    const CraftTime lower{1, 2};
    const CraftTime upper{60000, 60000};
    struct Case {
        CraftTime input;
        CraftTime expected;
    };
    const Case cases[] = {
        {{30000, 60000}, {1, 2}},          // equal to the lower bound in seconds: the bound's own form
        {{0, 60000}, {1, 2}},              // below
        {{90000, 60000}, {60000, 60000}},  // above
        {{45000, 60000}, {45000, 60000}},  // inside, unchanged
        {{2, 2}, {2, 2}},                  // equal to the upper bound in seconds: kept as it is
    };
    for (const auto& c : cases) {
        // The two ends are not treated alike. An input at or below the lower bound becomes that
        // bound, so 30000/60000 turns into 1/2, while an input has to be above the upper bound to
        // be replaced, so 2/2 stays.
        const CraftTime result = c.input.clamped(lower, upper);
        EXPECT_EQ(result, c.expected) << c.input.value << "/" << c.input.timescale;
    }
}

TEST(CraftTime, FromSecondsRoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        double seconds;
        int64_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are multiplied by 60000: 1.5 gives 90000, and 7.5e-5 gives 4.5, which rounds to 5,
    // or to -5 when negative. NaN and the infinities give 0, whereas a finite number too big for
    // int64_t stops at the nearest limit.
    const Case cases[] = {
        {1.5, 90000},
        {7.5e-5, 5},
        {-7.5e-5, -5},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases) {
        const CraftTime t = CraftTime::fromSeconds(c.seconds);
        EXPECT_EQ(t.value, c.expected) << c.seconds;
        EXPECT_EQ(t.timescale, 60000);
    }
}

TEST(CraftTime, DecodingIsStrict)
{
    // The timescale read is kept as 600 and not converted to 60000.
    EXPECT_EQ(craft::decodeRecord<CraftTime>(Json::parse(R"({"value":3,"timescale":600})")), (CraftTime{3, 600}));
    // Besides missing, null and wrongly typed members, the list holds timescales that are zero,
    // negative or 2^32, and a value of 2^64 - 1, which does not fit int64_t.
    const char* bad[] = {
        R"({"value":3})",
        R"({"value":null,"timescale":600})",
        R"({"value":1.5,"timescale":600})",
        R"({"value":"3","timescale":600})",
        R"({"value":3,"timescale":0})",
        R"({"value":3,"timescale":-600})",
        R"({"value":3,"timescale":4294967296})",
        R"({"value":18446744073709551615,"timescale":600})",
    };
    for (const char* text : bad)
        EXPECT_THROW(craft::decodeRecord<CraftTime>(Json::parse(text)), DecodingError) << text;
}

} // namespace
} // namespace velorama
