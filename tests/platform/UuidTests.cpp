/*
 * Checks that UUID text survives parsing and writing, that malformed text gives no value, and that
 * random identifiers carry the version 4 layout.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace velorama {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase)
{
    const auto id = Uuid::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(Uuid::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), id);
    EXPECT_EQ(id->bytes[0], 0x6b);
    EXPECT_EQ(id->bytes[15], 0xc8);
}

TEST(Uuid, RejectsMalformedText)
{
    // The shifted hyphen, the underscores and the final g keep the correct length of 36, so a
    // length check alone would let them pass.
    for (const char* text : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810-9dad-11d1-80b4-00c04fd430c89",
                             "6ba7b8109-dad-11d1-80b4-00c04fd430c8", "6ba7b810_9dad_11d1_80b4_00c04fd430c8",
                             "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "{6ba7b810-9dad-11d1-80b4-00c04fd430c}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::fromString(text));
    }
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::random();
        // The high half of byte 6 holds the version, and byte 8 starts with binary 10, which puts
        // it between 0x80 and 0xbf.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] & 0xc0, 0x80);
        EXPECT_EQ(Uuid::fromString(id.toString()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
} // namespace velorama
