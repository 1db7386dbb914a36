/*
 * Checks a writer that builds JSON text piece by piece, by parsing its output again and comparing
 * the values. Input that JSON cannot represent has to raise an EncodingError.
 */
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorama;

TEST(JsonWriter, WritesCompactTextThatReadsBackTheSameValues)
{
    JsonWriter w;
    w.beginObject();
    w.key("text");
    w.string("quote \" backslash \\ newline \n tab \t bell \x07 snow ☃ emoji 🎛");
    w.key("numbers");
    w.beginArray();
    // A float is written with the digits it needs as a float. Widened to double first, it would
    // come out as 0.699999988079071.
    w.number(0.7f);
    w.number(0.1);
    w.number(250.0);
    w.number(-0.0);
    w.number(1e300);
    w.integer(-65536);
    w.endArray();
    w.key("empty");
    w.beginObject();
    w.endObject();
    w.key("flag");
    w.boolean(false);
    w.key("raw");
    w.raw(R"({"a":[1]})");
    w.endObject();

    const std::string text = w.text();
    EXPECT_NE(text.find(R"([0.7,0.1,250,-0,1e+300,-65536])"), std::string::npos) << text;
    // The search starts at the "numbers" key because the string before it contains spaces of its
    // own.
    EXPECT_EQ(text.find(' ', text.find("\"numbers\"")), std::string::npos) << text; // compact after the string
    const Json back = Json::parse(text);
    EXPECT_EQ(back["text"], "quote \" backslash \\ newline \n tab \t bell \x07 snow ☃ emoji 🎛");
    EXPECT_EQ(back["numbers"][0].get<double>(), 0.7);
    EXPECT_EQ(back["raw"]["a"][0], 1);
    EXPECT_EQ(back["empty"], Json::object());
}

TEST(JsonWriter, RefusesWhatJsonCannotHold)
{
    // In order: a byte that never occurs in UTF-8, a sequence cut short, an overlong slash, a
    // surrogate, and a code point above U+10FFFF.
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        JsonWriter w;
        EXPECT_THROW(w.string(bad), EncodingError);
    }
    JsonWriter w;
    EXPECT_THROW(w.number(std::numeric_limits<double>::quiet_NaN()), EncodingError);
    EXPECT_THROW(w.number(std::numeric_limits<float>::infinity()), EncodingError);
}
