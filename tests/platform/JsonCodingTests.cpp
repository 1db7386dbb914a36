/*
 * Checks that JSON values are decoded strictly, with a DecodingError for a wrong type or a number
 * out of range. It also covers enumerations stored by name and the clamping of doubles to an
 * integer range.
 */
#include "platform/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorama;

namespace {
enum class Tier { economy, standard };
// One table serves both directions, from value to name and from name to value.
constexpr json::EnumCase<Tier> tierCases[] = {{Tier::economy, "economy"}, {Tier::standard, "standard"}};
} // namespace

TEST(JsonCoding, WrongTypesFailInsteadOfConverting)
{
    const Json doc = Json::parse(R"({"i": 3, "f": 2.7, "whole": 4.0, "s": "3", "b": true, "n": null})");
    EXPECT_EQ(json::requireInt(doc, "i"), 3);
    // A number written as 4.0 passes as an integer because nothing is lost, whereas 2.7 is refused
    // rather than rounded.
    EXPECT_EQ(json::requireInt(doc, "whole"), 4);
    EXPECT_DOUBLE_EQ(json::requireDouble(doc, "i"), 3.0);
    EXPECT_THROW(json::requireInt(doc, "f"), DecodingError);
    EXPECT_THROW(json::requireInt(doc, "s"), DecodingError);
    EXPECT_THROW(json::requireBool(doc, "i"), DecodingError);
    EXPECT_THROW(json::requireString(doc, "b"), DecodingError);
    EXPECT_THROW(json::requireDouble(doc, "missing"), DecodingError);
    EXPECT_THROW(json::requireDouble(Json::array(), "i"), DecodingError);
    // Null and a missing key both read as no value, but a value of the wrong type still throws.
    EXPECT_FALSE(json::optionalDouble(doc, "n").has_value());
    EXPECT_FALSE(json::optionalDouble(doc, "missing").has_value());
    EXPECT_THROW(json::optionalDouble(doc, "s"), DecodingError);
    // 2^40 does not fit in 32 bits, and the largest unsigned 64-bit value does not fit in a signed
    // one. Both throw instead of wrapping.
    EXPECT_THROW(json::decodeInt32(Json(int64_t(1) << 40)), DecodingError);
    EXPECT_THROW(json::decodeInt(Json(std::numeric_limits<uint64_t>::max())), DecodingError);
}

TEST(JsonCoding, EnumerationsCodeByCaseName)
{
    EXPECT_STREQ(json::encodeEnum(Tier::standard, tierCases), "standard");
    EXPECT_EQ(json::decodeEnum(Json("economy"), tierCases), Tier::economy);
    EXPECT_THROW(json::decodeEnum(Json("Economy"), tierCases), DecodingError);
    // The number 0 is refused although it is the underlying value of economy.
    EXPECT_THROW(json::decodeEnum(Json(0), tierCases), DecodingError);
}

TEST(JsonCoding, SaturatingToIntHandlesEveryDouble)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int64_t out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {1e300, 100}, {-inf, -100}, {inf, 100},
                 {std::numeric_limits<double>::quiet_NaN(), 7}, {100.0, 100}};
    // The fraction is cut toward zero, so -2.9 gives -2, and the result is held within -100 and
    // 100. NaN has no place in that range and yields the last argument, 7.
    for (const auto& c : cases) EXPECT_EQ(json::saturatingToInt(c.in, -100, 100, 7), c.out) << c.in;
}
