/*
 * Checks that assignMapValues makes a target map equal to its source, converting the values and
 * dropping keys the source lacks, and that it allocates nothing once the keys already match.
 */
#include "platform/MapValues.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace velorama;

TEST(MapValues, TheTargetEndsEqualToTheSourceWhateverItHeld)
{
    using Source = std::map<std::string, double>;
    using Target = std::map<std::string, float, std::less<>>;
    const std::string longKey = "/velorama/craft/a/control/path/long enough to be on the heap";
    struct Case {
        const char* name;
        Target before;
        Source from;
    };
    // The second case has equal sizes but different keys, so comparing counts alone is not enough
    // to reuse the target's entries.
    const Case cases[] = {
        {"same keys", {{"1:74", 0.f}, {longKey, 0.f}}, {{"1:74", 0.5}, {longKey, 0.25}}},
        {"same count, other key", {{"1:74", 0.f}, {"1:75", 0.f}}, {{"1:74", 0.5}, {"1:76", 0.25}}},
        {"fewer", {{"1:74", 0.f}, {"1:75", 0.f}}, {{"1:75", 0.75}}},
        {"more", {{"1:75", 0.f}}, {{"1:74", 0.5}, {"1:75", 0.75}}},
        {"to empty", {{"1:75", 0.f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target = c.before;
        assignMapValues(target, c.from);
        // Built from the source alone, so a key left over from `before` shows up as a difference.
        Target expected;
        for (const auto& [key, value] : c.from) expected.emplace(key, float(value));
        EXPECT_EQ(target, expected);
    }
}

TEST(MapValues, SameKeysAllocateNothing)
{
    std::map<std::string, double> from{{"/velorama/craft/a/control/path/long enough to be on the heap", 0.5}};
    std::map<std::string, double> to;
    // The first call has to insert the key and may allocate, so it stays outside the window.
    assignMapValues(to, from);
    velorama::testing::AllocationWindow window;
    for (int i = 0; i < 10; ++i) {
        from.begin()->second = i;
        assignMapValues(to, from);
    }
    EXPECT_EQ(window.count(), 0u);
    EXPECT_EQ(to, from);
}
