/*
 * Checks counting and cutting of UTF-8 text by the characters a reader perceives, which may span
 * several code points. Prefixes are limited by a character count and optionally by bytes, and
 * whichever limit is reached first ends the prefix.
 */
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";                          // 👍🏽, 8 bytes
// Three emoji of 4 bytes held together by two zero-width joiners of 3 bytes, which count as a
// single character.
const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
const std::string accented = "e\xCC\x81";                                                 // e + combining acute

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    // A carriage return with its line feed is one character, so "a\r\nb" counts 3.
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

TEST(Graphemes, PrefixesNeverSplitACharacter)
{
    EXPECT_EQ(graphemePrefix("abcdef", 3), "abc");
    EXPECT_EQ(graphemePrefix("abc", 10), "abc");
    EXPECT_EQ(graphemePrefix("abc", 0), "");
    EXPECT_EQ(graphemePrefix(thumbs + "x", 1), thumbs);
    EXPECT_EQ(graphemePrefix(family + "x", 5), family + "x");
    // Byte limits cut before a character that would not fit whole.
    EXPECT_EQ(graphemePrefix(thumbs + thumbs, 10, 12), thumbs);
    // Each é takes 2 bytes, so 3 bytes hold one and the spare byte stays unused.
    EXPECT_EQ(graphemePrefix("\xC3\xA9\xC3\xA9", 10, 3), "\xC3\xA9");
    // The accented e needs 3 bytes. With room for 2 the result is empty, not an e stripped of its
    // accent.
    EXPECT_EQ(graphemePrefix(accented + "z", 10, 2), "");
    EXPECT_EQ(graphemePrefix("abcdef", 10, 4), "abcd");
}

} // namespace
} // namespace velorama
