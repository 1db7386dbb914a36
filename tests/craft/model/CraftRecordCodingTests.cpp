/*
 * Checks how Craft records are read from and written to JSON text. Small builders give valid text
 * with one part left open, and the tests splice in a wrong or unusual value and expect either a
 * DecodingError or a certain field value. Other tests start from records built in memory, and look
 * at the key order, number form and left-out optionals of the encoded text or compare the record
 * with its own round trip. The tests share constants but no mutable state, so their order does not
 * matter.
 */
#include "CraftTestSupport.h"

#include "craft/model/CraftCanvas.h"
#include "craft/model/CraftConnection.h"

#include <gtest/gtest.h>


namespace velorama {
namespace {

using crafttest::decode;
using crafttest::encode;
using crafttest::roundTrip;

// Lower-case on purpose: DecodingTable expects the same identifier back in upper case, which would
// prove nothing if the input already had that form.
const std::string nodeID = "8d1f2c3a-4b5e-4f60-8a7b-9c0d1e2f3a4b";

// `extra` lands right after the closing brace of "parameters", so it must be empty or start with a
// comma. `kind` is pasted in as raw JSON and must bring its own quotes.
std::string nodeText(const std::string& extra, const std::string& kind = "\"media\"")
{
    return R"({"id":")" + nodeID + R"(","kind":)" + kind +
           R"(,"name":"N","isEnabled":true,"x":0.5,"y":0.5,"parameters":{"opacity":1})" + extra + "}";
}

std::string styleText(const std::string& weight)
{
    return R"({"fontName":"A","fontWeight":)" + weight +
           R"(,"fontSize":12,"alignment":"left","tracking":0,"lineSpacing":0,"red":1,"green":1,"blue":1,"alpha":1})";
}

// `orientation` is a whole JSON member with its leading comma, such as ,"orientation":2, or empty
// to leave the key out.
std::string assetText(const std::string& orientation)
{
    return R"({"id":"8D1F2C3A-4B5E-4F60-8A7B-9C0D1E2F3A4B","relativePath":"a","originalFilename":"a",)"
           R"("typeIdentifier":"public.png","byteCount":10,"pixelWidth":4,"pixelHeight":4,"frameCount":1,)"
           R"("duration":{"value":0,"timescale":60000},"hasAlpha":false,"sha256":"00")" +
           orientation + "}";
}

// The sample node's text with `from` replaced by `to`.
std::string nodeWith(const std::string& from, const std::string& to)
{
    std::string text = nodeText("");
    // Replaces the first match only. `from` must occur in the sample text: otherwise find gives
    // npos and replace throws std::out_of_range, which is not the DecodingError the table waits
    // for.
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(CraftRecordCoding, DecodingTable)
{
    // Each row changes one thing in a text that decodes when left alone, as the EXPECT_NO_THROW
    // after the loop confirms, so a throw can be put down to that one change.
    const std::pair<const char*, std::string> failures[] = {
        {"missing required key", nodeWith("\"y\":0.5,", "")},
        {"null required key", nodeWith("\"x\":0.5", "\"x\":null")},
        {"string for a number", nodeWith("\"y\":0.5", "\"y\":\"0.5\"")},
        {"unknown kind", nodeText("", "\"Media\"")},
        {"number overflowing to infinity", nodeWith("\"y\":0.5", "\"y\":1e999")},
        {"parameter not a number", nodeWith("\"opacity\":1", "\"opacity\":true")},
        {"not a UUID", nodeWith(nodeID, "not-a-uuid")},
        {"optional of the wrong type", nodeText(",\"locked\":1")},
    };
    for (const auto& [name, text] : failures) EXPECT_THROW(decode<CraftNode>(text), DecodingError) << name;
    EXPECT_NO_THROW(decode<CraftNode>(nodeText("")));

    EXPECT_THROW(decode<CraftTextStyle>(styleText("\"Bold\"")), DecodingError);
    EXPECT_EQ(decode<CraftTextStyle>(styleText("\"semibold\"")).fontWeight, TextWeightValue::semibold);
    EXPECT_THROW(decode<CraftMediaAsset>(assetText(R"(,"orientation":4)")), DecodingError);
    EXPECT_THROW(decode<CraftMediaAsset>(assetText(R"(,"orientation":"identity")")), DecodingError);
    std::string fractional = assetText("");
    // 14 is the length of "frameCount":1 with its two quotes, the colon and the digit; the comma
    // that follows stays in place.
    fractional.replace(fractional.find("\"frameCount\":1"), 14, "\"frameCount\":1.5");
    EXPECT_THROW(decode<CraftMediaAsset>(fractional), DecodingError);
    EXPECT_EQ(decode<CraftMediaAsset>(assetText(R"(,"orientation":2)")).orientation, CraftMediaOrientation::upsideDown);

    // The clip is made without optionals, so its JSON has no "presentation" key until the next
    // lines add one.
    CraftClip clip = crafttest::sampleClip(false);
    Json clipJson = Json::parse(encode(clip));
    clipJson["presentation"] = "Fit";
    EXPECT_THROW(decode<CraftClip>(clipJson.dump()), DecodingError);
    clipJson["presentation"] = "fit";
    EXPECT_EQ(decode<CraftClip>(clipJson.dump()).presentation, CraftMediaPresentation::fit);
    // The same JSON decoded a line earlier, so the missing "cornerPin" alone causes the throw:
    // unlike "presentation", that key is required.
    clipJson.erase("cornerPin");
    EXPECT_THROW(decode<CraftClip>(clipJson.dump()), DecodingError);

    // A lower-case UUID reads, and is written upper-case.
    const CraftNode lower = decode<CraftNode>(nodeText(""));
    EXPECT_NE(encode(lower).find("8D1F2C3A-4B5E-4F60-8A7B-9C0D1E2F3A4B"), std::string::npos);

    // An optional key holding null is absent and not written back; unknown keys are ignored.
    const CraftNode withNull = decode<CraftNode>(nodeText(R"(,"text":null,"mediaAssetID":null,"future":[1,2])"));
    EXPECT_FALSE(withNull.text);
    EXPECT_FALSE(withNull.mediaAssetID);
    // Searching for the bare word also rules out a "textStyle" key. The sample's kind is "media",
    // so the word has no other reason to appear.
    EXPECT_EQ(encode(withNull).find("text"), std::string::npos);
    EXPECT_EQ(encode(withNull).find("null"), std::string::npos);
    EXPECT_EQ(encode(withNull).find("future"), std::string::npos);
}

TEST(CraftRecordCoding, KeysComeInFieldOrder)
{
    // The optionals set below are there to make their keys appear. "text" and "textStyle" are not
    // set here, so the check also shows that make fills them in for a text node.
    CraftNode node = CraftNode::make(CraftNodeKind::text);
    node.mediaAssetID = Uuid::random();
    node.locked = true;
    node.solo = false;
    node.visualSystemRawID = "w";
    node.visualParameters = std::map<std::string, double>{{"a", 0.25}};
    const std::string text = encode(node);
    // Quotes and colon are part of the search text, so that "text": cannot match inside
    // "textStyle": and "name": cannot match the style's "fontName":.
    const char* keys[] = {"\"id\":", "\"kind\":", "\"name\":", "\"isEnabled\":", "\"x\":", "\"y\":",
                          "\"parameters\":", "\"mediaAssetID\":", "\"text\":", "\"locked\":", "\"solo\":",
                          "\"textStyle\":", "\"visualSystemRawID\":", "\"visualParameters\":"};
    // Zero works as the start value because the opening brace takes position 0, which puts the
    // first key at 1 or later.
    size_t last = 0;
    for (const char* key : keys) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Numbers in their shortest form.
    EXPECT_NE(text.find("\"x\":0.5"), std::string::npos);
    // The closing comma matters: 112.0 or 112.5 would not match, so a whole double must be written
    // without a fraction.
    EXPECT_NE(text.find("\"fontSize\":112,"), std::string::npos);

    const std::string canvas = encode(CraftCanvas{});
    // Comparing the whole text pins the canvas defaults, the key order and the absence of white
    // space all at once.
    EXPECT_EQ(canvas, R"({"width":1920,"height":1080,"frameRate":60,"workingColorSpace":"linear-display-p3","extendedRange":true})");
    EXPECT_EQ(encode(CraftTime{90000, 60000}), R"({"value":90000,"timescale":60000})");
}

TEST(CraftRecordCoding, RecordsSurviveARoundTrip)
{
    for (CraftNodeKind kind : craftNodeKind::allCases) {
        const CraftNode node = CraftNode::make(kind);
        EXPECT_EQ(roundTrip(node), node) << craftNodeKind::rawValue(kind);
    }

    CraftNode text = CraftNode::make(CraftNodeKind::text, "Title");
    // Stroke, shadow and glow are given values of their own so that nested optional records are
    // covered too; the plain style below shows that an unset glow leaves no key.
    text.textStyle->stroke = TextStrokeStyle{3, 1, 0, 0, 1};
    text.textStyle->shadow = TextShadowStyle{4, -2.5, 6, 0, 0, 0, 0.5};
    text.textStyle->glow = TextGlowStyle{12, 1.5, 0.2, 0.4, 1, 1};
    const CraftNode decodedText = roundTrip(text);
    EXPECT_EQ(decodedText, text);
    EXPECT_EQ(encode(decodedText), encode(text));

    CraftTextStyle plain;
    EXPECT_EQ(encode(plain).find("glow"), std::string::npos);
    EXPECT_EQ(roundTrip(plain), plain);

    for (bool optionals : {false, true}) {
        const CraftClip clip = crafttest::sampleClip(optionals);
        EXPECT_EQ(roundTrip(clip), clip);
        const CraftMediaAsset asset = crafttest::sampleAsset(optionals);
        EXPECT_EQ(roundTrip(asset), asset);
        // The loop variable doubles as the expected answer: "orientation" is written when the
        // optional holds a value and left out when it does not.
        EXPECT_EQ(encode(asset).find("orientation") != std::string::npos, optionals);
    }
    EXPECT_NE(encode(crafttest::sampleAsset(true)).find("\"orientation\":3"), std::string::npos);

    CraftConnection connection{Uuid::random(), {Uuid::random(), "image"}, {Uuid::random(), "motion"}};
    EXPECT_EQ(roundTrip(connection), connection);
    CraftCanvas canvas{640, 480, 30, "other", false};
    EXPECT_EQ(roundTrip(canvas), canvas);
}

TEST(CraftRecordCoding, EnumerationsAndOrientationFromRaw)
{
    // Numbers outside the known orientations, here -1 and 4, must give nullopt and not an
    // enumerator made by a cast. Raw strings are matched with their case, so "Fit" and
    // "SdfGeometry" find nothing.
    EXPECT_EQ(craftMediaOrientation::fromRaw(-1), std::nullopt);
    EXPECT_EQ(craftMediaOrientation::fromRaw(4), std::nullopt);
    EXPECT_EQ(craftMediaOrientation::fromRaw(2), CraftMediaOrientation::upsideDown);
    EXPECT_EQ(json::enumFromRawValue<CraftMediaPresentation>("Fit"), std::nullopt);
    EXPECT_EQ(json::enumFromRawValue<CraftMediaPresentation>("original"), CraftMediaPresentation::original);
    EXPECT_EQ(craftBlendMode::index(CraftBlendMode::difference), 5u);
    EXPECT_EQ(craftNodeKind::fromRawValue("sdfGeometry"), CraftNodeKind::sdfGeometry);
    EXPECT_EQ(craftNodeKind::fromRawValue("SdfGeometry"), std::nullopt);
}

} // namespace
} // namespace velorama
