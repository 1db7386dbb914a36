/*
 * Checks text search that ignores case and accents, and the splitting of a query into words that
 * must all be found. The folding locale outlasts the call that sets it, so the test that switches
 * to Turkish sets it back before it ends.
 */
#include "platform/FoldedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velorama;

TEST(FoldedText, ContainmentIgnoresCaseAndAccentsButNotSpaces)
{
    setFoldingLocale("");
    // Folding can change the length, as ß matches SS. A query has to appear as one run: "lace pal"
    // fails although both pieces occur in "Laser Palace".
    struct Case {
        const char* text;
        const char* query;
        bool holds;
    };
    const Case cases[] = {
        {"Café", "CAFE", true},
        {"CAFE", "café", true},
        {"Ärger im Büro", "arger im buro", true},
        {"Cafe\xCC\x81", "CAFÉ", true}, // combining acute against a precomposed one
        {"Straße", "STRASSE", true},
        {"AB", " ", false},
        {"A B", " ", true},
        {"AB", "", true},
        {"", "", true},
        {"", "a", false},
        {"Laser Palace", "palace", true},
        {"Laser Palace", "lace pal", false},
        {"Ωμέγα", "ΩΜΕΓΑ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldedContains(c.text, c.query), c.holds) << '"' << c.text << "\" / \"" << c.query << '"';
}

TEST(FoldedText, TurkishLocaleFoldsTheDotlessI)
{
    // In Turkish the capital of dotless ı is I, so the two words match only under that pairing.
    setFoldingLocale("tr_TR");
    EXPECT_TRUE(foldedContains("ışık", "IŞIK"));
    setFoldingLocale("");
    EXPECT_TRUE(foldedContains("LIGHT", "light"));
}

TEST(FoldedText, TokensSplitOnEveryKindOfWhiteSpace)
{
    const std::vector<std::string> expected = {"deep", "blue"};
    // The literals are split before "blue" because b is a hex digit and would be read as part of
    // the escape. The byte sequences are a no-break space and an em space.
    for (const char* query : {"deep blue", "  deep   blue  ", "deep\nblue", "deep\xC2\xA0" "blue", "deep\t\r\nblue",
                              "deep\xE2\x80\x83" "blue"})
        EXPECT_EQ(whitespaceTokens(query), expected) << query;
    EXPECT_TRUE(whitespaceTokens("   ").empty());
    EXPECT_TRUE(whitespaceTokens("\xC2\xA0\n").empty());
    EXPECT_TRUE(foldedContainsEveryToken("anything", "  "));
    EXPECT_TRUE(foldedContainsEveryToken("Deep Blue Sea", "sea\ndeep"));
    EXPECT_FALSE(foldedContainsEveryToken("Deep Blue Sea", "sea green"));
    // Bad UTF-8 reads as a replacement character, never as a split or a crash.
    EXPECT_EQ(whitespaceTokens("a\xFF" "b").size(), 1u);
}
