/*
 * Checks a whole document: its initial values, its JSON form, the limits of its quality and macro
 * settings, and equality. Sample documents are encoded to text and decoded again, and single
 * changes to a parsed JSON copy show which input the decoder accepts or refuses. The comparisons
 * rely on document equality, which the last test examines field by field. Sample sizes are spelled
 * out where a test indexes into lists, so lowering a count can make an index invalid.
 */
#include "CraftTestSupport.h"
#include "support/CraftSampleDocuments.h"

#include "craft/model/CraftDocument.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

using crafttest::decode;
using crafttest::encode;

Json encodedJson(const CraftDocument& d) { return Json::parse(encodeCraftDocument(d)); }

// Goes through text, so a changed JSON tree takes the same path as a stored document, parser
// included.
CraftDocument decodeJson(const Json& j) { return decodeCraftDocument(j.dump()); }

TEST(CraftDocument, NewDocumentValues)
{
    const CraftDocument d = CraftDocument::make();
    EXPECT_EQ(d.name, "Untitled Craft");
    EXPECT_FALSE(d.author);
    EXPECT_EQ(d.createdAt, d.modifiedAt);
    EXPECT_EQ(d.canvas, CraftCanvas{});
    EXPECT_TRUE(d.nodes.empty() && d.connections.empty() && d.media.empty() && d.macros.empty());
    // 1920000 ticks at 60000 per second are 32 seconds.
    EXPECT_EQ(d.timeline.duration, (CraftTime{1920000, 60000}));
    ASSERT_EQ(d.timeline.tracks.size(), 1u);
    EXPECT_EQ(d.timeline.tracks[0].name, "Visual 1");
    EXPECT_EQ(d.timeline.tracks[0].kind, CraftTrackKind::visual);
    EXPECT_TRUE(d.timeline.snappingEnabled);
    EXPECT_FALSE(d.timeline.rippleEditingEnabled);
    ASSERT_EQ(d.choreography.states.size(), 7u);
    // The position in the list is checked along with the values, so reordering the states breaks
    // this line.
    EXPECT_EQ(d.choreography.states[3], (CraftStateOverride{CraftPerformanceState::preDrop, 0.36, 0.15, 0.58, 0.48}));
    EXPECT_EQ(d.quality, (CraftQualityProfile{CraftQualityTier::standard, 8192, 384, 2}));
    // Each new document draws fresh ids, so two of them never share a track id.
    EXPECT_NE(CraftDocument::make().timeline.tracks[0].id, d.timeline.tracks[0].id);
    EXPECT_EQ(craftPerformanceState::displayName(CraftPerformanceState::preDrop), "Pre-drop");
}

TEST(CraftDocument, FullRoundTripIsExact)
{
    const CraftDocument d = craftsample::filledDocument();
    const std::string text = encodeCraftDocument(d);
    const CraftDocument decoded = decodeCraftDocument(text);
    EXPECT_EQ(decoded, d);
    // Encoding again must give the same text byte for byte, which catches unstable key order or
    // number formatting that a comparison of documents would miss.
    EXPECT_EQ(encodeCraftDocument(decoded), text);
    EXPECT_NE(text.find("\"createdAt\":\"2026-03-01T20:15:07Z\""), std::string::npos);
    // The largest 64-bit unsigned value. A detour through double would round it to
    // 18446744073709551616.
    EXPECT_NE(text.find("\"randomSeed\":18446744073709551615"), std::string::npos);
    const Json j = Json::parse(text);
    std::vector<std::string> keys;
    // Top-level keys must be written in this order. The search finds the first occurrence in the
    // text, so a key that also appears inside nested records is measured where it first turns up.
    const char* order[] = {"id", "name", "author", "createdAt", "modifiedAt", "canvas", "nodes", "connections",
                           "media", "timeline", "choreography", "macros", "animations", "motionPaths", "quality"};
    size_t last = 0;
    for (const char* key : order) {
        const size_t at = text.find(std::string("\"") + key + "\":");
        EXPECT_GE(at, last) << key;
        last = at;
    }
}

TEST(CraftDocument, DecodingTable)
{
    const CraftDocument base = craftsample::filledDocument({.nodes = 4, .connections = 2, .media = 2, .tracks = 2,
                                                            .clips = 2, .animationTracks = 2, .keyframes = 4,
                                                            .paths = 1, .pathPoints = 3, .macros = 1, .mappings = 3});
    const Json good = encodedJson(base);
    // The unchanged JSON has to decode first; otherwise the failures below could stem from the
    // sample and not from the change.
    ASSERT_EQ(decodeJson(good), base);

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Required keys must be present, and enum texts must match exactly: "Linear", "Visual" and the
    // display name "Pre-drop" are refused. Numbers are not coerced, so 100.5 is no capacity and
    // 256 doesn't wrap to channel 0. Dates need the T, whole seconds, a zone and a day that
    // exists, which 30 February is not. The numeric date is the sample's instant in Unix seconds,
    // yet only text is accepted.
    const Case failures[] = {
        {"mapping without curve", [](Json& j) { j["choreography"]["mappings"][0].erase("curve"); }},
        {"midi channel 256", [](Json& j) { j["choreography"]["mappings"][0]["midiChannel"] = 256; }},
        {"midi channel -1", [](Json& j) { j["choreography"]["mappings"][0]["midiChannel"] = -1; }},
        {"seed negative", [](Json& j) { j["choreography"]["mappings"][0]["randomSeed"] = -1; }},
        {"unknown source", [](Json& j) { j["choreography"]["mappings"][0]["source"] = "Bass"; }},
        {"override by display name", [](Json& j) { j["choreography"]["states"][3]["id"] = "Pre-drop"; }},
        {"choreography without states", [](Json& j) { j["choreography"].erase("states"); }},
        {"timeline without ripple", [](Json& j) { j["timeline"].erase("rippleEditingEnabled"); }},
        {"track kind Visual", [](Json& j) { j["timeline"]["tracks"][0]["kind"] = "Visual"; }},
        {"quality without feedback", [](Json& j) { j["quality"].erase("feedbackHistoryFrames"); }},
        {"document without quality", [](Json& j) { j.erase("quality"); }},
        {"document without nodes", [](Json& j) { j.erase("nodes"); }},
        {"nodes not an array", [](Json& j) { j["nodes"] = Json::object(); }},
        {"date with a space", [](Json& j) { j["createdAt"] = "2026-03-01 20:15:07"; }},
        {"date with fractions", [](Json& j) { j["createdAt"] = "2026-03-01T20:15:07.5Z"; }},
        {"date without zone", [](Json& j) { j["modifiedAt"] = "2026-03-01T20:15:07"; }},
        {"date out of range", [](Json& j) { j["modifiedAt"] = "2026-02-30T20:15:07Z"; }},
        {"date as number", [](Json& j) { j["modifiedAt"] = 1772396107; }},
        {"keyframe interpolation", [](Json& j) { j["animations"][0]["keyframes"][0]["interpolation"] = "Linear"; }},
        {"keyframe without tangent", [](Json& j) { j["animations"][0]["keyframes"][0].erase("incomingTangent"); }},
        {"path loop", [](Json& j) { j["motionPaths"][0]["loop"] = "loop"; }},
        {"macro without bindings", [](Json& j) { j["macros"][0].erase("bindings"); }},
        {"binding curve text", [](Json& j) { j["macros"][0]["bindings"][0]["curve"] = "0.5"; }},
        {"capacity fraction", [](Json& j) { j["quality"]["particleCapacity"] = 100.5; }},
        {"tier Standard", [](Json& j) { j["quality"]["authoredTier"] = "Standard"; }},
    };
    for (const auto& c : failures) {
        // A fresh copy for each case keeps earlier changes from piling up and hiding which one
        // made the decoder throw.
        Json j = good;
        c.change(j);
        EXPECT_THROW(decodeJson(j), DecodingError) << c.name;
    }
    // Broken JSON must surface as the same exception type as a wrong field, so a caller needs a
    // single handler.
    EXPECT_THROW(decodeCraftDocument("{\"id\":"), DecodingError);

    // Optional keys: missing or null read as absent and are not written back.
    Json optional = good;
    auto& mapping = optional["choreography"]["mappings"][0];
    // These keys may be absent from a mapping. Without them the encoder writes the 8 that remain,
    // which is the size checked below; a new required key changes that number.
    for (const char* key : {"offset", "minimum", "maximum", "attackSeconds", "releaseSeconds", "combineMode",
                            "isInverted", "midiChannel", "midiController", "oscPath", "lfoRate", "lfoPhase",
                            "randomSeed"})
        mapping.erase(key);
    optional["author"] = nullptr;
    const CraftDocument bare = decodeJson(optional);
    EXPECT_FALSE(bare.author);
    // Absent stays distinct from zero: neither field may come back filled with a default.
    EXPECT_FALSE(bare.choreography.mappings[0].offset || bare.choreography.mappings[0].randomSeed);
    const Json written = encodedJson(bare);
    EXPECT_FALSE(written.contains("author"));
    EXPECT_EQ(written["choreography"]["mappings"][0].size(), 8u);

    // Extremes that must survive; other date offsets read as the same instant.
    Json extremes = good;
    // The suffix keeps the literal unsigned, as the value doesn't fit a signed 64-bit integer.
    extremes["choreography"]["mappings"][0]["randomSeed"] = 18446744073709551615ull;
    extremes["choreography"]["mappings"][0]["midiChannel"] = 255;
    // 21:45:07 less the offset of 1:30 is 20:15:07 UTC, the sample instant. Likewise 18:15:07 at
    // -02:00 gains two hours.
    extremes["createdAt"] = "2026-03-01T21:45:07+01:30";
    const CraftDocument read = decodeJson(extremes);
    EXPECT_EQ(read.choreography.mappings[0].randomSeed, 18446744073709551615ull);
    EXPECT_EQ(read.choreography.mappings[0].midiChannel, 255);
    EXPECT_EQ(read.createdAt, craftsample::sampleDate(0));
    EXPECT_EQ(craftDate::parse("2026-03-01T18:15:07-02:00"), craftsample::sampleDate(0));
}

TEST(CraftDocument, QualityAndMacroResponse)
{
    struct Case {
        CraftQualityProfile in, out;
    };
    using T = CraftQualityTier;
    // The upper particle limit depends on the tier: economy cuts 5000 to 2048, high cuts 20000 to
    // 16384. The lower limit of 128 shows on ultra. The third number is kept within 96 to 768 and
    // the last within 0 to 4, whatever the tier here.
    const Case cases[] = {
        {{T::economy, 5000, 384, 2}, {T::economy, 2048, 384, 2}},
        {{T::ultra, 50, 1000, -3}, {T::ultra, 128, 768, 0}},
        {{T::high, 20000, 10, 9}, {T::high, 16384, 96, 4}},
        {{T::standard, 8192, 384, 2}, {T::standard, 8192, 384, 2}},
    };
    for (const auto& c : cases) {
        CraftQualityProfile q = c.in;
        q.normalize();
        EXPECT_EQ(q, c.out);
    }
    EXPECT_EQ(craftQualityTier::particleCeiling(T::ultra), 32768);

    // The output runs from -1 to 1 and the curve is 0, which means an exponent of 2: 0.25 squared
    // is 0.0625, and -1 + 2 * 0.0625 = -0.875. An input of 7 is limited to 1 and gives the
    // maximum.
    CraftMacroBinding binding{Uuid::random(), Uuid::random(), "scale", -1, 1, 0};
    EXPECT_DOUBLE_EQ(binding.response(0.25), -0.875);
    EXPECT_DOUBLE_EQ(binding.response(7), 1);
    // The exponent falls linearly from 2 at curve 0 to 0.45 at curve 1, so the middle is 2 - 0.5 *
    // 1.55 = 1.225.
    binding.curve = 0.5;
    EXPECT_DOUBLE_EQ(binding.response(0.25), -1 + 2 * std::pow(0.25, 1.225));
    // A curve above 1 is treated as 1, hence the exponent 0.45.
    binding.curve = 3;
    EXPECT_DOUBLE_EQ(binding.response(0.25), -1 + 2 * std::pow(0.25, 0.45));
}

TEST(CraftDocument, EqualityFindsEveryDifference)
{
    const CraftDocument d = craftsample::filledDocument({.nodes = 8, .connections = 4, .media = 4, .tracks = 2,
                                                         .clips = 4, .animationTracks = 4, .keyframes = 16,
                                                         .paths = 2, .pathPoints = 4, .macros = 2, .mappings = 8});
    // A plain copy must be equal, which also shows that the sample holds no NaN; otherwise every
    // case expecting a difference would pass for the wrong reason.
    ASSERT_EQ(d, CraftDocument(d));
    struct Case {
        const char* name;
        std::function<void(CraftDocument&)> change;
        bool equal;
    };
    // List order counts, so swapping two bindings makes a difference. A NaN makes the document
    // unequal even to its own copy, while -0.0 equals 0.0 and is the one case that expects
    // equality.
    const Case cases[] = {
        {"modifiedAt", [](auto& x) { x.modifiedAt += std::chrono::seconds(1); }, false},
        {"duration form", [](auto& x) { x.timeline.duration = {32, 1}; }, false},
        {"binding order", [](auto& x) { std::swap(x.macros[0].bindings[0], x.macros[0].bindings[1]); }, false},
        {"NaN keyframe", [](auto& x) { x.animations[0].keyframes[0].value = std::nan(""); }, false},
        {"last keyframe", [](auto& x) { x.animations.back().keyframes.back().value += 1; }, false},
        {"oscPath empty", [](auto& x) { x.choreography.mappings[0].oscPath = ""; }, false},
        {"author absent", [](auto& x) { x.author.reset(); }, false},
        {"track name decomposed",
         [](auto& x) { x.timeline.tracks[0].name = "Cafe\u0301"; }, false},
        {"node position", [](auto& x) { x.nodes[3].x += 0.01; }, false},
        {"quality", [](auto& x) { x.quality.fieldResolution += 1; }, false},
        {"negative zero", [](auto& x) { x.nodes[0].x = x.nodes[0].x == 0 ? -0.0 : x.nodes[0].x; }, true},
    };
    for (const auto& c : cases) {
        CraftDocument changed = d;
        c.change(changed);
        EXPECT_EQ(changed == d, c.equal) << c.name;
    }
    // Both names show the same text, once with a single code point for the accented letter and
    // once with a combining accent. Names compare by canonical equivalence, not by bytes.
    CraftDocument pre = d, post = d;
    pre.timeline.tracks[0].name = "Caf\u00e9";
    post.timeline.tracks[0].name = "Cafe\u0301";
    EXPECT_EQ(pre, post);
    // Both durations are one second, but times compare by ticks and timescale. An edit that only
    // changes the timescale therefore counts as a change.
    CraftDocument sixty = d, thousand = d;
    sixty.timeline.duration = {60, 60};
    thousand.timeline.duration = {60000, 60000};
    EXPECT_NE(sixty, thousand);
}

} // namespace
} // namespace velorama
