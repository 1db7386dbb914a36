#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // a thumb with a skin tone, 8 bytes
const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
const std::string accented = "e\xCC\x81";                                  // e + combining acute

TEST(UnicodeText, CountsUserPerceivedCharacters)
{
    const std::pair<std::string, size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {thumbs + thumbs + thumbs, 3},
        {family + accented, 2},
        {"\xC3\xA9t\xC3\xA9", 3},
        {"\xFF\xFE", 2},  // ill-formed bytes count one each
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(graphemeCount(text), count) << text;
}

TEST(UnicodeText, PrefixesNeverSplitACharacter)
{
    EXPECT_EQ(firstGraphemes("abcdef", 3), "abc");
    EXPECT_EQ(firstGraphemes("abc", 0), "");
    EXPECT_EQ(firstGraphemes(thumbs + "x", 1), thumbs);
    EXPECT_EQ(firstGraphemes(family + "x", 5), family + "x");
    // Byte limits cut before a character that would not fit whole.
    EXPECT_EQ(firstGraphemes(thumbs + thumbs, 10, 12), thumbs);
    EXPECT_EQ(firstGraphemes("\xC3\xA9\xC3\xA9", 10, 3), "\xC3\xA9");
    EXPECT_EQ(firstGraphemes(accented + "z", 10, 2), "");
    EXPECT_EQ(firstGraphemes("abcdef", 10, 4), "abcd");
    EXPECT_EQ(firstGraphemes("abc", 0, 10), "");
}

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
