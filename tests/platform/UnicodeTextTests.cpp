#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

TEST(UnicodeText, TrimCutCountAndCompare)
{
    EXPECT_EQ(trimmedWhitespace(" \t\n Name \u00a0\u2028"), "Name");
    EXPECT_EQ(trimmedWhitespace("Plain"), "Plain");
    EXPECT_EQ(trimmedWhitespace(" \n "), "");

    const std::string flags = "\U0001F1F3\U0001F1F4\U0001F1F8\U0001F1EA";  // two flags, four code points
    EXPECT_EQ(graphemeCount(flags), 2u);
    EXPECT_EQ(firstGraphemes(flags, 1), "\U0001F1F3\U0001F1F4");
    EXPECT_EQ(firstGraphemes("e\u0301e\u0301e\u0301", 2), "e\u0301e\u0301");
    EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
    EXPECT_EQ(firstGraphemes("short", 10), "short");

    // Bytes that are not UTF-8 come back as replacement characters, never as they are.
    EXPECT_EQ(firstGraphemes("a\xff", 10), "a\uFFFD");
    EXPECT_EQ(trimmedWhitespace("a\xc0"), "a\uFFFD");

    EXPECT_TRUE(canonicallyEquivalent("Caf\u00e9", "Cafe\u0301"));
    EXPECT_FALSE(canonicallyEquivalent("Cafe", "Caf\u00e9"));
    EXPECT_FALSE(canonicallyEquivalent("abc", "abd"));
    EXPECT_TRUE(canonicallyEquivalent("", ""));
}

} // namespace
} // namespace velorama
