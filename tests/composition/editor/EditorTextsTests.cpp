// The inspector's texts: slider values, clip times, byte counts and the media
// information line, in English and German.

#include "composition/editor/ByteCountText.h"
#include "composition/editor/ClipPlaybackRules.h"
#include "composition/editor/ClipTimeText.h"
#include "composition/editor/EditorValueText.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cmath>
#include <limits>

namespace velorama::editor {
namespace {

// Sets ICU's default locale for one test and puts the old one back.
class LocaleScope {
public:
    // ICU's default locale is shared by the whole process, so the old one is copied into previous_
    // before the body replaces it. Scopes must end in the reverse order of their creation, as
    // block scope ensures, or the wrong locale would be put back.
    explicit LocaleScope(const char* name) : previous_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~LocaleScope()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

TEST(EditorValueText, WholeNumbersPlainOtherwiseTwoDigitsOfTheLocale)
{
    LocaleScope english("en_US");
    struct Case {
        double value;
        double multiplier;
        const char* suffix;
        const char* text;
    };
    // Rounding to two digits comes before the test for a whole number: 2.996 becomes 3.00 and
    // reads "3", while 0.333 x 100 stays 33.30. A negative value that rounds to zero loses its
    // sign, so -0.004 reads "0".
    const Case cases[] = {
        {0.0, 100, "%", "0%"},     {0.5, 100, "%", "50%"},   {1.0, 100, "%", "100%"},
        {0.333, 100, "%", "33.30%"}, {0.25, 1, "", "0.25"},  {2.996, 1, "", "3"},
        {2.5, 1, "", "2.50"},      {-0.004, 1, "", "0"},     {-0.0, 1, "", "0"},
        {12.004, 1, "", "12"},     {12.006, 1, "", "12.01"}, {-3.0, 1, "\u00D7", "-3\u00D7"},
        {-2.5, 1, "s", "-2.50s"},  {1234.5, 1, "", "1,234.50"}, {0.25, 200, "%", "50%"},
    };
    EditorValueText text;
    for (const Case& c : cases)
        EXPECT_EQ(text(c.value * c.multiplier, c.suffix), c.text) << c.value << " x " << c.multiplier;
}

TEST(EditorValueText, FollowsTheLocaleAsItChanges)
{
    // One object serves both locales on purpose: a number format kept from the German block would
    // print "12,01" again at the end.
    EditorValueText text;
    {
        LocaleScope german("de_DE");
        EXPECT_EQ(text(12.006), "12,01");
        EXPECT_EQ(text(1234.5, "%"), "1.234,50%");
        EXPECT_EQ(text(12.004), "12");
    }
    LocaleScope english("en_US");
    EXPECT_EQ(text(12.006), "12.01");
}

// Just a non-empty text is required; the wording for these values is left open.
TEST(EditorValueText, NonFiniteValuesStillReadAsSomething)
{
    EditorValueText text;
    EXPECT_FALSE(text(std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_FALSE(text(std::numeric_limits<double>::infinity(), "%").empty());
}

TEST(ClipTimeText, MinutesAndTenthsRoundedBeforeTheySplit)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding to tenths first lets the carry reach the minutes: 59.96 s is 600 tenths, so
    // 01:00.0, where splitting first would give 00:60.0. Minutes do not roll over into hours
    // (6000.05 s reads 100:00.1), and negative or non-finite times read as zero.
    const Case cases[] = {
        {5, "00:05.0"},       {75.5, "01:15.5"},   {3600, "60:00.0"},   {59.96, "01:00.0"},
        {59.94, "00:59.9"},   {0.04, "00:00.0"},   {-1, "00:00.0"},     {std::nan(""), "00:00.0"},
        {INFINITY, "00:00.0"}, {119.99, "02:00.0"}, {6000.05, "100:00.1"},
    };
    ClipTimeText text;
    for (const Case& c : cases) EXPECT_EQ(text(c.seconds), c.text) << c.seconds;
}

TEST(ByteCountText, SpellsZeroCountsBytesAndDropsTrailingZeros)
{
    LocaleScope english("en_US");
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Units step by 1000, with no decimals for KB, up to one for MB and up to two from GB on: 1499
    // gives 1 KB, 2160000 gives 2.2 MB and 3206000000 gives 3.21 GB. A value that rounds up to
    // 1000 moves to the next unit, so 999999 is 1 MB rather than 1000 KB. Negative counts read
    // like zero.
    const Case cases[] = {
        {0, "Zero KB"},           {-5, "Zero KB"},         {1, "1 byte"},           {2, "2 bytes"},
        {999, "999 bytes"},       {1000, "1 KB"},          {1499, "1 KB"},          {1500, "2 KB"},
        {999499, "999 KB"},       {999999, "1 MB"},        {2100000, "2.1 MB"},     {2000000, "2 MB"},     {2160000, "2.2 MB"},
        {3000000000, "3 GB"},    {3250000000, "3.25 GB"}, {3206000000, "3.21 GB"},
        {1500000000000, "1.5 TB"}, {INT64_MAX, "9.22 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

TEST(ByteCountText, UsesTheLocalesDecimalSeparator)
{
    LocaleScope german("de_DE");
    EXPECT_EQ(byteCountText(2100000), "2,1 MB");
    EXPECT_EQ(byteCountText(3250000000), "3,25 GB");
    EXPECT_EQ(byteCountText(5000), "5 KB");
}

TEST(MediaInformationLine, TwoPartsForStillsThreeWithADuration)
{
    LocaleScope english("en_US");
    MediaReference media;
    media.pixelWidth = 1920;
    media.pixelHeight = 1080;
    media.byteCount = 2100000;
    EXPECT_EQ(mediaInformationLine(media), "1920 \u00D7 1080 \u2022 2.1 MB");
    media.durationSeconds = 5;
    EXPECT_EQ(mediaInformationLine(media), "1920 \u00D7 1080 \u2022 2.1 MB \u2022 00:05.0");
    // A negative duration counts as none, so the third part disappears again. A byte count of
    // zero, in contrast, keeps its part.
    media.durationSeconds = -3;
    EXPECT_EQ(mediaInformationLine(media), "1920 \u00D7 1080 \u2022 2.1 MB");
    media.byteCount = 0;
    media.durationSeconds = 59.96;
    EXPECT_EQ(mediaInformationLine(media), "1920 \u00D7 1080 \u2022 Zero KB \u2022 01:00.0");
}

} // namespace
} // namespace velorama::editor
