/*
 * Checks how visual documents and banks are turned into JSON text and read back. Most tests start
 * from the same full sample document, change one thing, and look at the text, the decoded value or
 * the error that results. Reading is strict about required keys, types and spellings, but it
 * ignores unknown keys and leaves out-of-range numbers alone. Writing leaves out empty optionals
 * and refuses numbers that are not finite. Equality, on which the round trips rest, has its own
 * test, as do the values of a newly generated document.
 */
#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocument.h"
#include "model/catalog/VisualDocumentSamples.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velorama {
namespace {

using samples::fullDocument;

// Goes through the real text instead of building JSON by hand, so edits start from exactly what
// the encoder writes. Json does not keep the order of keys; the test of key order parses into
// OrderedJson instead.
Json encodedJson(const VisualDocument& document) { return Json::parse(encodeVisualDocument(document)); }

TEST(VisualDocumentCoding, FullDocumentRoundTripsAndRewritesTheSameJson)
{
    const VisualDocument document = fullDocument();
    // The text is kept beside the parsed form because some checks below concern spelling that
    // parsing would hide.
    const std::string text = encodeVisualDocument(document);
    const Json json = Json::parse(text);
    const VisualDocument decoded = decodeVisualDocument(json);
    EXPECT_EQ(decoded, document);
    // Compares parsed values, so spacing does not matter, but a member that was lost or added on
    // the way would show.
    EXPECT_EQ(Json::parse(encodeVisualDocument(decoded)), json);

    // The largest seed survives as an exact unsigned integer, not a double.
    EXPECT_NE(text.find("\"seed\":18446744073709551615"), std::string::npos);
    // A MIDI source without a channel has no channel member at all.
    EXPECT_EQ(json["modulation"][6]["source"], Json::parse(R"({"midiCC":{"controller":74}})"));
    // 255 is the highest controller number that fits in eight bits; the decoding table below shows
    // 300 being refused.
    EXPECT_EQ(json["modulation"][7]["source"], Json::parse(R"({"midiCC":{"channel":15,"controller":255}})"));
    // A source without values is still written as an object, an empty one, so that its name
    // remains the single key.
    EXPECT_EQ(json["modulation"][3]["source"], Json::parse(R"({"beatPulse":{}})"));
    // A single unnamed value goes under "_0", while named values such as a controller keep their
    // own names.
    EXPECT_EQ(json["modulation"][0]["source"], Json::parse(R"({"audioBand":{"_0":"bass"}})"));
    EXPECT_EQ(json["modulation"][5]["source"], Json::parse(R"({"semanticEvent":{"_0":"previousVisual"}})"));
    EXPECT_EQ(json["modulation"][2]["target"]["layerProperty"]["property"], "rotation");
    EXPECT_EQ(json["modulation"][1]["target"], Json::parse(R"({"visualParameter":{"_0":"speed"}})"));
    EXPECT_EQ(json["modulation"][0]["target"], Json::parse(R"({"globalIntensity":{}})"));
    // An out-point of 0 stays present; an image without a digest has no sha256 key.
    EXPECT_EQ(json["layers"][3]["endOffsetSeconds"], 0);
    EXPECT_FALSE(json["layers"][1]["media"].contains("sha256"));
    // An empty optional leaves its key out altogether; it is not written as null.
    EXPECT_FALSE(json["layers"][0].contains("media"));
    EXPECT_FALSE(json["layers"][0].contains("text"));
    EXPECT_FALSE(json["layers"][1].contains("visualSystemID"));
    EXPECT_FALSE(json["layers"][0].contains("endOffsetSeconds"));
}

TEST(VisualDocumentCoding, WritesKeysInFieldOrder)
{
    VisualDocument document = fullDocument();
    // With the author cleared, the exact list of keys below also proves that no empty author entry
    // is left behind.
    document.author.reset();
    // OrderedJson keeps keys as they stand in the text, where the plain type would sort them and
    // the test could not see the order.
    const OrderedJson json = OrderedJson::parse(encodeVisualDocument(document));
    auto keys = [](const OrderedJson& object) {
        std::vector<std::string> names;
        for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
        return names;
    };
    EXPECT_EQ(keys(json), (std::vector<std::string>{"id", "name", "origin", "createdAt", "modifiedAt", "canvasWidth",
                                                    "canvasHeight", "layers", "modulation", "transition", "automation",
                                                    "tags", "favorite"}));
    // This is the text layer, so it has "text" but neither "media" nor "visualSystemID", and with
    // no out-point there is no "endOffsetSeconds". The keys that remain keep their relative order.
    EXPECT_EQ(keys(json["layers"][4]),
              (std::vector<std::string>{"id", "name", "kind", "isVisible", "isLocked", "isSolo", "zIndex", "transform",
                                        "blendMode", "contentMode", "cropLeft", "cropTop", "cropRight", "cropBottom",
                                        "text", "visualParameters", "playbackRate", "startOffsetSeconds", "loops"}));
    // This media entry has a digest, so "sha256" appears in its place between the byte count and
    // the pixel size.
    EXPECT_EQ(keys(json["layers"][3]["media"]),
              (std::vector<std::string>{"relativePath", "originalFilename", "mediaTypeIdentifier", "byteCount", "sha256",
                                        "pixelWidth", "pixelHeight", "frameCount", "durationSeconds", "hasAlpha"}));
    EXPECT_EQ(keys(json["layers"][4]["text"]),
              (std::vector<std::string>{"text", "fontName", "fontWeight", "fontSize", "alignment", "tracking",
                                        "lineSpacing", "red", "green", "blue", "alpha", "stroke", "shadow", "glow"}));
    EXPECT_EQ(keys(json["modulation"][0]),
              (std::vector<std::string>{"id", "source", "target", "amount", "offset", "minimum", "maximum",
                                        "attackSeconds", "releaseSeconds", "curve", "combineMode", "isInverted",
                                        "isEnabled"}));
    EXPECT_EQ(keys(json["transition"]), (std::vector<std::string>{"durationSeconds", "style", "prefersBarBoundary"}));
    EXPECT_EQ(keys(json["automation"]), (std::vector<std::string>{"enabled", "minimumHoldBars", "maximumHoldBars",
                                                                  "dramaticTransitionConfidence"}));
}

// One edit to the sample JSON and what decoding must make of it. `failure` has three meanings:
// nullopt expects success, an empty string expects a DecodingError with any message, and other
// text must equal the message exactly.
struct DecodingCase {
    const char* what;
    std::function<void(Json&)> edit;
    // Empty: decoding succeeds and `check` looks at the result.
    std::optional<std::string> failure;
    // Does nothing unless a row replaces it, so rows that expect an error can leave it out.
    std::function<void(const VisualDocument&)> check = [](const VisualDocument&) {};
};

TEST(VisualDocumentCoding, DecodingTable)
{
    // Used where a source or target has no known key, or more than one. Unknown keys do not count:
    // "wobble" alone fails with this message, while "lfo" beside "wobble" is accepted.
    const std::string keyCount = "Invalid number of keys found, expected one.";
    // The return type must be spelled out as a reference. Without it the lambda would return a
    // copy and the edits would never reach the document.
    auto source = [](Json& j) -> Json& { return j["modulation"][0]["source"]; };
    // A missing key is an error even where a default might seem natural, such as "favorite" or
    // "cropTop", and names must match in letter case. Null is refused for required keys but means
    // absent for optional ones such as "author" and "stroke". Rows that change a source capture by
    // reference to reach the helper above.
    const DecodingCase cases[] = {
        {"missing favorite", [](Json& j) { j.erase("favorite"); }, ""},
        {"missing tags", [](Json& j) { j.erase("tags"); }, ""},
        {"missing loops", [](Json& j) { j["layers"][0].erase("loops"); }, ""},
        {"missing cropTop", [](Json& j) { j["layers"][1].erase("cropTop"); }, ""},
        {"missing tracking", [](Json& j) { j["layers"][4]["text"].erase("tracking"); }, ""},
        {"missing isEnabled", [](Json& j) { j["modulation"][2].erase("isEnabled"); }, ""},
        {"missing media byteCount", [](Json& j) { j["layers"][1]["media"].erase("byteCount"); }, ""},
        {"missing glow alpha", [](Json& j) { j["layers"][4]["text"]["glow"].erase("alpha"); }, ""},
        {"null in a required key", [](Json& j) { j["name"] = nullptr; }, ""},
        {"null transform", [](Json& j) { j["layers"][0]["transform"] = nullptr; }, ""},
        {"origin BuiltIn", [](Json& j) { j["origin"] = "BuiltIn"; }, ""},
        {"origin builtIn",
         [](Json& j) { j["origin"] = "builtIn"; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.origin, VisualDocumentOrigin::builtIn); }},
        {"kind Video", [](Json& j) { j["layers"][3]["kind"] = "Video"; }, ""},
        {"fontWeight Bold", [](Json& j) { j["layers"][4]["text"]["fontWeight"] = "Bold"; }, ""},
        {"curve SmoothStep", [](Json& j) { j["modulation"][0]["curve"] = "SmoothStep"; }, ""},
        {"blendMode Add", [](Json& j) { j["layers"][0]["blendMode"] = "Add"; }, ""},
        {"semantic event in capitals", [&](Json& j) { source(j) = {{"semanticEvent", {{"_0", "Build"}}}}; }, ""},
        {"both lfo and osc", [&](Json& j) { source(j) = {{"lfo", {{"rate", 1}, {"phase", 0}}}, {"osc", {{"path", "/a"}}}}; },
         keyCount},
        {"empty source", [&](Json& j) { source(j) = Json::object(); }, keyCount},
        {"only an unknown member", [&](Json& j) { source(j) = {{"wobble", Json::object()}}; }, keyCount},
        {"empty target", [](Json& j) { j["modulation"][0]["target"] = Json::object(); }, keyCount},
        {"lfo plus an unknown member",
         [&](Json& j) { source(j) = {{"lfo", {{"rate", 2}, {"phase", 0.5}, {"extra", 1}}}, {"wobble", 3}}; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.modulation[0].source, ModulationSource::lfo(2, 0.5)); }},
        {"beatPulse holding a number", [&](Json& j) { source(j) = {{"beatPulse", 1}}; }, ""},
        {"beatPulse holding a boolean", [&](Json& j) { source(j) = {{"beatPulse", true}}; }, ""},
        {"beatPulse with members",
         [&](Json& j) { source(j) = {{"beatPulse", {{"ignored", 1}}}}; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.modulation[0].source, ModulationSource::beatPulse()); }},
        {"controller 300", [&](Json& j) { source(j) = {{"midiCC", {{"controller", 300}}}}; }, ""},
        {"controller -1", [&](Json& j) { source(j) = {{"midiCC", {{"controller", -1}}}}; }, ""},
        {"channel 256", [&](Json& j) { source(j) = {{"midiCC", {{"channel", 256}, {"controller", 1}}}}; }, ""},
        {"channel null",
         [&](Json& j) { source(j) = {{"midiCC", {{"channel", nullptr}, {"controller", 7}}}}; },
         std::nullopt,
         [](const VisualDocument& d) {
             // Null means no channel, the same as leaving the key out.
             EXPECT_EQ(d.modulation[0].source, ModulationSource::midiCC(std::nullopt, 7));
             // Channel 0 is a real value, so it must not be mistaken for having no channel.
             EXPECT_NE(d.modulation[0].source, ModulationSource::midiCC(uint8_t(0), 7));
         }},
        {"negative seed", [&](Json& j) { source(j) = {{"random", {{"seed", -1}}}}; }, ""},
        {"seed past 64 bits", [&](Json& j) { source(j) = Json::parse(R"({"random":{"seed":18446744073709551616}})"); }, ""},
        {"fractional seed", [&](Json& j) { source(j) = {{"random", {{"seed", 1.5}}}}; }, ""},
        {"layerID not a UUID",
         [](Json& j) { j["modulation"][0]["target"] = {{"layerProperty", {{"layerID", "x"}, {"property", "opacity"}}}}; },
         ""},
        {"canvasWidth 1920.5", [](Json& j) { j["canvasWidth"] = 1920.5; }, ""},
        {"canvasWidth as a string", [](Json& j) { j["canvasWidth"] = "1920"; }, ""},
        {"zIndex as a boolean", [](Json& j) { j["layers"][0]["zIndex"] = true; }, ""},
        {"a 35-character id", [](Json& j) { j["id"] = j["id"].get<std::string>().substr(1); }, ""},
        {"a layer id that is no UUID", [](Json& j) { j["layers"][0]["id"] = "not-a-uuid-at-all-not-a-uuid-at-all!"; }, ""},
        {"a parameter that is no number", [](Json& j) { j["layers"][0]["visualParameters"]["speed"] = "fast"; }, ""},
        {"a tag that is no string", [](Json& j) { j["tags"].push_back(3); }, ""},
        {"author null",
         [](Json& j) { j["author"] = nullptr; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_FALSE(d.author); }},
        {"author absent",
         [](Json& j) { j.erase("author"); },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_FALSE(d.author); }},
        {"author empty",
         [](Json& j) { j["author"] = ""; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.author, std::optional<std::string>("")); }},
        {"endOffsetSeconds absent",
         [](Json& j) { j["layers"][3].erase("endOffsetSeconds"); },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_FALSE(d.layers[3].endOffsetSeconds); }},
        {"endOffsetSeconds 0",
         [](Json& j) { j["layers"][3]["endOffsetSeconds"] = 0; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.layers[3].endOffsetSeconds, std::optional<double>(0.0)); }},
        {"stroke null",
         [](Json& j) { j["layers"][4]["text"]["stroke"] = nullptr; },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_FALSE(d.layers[4].text->stroke); }},
        {"unknown keys everywhere",
         [](Json& j) {
             // Extra keys are added at four different levels with four kinds of value. The row
             // then expects a document equal to the untouched sample, so none of them may have any
             // effect.
             j["extra"] = 1;
             j["layers"][0]["extra"] = Json::array();
             j["layers"][4]["text"]["extra"] = "x";
             j["modulation"][0]["extra"] = nullptr;
         },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d, fullDocument()); }},
        {"no clamping on reading",
         [](Json& j) {
             // An opacity of 7 and a minimum hold of 40 bars above a maximum of 8 come back as
             // they were stored. Code that uses a decoded document therefore cannot take ranges,
             // or minimum below maximum, for granted.
             j["layers"][0]["transform"]["opacity"] = 7;
             j["automation"]["minimumHoldBars"] = 40;
             j["automation"]["maximumHoldBars"] = 8;
         },
         std::nullopt,
         [](const VisualDocument& d) {
             EXPECT_EQ(d.layers[0].transform.opacity, 7);
             EXPECT_EQ(d.automation.minimumHoldBars, 40);
             EXPECT_EQ(d.automation.maximumHoldBars, 8);
         }},
        {"retired world id",
         [](Json& j) { j["layers"][0]["visualSystemID"] = "local.tolvik.velorama.visual.reactive-attractor"; },
         std::nullopt,
         [](const VisualDocument& d) {
             // The old identifier is replaced while reading, so the decoded layer does not hold
             // the text that was in the JSON.
             EXPECT_EQ(d.layers[0].visualSystemID->rawValue(), "local.tolvik.velorama.visual.depth-point-cloud");
         }},
        {"lower-case UUIDs",
         [](Json& j) {
             std::string id = j["id"];
             // Only letters change; digits and hyphens stay as they are. Identifiers are compared
             // by value, so the result must equal the original one.
             for (auto& c : id) c = char(std::tolower(c));
             j["id"] = id;
         },
         std::nullopt,
         [](const VisualDocument& d) { EXPECT_EQ(d.id, fullDocument().id); }},
    };
    // Encoded once and never edited, so that each row starts from the same valid document.
    const Json base = encodedJson(fullDocument());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row edits its own copy. Otherwise a key erased by one row would still be missing in
        // the next, which could then fail for the wrong reason.
        Json json = base;
        c.edit(json);
        if (c.failure) {
            try {
                (void)decodeVisualDocument(json);
                // Reached only when decoding returned without throwing, which is the failure in
                // this branch.
                ADD_FAILURE() << "decoded";
            } catch (const DecodingError& e) {
                // Only DecodingError is caught. An exception of another type leaves the test body
                // and is reported by GoogleTest, so the type of the error is checked even where
                // its message is not.
                if (!c.failure->empty()) { EXPECT_EQ(std::string(e.what()), *c.failure); }
            }
        } else {
            // Nothing catches an exception here, so a row that is wrongly refused ends the test
            // and the rows after it do not run.
            c.check(decodeVisualDocument(json));
        }
    }
}

TEST(VisualDocumentCoding, NonFiniteNumbersCannotBeWritten)
{
    // JSON has no way to write NaN or infinity. The cases place one at different depths, from a
    // field of the transition to a map value, a text effect and the inside of a modulation source,
    // because each is reached on a different path.
    const std::vector<std::pair<const char*, std::function<void(VisualDocument&)>>> cases = {
        {"transition duration NaN", [](VisualDocument& d) { d.transition.durationSeconds = std::nan(""); }},
        {"infinite playback rate",
         [](VisualDocument& d) { d.layers[3].playbackRate = std::numeric_limits<double>::infinity(); }},
        {"NaN parameter", [](VisualDocument& d) { d.layers[0].visualParameters["speed"] = std::nan(""); }},
        {"NaN glow radius", [](VisualDocument& d) { d.layers[4].text->glow->radius = std::nan(""); }},
        {"infinite LFO rate",
         [](VisualDocument& d) { d.modulation[9].source = ModulationSource::lfo(-std::numeric_limits<double>::infinity(), 0); }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        VisualDocument document = fullDocument();
        edit(document);
        // A marker value that must still be there after the throw.
        std::string text = "untouched";
        // The assignment happens only if the encoder returns, so a refused document yields no
        // partial text to save by mistake.
        EXPECT_THROW(text = encodeVisualDocument(document), EncodingError);
        EXPECT_EQ(text, "untouched");
    }
}

TEST(VisualDocumentCoding, EqualityIsFieldByField)
{
    const VisualDocument document = fullDocument();
    // Each call edits a fresh copy, so the differences do not add up and every case rests on a
    // single change.
    auto differs = [&](const char* what, std::function<void(VisualDocument&)> edit) {
        SCOPED_TRACE(what);
        VisualDocument other = document;
        edit(other);
        EXPECT_NE(other, document);
    };
    // Times are compared exactly, with no tolerance, so even a change of a thousandth makes two
    // documents differ.
    differs("modifiedAt", [](VisualDocument& d) { d.modifiedAt += 0.001; });
    differs("a tag's letter case", [](VisualDocument& d) { d.tags[0] = "Night"; });
    differs("author absent versus empty", [](VisualDocument& d) { d.author = ""; });
    differs("glow alpha", [](VisualDocument& d) { d.layers[4].text->glow->alpha = 0.7; });
    differs("isEnabled", [](VisualDocument& d) { d.modulation[1].isEnabled = !d.modulation[1].isEnabled; });
    // The sample has controller 74 without a channel at this index, so the channel is the only
    // thing that changes.
    differs("midi channel 0 versus none", [](VisualDocument& d) { d.modulation[6].source = ModulationSource::midiCC(uint8_t(0), 74); });

    VisualDocument nan = document;
    nan.transition.durationSeconds = std::nan("");
    // NaN is not equal to itself, so a document holding one differs even from its own copy.
    // Equality cannot show that such a document is unchanged.
    EXPECT_NE(nan, VisualDocument(nan));

    // Parameters compare as a map, whatever order they were put in.
    VisualLayer a = document.layers[0];
    // Both layers start as copies of the same one, so after clearing only the order of insertion
    // differs between them.
    VisualLayer b = a;
    a.visualParameters.clear();
    b.visualParameters.clear();
    a.visualParameters["x"] = 1;
    a.visualParameters["y"] = 2;
    b.visualParameters["y"] = 2;
    b.visualParameters["x"] = 1;
    EXPECT_EQ(a, b);
}

TEST(VisualDocumentCoding, MakeGeneratedGivesTheFactoryValues)
{
    const VisualSystemID world("local.tolvik.velorama.visual.tidal-horizon");
    const VisualDocument first = VisualDocument::makeGenerated(world, "Tidal");
    // The same arguments are used twice on purpose: whatever differs between the two results is
    // made anew on each call.
    const VisualDocument second = VisualDocument::makeGenerated(world, "Tidal");
    EXPECT_NE(first.id, second.id);
    ASSERT_EQ(first.layers.size(), 1u);
    EXPECT_NE(first.layers[0].id, second.layers[0].id);
    EXPECT_EQ(first.origin, VisualDocumentOrigin::builtIn);
    EXPECT_FALSE(first.author);
    // A new document has not been modified yet, so both times must be exactly the same value and
    // not two separate readings of the clock.
    EXPECT_EQ(first.createdAt, first.modifiedAt);
    // The clock moves on between the two calls, so this only asks for the same minute or so. It
    // would still catch a wrong unit or starting point.
    EXPECT_NEAR(first.createdAt, currentDocumentTime(), 60);
    EXPECT_EQ(first.canvasWidth, 1920);
    EXPECT_EQ(first.canvasHeight, 1080);
    EXPECT_EQ(first.transition, (TransitionConfiguration{0.72, "crossfade", true}));
    EXPECT_EQ(first.automation, (AutomationConfiguration{true, 8, 32, 0.82}));
    EXPECT_TRUE(first.modulation.empty());
    EXPECT_TRUE(first.tags.empty());
    EXPECT_FALSE(first.favorite);

    const VisualLayer& layer = first.layers[0];
    EXPECT_EQ(layer.name, "Tidal");
    EXPECT_EQ(layer.kind, VisualLayerKind::generated);
    EXPECT_TRUE(layer.isVisible);
    // One check for two flags: it fails if either of them is set.
    EXPECT_FALSE(layer.isLocked || layer.isSolo);
    EXPECT_EQ(layer.zIndex, 0);
    EXPECT_EQ(layer.transform, LayerTransform{});
    EXPECT_EQ(layer.visualSystemID, world);
    // The layer carries a full set of default values from the start, not an empty map to be filled
    // in later.
    EXPECT_EQ(layer.visualParameters, VisualSystemCatalog::defaultParameters(world));
    // A generated layer has no media, no text and no out-point; any one of them being present
    // fails the check.
    EXPECT_FALSE(layer.media || layer.text || layer.endOffsetSeconds);
    EXPECT_EQ(layer.playbackRate, 1);
    EXPECT_TRUE(layer.loops);

    // Apart from identities and times the two are the same document.
    VisualDocument aligned = second;
    // After the identities and times are copied over, the final comparison covers all remaining
    // fields, including those that were not checked one by one above.
    aligned.id = first.id;
    aligned.layers[0].id = first.layers[0].id;
    aligned.createdAt = first.createdAt;
    aligned.modifiedAt = first.modifiedAt;
    EXPECT_EQ(aligned, first);
}

TEST(VisualBankCoding, RoundTripsAndKeepsItsList)
{
    // The same identifier appears twice in a row on purpose. The list must keep its duplicates and
    // its order, so it cannot be stored as a set.
    VisualBank bank{samples::fixedID(2), "Set A", {samples::fixedID(3), samples::fixedID(3), samples::fixedID(4)},
                    "teal", 1'700'000'000.5, 1'700'000'001.25};
    JsonWriter writer;
    writeJson(writer, bank);
    const Json json = Json::parse(writer.text());
    VisualBank decoded;
    from_json(json, decoded);
    EXPECT_EQ(decoded, bank);

    Json edited = json;
    edited.erase("colorLabel");
    edited["visualIDs"] = Json::array();
    // `decoded` still holds the label and the three identifiers from the first read. Passing
    // therefore requires from_json to clear an absent optional and to replace the list instead of
    // adding to it.
    from_json(edited, decoded);
    EXPECT_FALSE(decoded.colorLabel);
    EXPECT_TRUE(decoded.visualIDs.empty());

    // These keys are required, unlike "colorLabel", whose absence was accepted just above. An
    // empty list is fine too, but a missing one is not.
    for (const char* key : {"modifiedAt", "name", "visualIDs"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so that exactly one is missing at a time.
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(from_json(missing, decoded), DecodingError);
    }
    bank.colorLabel.reset();
    // A second writer is used because the first already holds the text of the bank with its label.
    JsonWriter plain;
    writeJson(plain, bank);
    EXPECT_FALSE(Json::parse(plain.text()).contains("colorLabel"));
}

} // namespace
} // namespace velorama
