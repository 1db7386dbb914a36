/*
 * Runs edited visual envelopes through the validation gate, checks the path rule for media, the
 * text of composition errors and the JSON form of an envelope. The table test starts each row from
 * a fresh valid envelope, applies the row's edit and compares the thrown error, or its absence,
 * with the expected one, so a failure points at the edit. The order of layers in that baseline
 * matters: index 0 is the generated "Layer 2" and index 1 the image "Layer 3", and expected errors
 * quote those names. Many rows sit just inside or just outside a limit, so changing a limit means
 * changing both of its rows.
 */
#include "composition/model/CompositionError.h"
#include "composition/model/VisualEnvelopeValidation.h"
#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocumentSamples.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velorama {
namespace {

using samples::fixedID;

// The number also forms the name and the media path: validLayer(3) is named "Layer 3" and points
// at media/3.png. A generated layer gets a visual system and one parameter; any other kind gets
// media instead.
VisualLayer validLayer(uint8_t n, VisualLayerKind kind = VisualLayerKind::image)
{
    VisualLayer layer = samples::layerOf(kind, n, "Layer " + std::to_string(n));
    if (kind == VisualLayerKind::generated) {
        layer.visualSystemID = VisualSystemID::tidalHorizon();
        layer.visualParameters = {{"speed", 0.5}};
    } else {
        layer.media = samples::sampleMedia("media/" + std::to_string(n) + ".png", 1, 0);
    }
    return layer;
}

ModulationMapping validMapping(uint8_t n)
{
    return samples::mappingOf(n, ModulationSource::beatPulse(), ModulationTarget::globalIntensity());
}

// The first table row passes this envelope through unchanged, so it has to stay valid. If it
// stopped being valid, rows that expect an error could fail for a reason other than their own
// edit.
FormatEnvelope<VisualDocument> validEnvelope()
{
    VisualDocument document;
    document.id = fixedID(1);
    document.name = "Gate";
    document.layers = {validLayer(2, VisualLayerKind::generated), validLayer(3)};
    document.modulation = {validMapping(4)};
    return {std::string(visualFormatName), 1, 1, document};
}

// Turns the outcome into a value: empty means the gate passed. Other exception types are not
// caught, so they leave the table loop and fail the test instead of being taken for a refusal.
std::optional<CompositionError> gateError(const FormatEnvelope<VisualDocument>& envelope)
{
    try {
        validateVisualEnvelope(envelope);
        return std::nullopt;
    } catch (const CompositionError& error) {
        return error;
    }
}

using Edit = std::function<void(FormatEnvelope<VisualDocument>&)>;
// The edit is captured by copy, because the returned function is stored in the table and runs long
// after this call has ended.
std::function<void(FormatEnvelope<VisualDocument>&)> onDocument(std::function<void(VisualDocument&)> edit)
{
    return [edit](FormatEnvelope<VisualDocument>& e) { edit(e.payload); };
}
// The default index 1 picks the image layer, which has media. Rows about parameters or the visual
// system pass 0 to reach the generated layer. The index must exist in the envelope being edited,
// and the baseline has two layers.
std::function<void(FormatEnvelope<VisualDocument>&)> onLayer(std::function<void(VisualLayer&)> edit, size_t index = 1)
{
    return [edit, index](FormatEnvelope<VisualDocument>& e) { edit(e.payload.layers[index]); };
}

TEST(VisualEnvelopeValidation, GateTable)
{
    const auto layerError = [](std::string name) { return std::optional(CompositionError::invalidLayer(std::move(name))); };
    // Faults in document settings and in modulation mappings are expected as invalidLayer too,
    // with a fixed label where a layer's name would stand.
    const auto settings = layerError(CompositionError::documentSettings);
    const auto mapping = layerError(CompositionError::modulationMapping);
    const auto mediaTooLarge = std::optional(CompositionError::resourceLimitExceeded(CompositionError::mediaFileTooLarge));
    // An empty optional as the expected value means that the gate must not throw.
    const std::optional<CompositionError> pass;
    // Static storage lets the captureless lambdas in the table use these constants.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();

    // The text is shown as a trace when a row fails; an empty expected error marks a row that must
    // pass.
    struct Case {
        const char* what;
        Edit edit;
        std::optional<CompositionError> expected;
    };
    const Case cases[] = {
        {"the valid document", [](auto&) {}, pass},
        {"limits reached exactly",
         onDocument([](VisualDocument& d) {
             // The two sides take opposite ends of the permitted range: 16 is the smallest and
             // 16384 the largest, as the rows with 15 and 16385 are refused.
             d.canvasWidth = 16;
             d.canvasHeight = 16384;
             d.layers.clear();
             // All 256 are image layers, since a second generated one would be refused. The
             // counter runs from 0 to 255 and so fits uint8_t without wrapping.
             for (int i = 0; i < 256; ++i) {
                 VisualLayer layer = validLayer(uint8_t(i));
                 // A repeated layer id is refused, so each layer gets a random one and the count
                 // is left as the thing under test.
                 layer.id = Uuid::random();
                 d.layers.push_back(layer);
             }
             // The 1024 mappings are identical copies, as are the 256 tags below, so this row also
             // requires the gate to accept repeated mappings and tags.
             d.modulation.assign(1024, validMapping(5));
             d.tags.assign(256, std::string(256, 't'));
             d.name = std::string(512, 'n');
         }),
         pass},
        {"257 layers",
         onDocument([](VisualDocument& d) {
             while (d.layers.size() < 257) d.layers.push_back(validLayer(3));
         }),
         CompositionError::resourceLimitExceeded("too many layers")},
        {"width 15", onDocument([](VisualDocument& d) { d.canvasWidth = 15; }), CompositionError::invalidCanvas()},
        {"width 16385", onDocument([](VisualDocument& d) { d.canvasWidth = 16385; }), CompositionError::invalidCanvas()},
        {"height 0", onDocument([](VisualDocument& d) { d.canvasHeight = 0; }), CompositionError::invalidCanvas()},
        {"zero-width canvas with 300 layers reports the canvas",
         onDocument([](VisualDocument& d) {
             // Several rules are broken at once: the width is 0, 300 layers exceed the limit of
             // 256, and all of them are generated. Expecting the canvas error fixes the order,
             // with the canvas checked before the layers.
             d.canvasWidth = 0;
             d.layers.assign(300, validLayer(2, VisualLayerKind::generated));
         }),
         CompositionError::invalidCanvas()},
        {"two generated layers",
         onDocument([](VisualDocument& d) { d.layers.push_back(validLayer(9, VisualLayerKind::generated)); }),
         layerError("A composition can contain only one generated visual")},
        {"an empty document name", onDocument([](VisualDocument& d) { d.name.clear(); }), pass},
        {"a 513-byte document name", onDocument([](VisualDocument& d) { d.name = std::string(513, 'n'); }), settings},
        {"1025 mappings", onDocument([](VisualDocument& d) { d.modulation.assign(1025, validMapping(5)); }), settings},
        {"257 tags", onDocument([](VisualDocument& d) { d.tags.assign(257, "t"); }), settings},
        {"a 257-byte tag", onDocument([](VisualDocument& d) { d.tags = {std::string(257, 't')}; }), settings},
        {"hold bars reversed",
         onDocument([](VisualDocument& d) {
             // The range is reversed, with a minimum of 40 above a maximum of 8. The error is the
             // general settings one and doesn't say which field caused it.
             d.automation.minimumHoldBars = 40;
             d.automation.maximumHoldBars = 8;
         }),
         settings},
        {"negative hold", onDocument([](VisualDocument& d) { d.automation.minimumHoldBars = -1; }), settings},
        {"confidence NaN", onDocument([](VisualDocument& d) { d.automation.dramaticTransitionConfidence = nan; }), settings},
        {"transition 60 s", onDocument([](VisualDocument& d) { d.transition.durationSeconds = 60; }), pass},
        {"transition 60.1 s", onDocument([](VisualDocument& d) { d.transition.durationSeconds = 60.1; }), settings},
        {"a 129-byte style", onDocument([](VisualDocument& d) { d.transition.style = std::string(129, 's'); }), settings},
        {"an empty layer name", onLayer([](VisualLayer& l) { l.name.clear(); }), layerError("")},
        {"a repeated layer id fails at the second",
         onDocument([](VisualDocument& d) {
             // The copy keeps the id of "Layer 3". Renaming it shows which of the two is blamed:
             // the first use of an id is accepted and the later one is reported.
             VisualLayer copy = d.layers[1];
             copy.name = "Second";
             d.layers.push_back(copy);
         }),
         layerError("Second")},
        {"zIndex -100000", onLayer([](VisualLayer& l) { l.zIndex = -100000; }), pass},
        {"zIndex 100000", onLayer([](VisualLayer& l) { l.zIndex = 100000; }), pass},
        {"zIndex 100001", onLayer([](VisualLayer& l) { l.zIndex = 100001; }), layerError("Layer 3")},
        {"crops 0.5 + 0.49",
         onLayer([](VisualLayer& l) {
             // Opposite crops are judged by their sum: 0.5 + 0.49 leaves about 0.01 of the width
             // and is refused, though 0.5 alone is acceptable.
             l.cropLeft = 0.5;
             l.cropRight = 0.49;
         }),
         layerError("Layer 3")},
        {"crops 0.5 + 0.48",
         onLayer([](VisualLayer& l) {
             // The vertical pair adds up to 0.98 and passes. With the rows around it, this puts
             // the cut-off above 0.98 and no higher than 0.99.
             l.cropTop = 0.5;
             l.cropBottom = 0.48;
         }),
         pass},
        {"crop 0.99", onLayer([](VisualLayer& l) { l.cropLeft = 0.99; }), layerError("Layer 3")},
        {"crop -0", onLayer([](VisualLayer& l) { l.cropLeft = -0.0; }), pass},
        {"end equal to start",
         onLayer([](VisualLayer& l) {
             // The end must lie strictly after the start, so a span of zero length is refused. The
             // next row sets just the end and passes.
             l.startOffsetSeconds = 2;
             l.endOffsetSeconds = 2;
         }),
         layerError("Layer 3")},
        {"end after start", onLayer([](VisualLayer& l) { l.endOffsetSeconds = 0.5; }), pass},
        {"start 86400.5", onLayer([](VisualLayer& l) { l.startOffsetSeconds = 86400.5; }), layerError("Layer 3")},
        {"playback rate -16", onLayer([](VisualLayer& l) { l.playbackRate = -16; }), pass},
        {"playback rate infinite", onLayer([](VisualLayer& l) { l.playbackRate = inf; }), layerError("Layer 3")},
        {"parameter 1.01", onLayer([](VisualLayer& l) { l.visualParameters["speed"] = 1.01; }, 0), layerError("Layer 2")},
        {"513 parameters",
         onLayer(
             [](VisualLayer& l) {
                 // The new keys "p0" to "p512" join the baseline's "speed". Each value is 0.5,
                 // which the baseline shows to be acceptable, so the number of entries causes the
                 // refusal.
                 for (int i = 0; i < 513; ++i) l.visualParameters["p" + std::to_string(i)] = 0.5;
             },
             0),
         layerError("Layer 2")},
        {"byteCount 2^31", onLayer([](VisualLayer& l) { l.media->byteCount = 2147483648; }), pass},
        {"byteCount 2^31 + 1", onLayer([](VisualLayer& l) { l.media->byteCount = 2147483649; }), mediaTooLarge},
        {"negative byteCount", onLayer([](VisualLayer& l) { l.media->byteCount = -1; }), mediaTooLarge},
        {"frameCount 0", onLayer([](VisualLayer& l) { l.media->frameCount = 0; }), mediaTooLarge},
        {"media 16385 wide", onLayer([](VisualLayer& l) { l.media->pixelWidth = 16385; }), mediaTooLarge},
        {"media path with ..",
         onLayer([](VisualLayer& l) { l.media->relativePath = "../secret.png"; }),
         CompositionError::invalidMediaPath("../secret.png")},
        {"media path checked before media limits",
         onLayer([](VisualLayer& l) {
             // Both fields are bad, and a negative byte count alone would give the media limit
             // error. Expecting the path error keeps the path check ahead of the limits.
             l.media->relativePath = "/etc/passwd";
             l.media->byteCount = -5;
         }),
         CompositionError::invalidMediaPath("/etc/passwd")},
        {"font size 0",
         onLayer(
             [](VisualLayer& l) {
                 // The layer is still an image, so text content is checked whenever it is present
                 // and not just on text layers. Starting from the default content leaves the font
                 // size as the one fault.
                 l.text = TextLayerContent::defaultContent();
                 l.text->fontSize = 0;
             },
             1),
         layerError("Layer 3")},
        {"stroke width 129",
         onLayer([](VisualLayer& l) {
             l.text = TextLayerContent::defaultContent();
             l.text->stroke = TextStrokeStyle{129, 0, 0, 0, 1};
         }),
         layerError("Layer 3")},
        {"glow intensity 4",
         onLayer([](VisualLayer& l) {
             l.text = TextLayerContent::defaultContent();
             // An intensity of 4 passes, so glow is not held to an upper bound of 1 as visual
             // parameters are. The row also shows that text on an image layer is not itself an
             // error.
             l.text->glow = TextGlowStyle{256, 4, 0, 0, 0, 1};
         }),
         pass},
        {"shadow offset 1025",
         onLayer([](VisualLayer& l) {
             l.text = TextLayerContent::defaultContent();
             l.text->shadow = TextShadowStyle{0, 1025, 0, 0, 0, 0, 1};
         }),
         layerError("Layer 3")},
        {"minimum 1 with maximum 0",
         onDocument([](VisualDocument& d) {
             // Swapped bounds are refused for a mapping, as they are for the hold bars above.
             d.modulation[0].minimum = 1;
             d.modulation[0].maximum = 0;
         }),
         mapping},
        {"attack 60.5", onDocument([](VisualDocument& d) { d.modulation[0].attackSeconds = 60.5; }), mapping},
        {"attack 60", onDocument([](VisualDocument& d) { d.modulation[0].attackSeconds = 60; }), pass},
        {"amount NaN", onDocument([](VisualDocument& d) { d.modulation[0].amount = nan; }), mapping},
        {"scaleX 0.001", onLayer([](VisualLayer& l) { l.transform.scaleX = 0.001; }), pass},
        {"scaleX 0.0009", onLayer([](VisualLayer& l) { l.transform.scaleX = 0.0009; }), layerError("Layer 3")},
        {"rotation -36000", onLayer([](VisualLayer& l) { l.transform.rotationDegrees = -36000; }), pass},
        {"opacity NaN", onLayer([](VisualLayer& l) { l.transform.opacity = nan; }), layerError("Layer 3")},
        {"fiber nebula is known",
         onLayer([](VisualLayer& l) { l.visualSystemID = VisualSystemID("local.tolvik.velorama.visual.fiber-nebula"); }, 0),
         pass},
        {"an unknown world",
         onLayer([](VisualLayer& l) { l.visualSystemID = VisualSystemID("local.tolvik.velorama.visual.nowhere"); }, 0),
         layerError("Layer 2")},
        {"an unknown world on an image layer is not checked",
         onLayer([](VisualLayer& l) { l.visualSystemID = VisualSystemID("local.tolvik.velorama.visual.nowhere"); }),
         pass},
        {"a bank envelope", [](auto& e) { e.format = std::string(bankFormatName); }, CompositionError::unsupportedFormat()},
        {"format in capitals", [](auto& e) { e.format = "Local.velorama.visual"; }, CompositionError::unsupportedFormat()},
        {"minimum reader version 2",
         [](auto& e) {
             // The format version stays at 1 and the minimum reader version alone rises, so that
             // field decides and its value 2 is what the error carries. The rows below agree:
             // version 7 passes with a minimum of 1, and a minimum of -3 passes as well.
             e.minimumReaderVersion = 2;
             e.version = 1;
         },
         CompositionError::unsupportedVersion(2)},
        {"version 7 read by minimum 1", [](auto& e) { e.version = 7; }, pass},
        {"minimum reader version -3", [](auto& e) { e.minimumReaderVersion = -3; }, pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so that one row's edit can't leak into the next.
        auto envelope = validEnvelope();
        c.edit(envelope);
        const auto error = gateError(envelope);
        if (c.expected) {
            // The next line dereferences the error, so this has to be an assertion that leaves the
            // test. Rows after a failure here are not run.
            ASSERT_TRUE(error) << "passed";
            EXPECT_EQ(*error, *c.expected) << error->what();
        } else {
            // The message is evaluated only if the expectation fails, which is when an error
            // exists, so the dereference never meets an empty optional.
            EXPECT_FALSE(error) << error->what();
        }
    }
}

TEST(VisualEnvelopeValidation, MediaRelativePaths)
{
    // The loop appends "abc/" 255 times to reach 1020 bytes, and four more make 1024, the longest
    // path accepted. The last part has no slash because a trailing slash is refused; one extra
    // byte below tips it over the limit.
    std::string longValid;
    while (longValid.size() < 1020) longValid += "abc/";
    longValid += "abcd";
    ASSERT_EQ(longValid.size(), 1024u);
    // Dots are refused when they make up a whole path component, so "..a/b.." passes while "a/.."
    // and "." fail. Empty components fail too, which covers "a//b.png" and "a/".
    const std::pair<std::string, bool> cases[] = {
        {"folder/file.png", true},
        {"a", true},
        {"..a/b..", true},
        {longValid, true},
        {longValid + "e", false},
        {"", false},
        {"/abs.png", false},
        {"~/home.png", false},
        {"a\\b.png", false},
        {"a//b.png", false},
        {"a/", false},
        {"./a.png", false},
        {"../a.png", false},
        {"a/../b.png", false},
        {"a/..", false},
        {".", false},
    };
    for (const auto& [path, valid] : cases) {
        SCOPED_TRACE(path);
        if (valid) {
            EXPECT_NO_THROW(validateMediaRelativePath(path));
        } else {
            // Caught by hand because the error must also carry the rejected path unchanged, which
            // a check of the type alone would miss.
            try {
                validateMediaRelativePath(path);
                ADD_FAILURE() << "accepted";
            } catch (const CompositionError& error) {
                EXPECT_EQ(error, CompositionError::invalidMediaPath(path));
            }
        }
    }
}

TEST(CompositionErrorMessages, EachCaseHasItsText)
{
    // Emptied first so that strings loaded earlier in the process can't change the messages
    // compared below.
    clearStringTable();
    const std::pair<CompositionError, std::string> cases[] = {
        {CompositionError::unsupportedVersion(2), "This visual requires a newer Velorama format (version 2)."},
        {CompositionError::invalidLayer("Fog"), "The layer \u201CFog\u201D is invalid."},
        {CompositionError::invalidLayer(""), "The layer \u201C\u201D is invalid."},
        {CompositionError::invalidMediaPath("../x"), "The visual contains an unsafe media path: ../x."},
        {CompositionError::resourceLimitExceeded("too many layers"),
         "The visual exceeds the import safety limit: too many layers."},
        {CompositionError::packageMissing("media"), "The visual package is missing media."},
        {CompositionError::unsupportedFormat(), "This is not a Velorama visual."},
        {CompositionError::invalidCanvas(), "The visual has an invalid canvas size."},
        {CompositionError::archiveFailure(), "The visual archive could not be read or written."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_EQ(std::string(error.what()), text);
    }
    // Equality needs both the same case and the same payload: "a" as a layer differs from "a" as a
    // media path.
    EXPECT_EQ(CompositionError::invalidLayer("a"), CompositionError::invalidLayer("a"));
    EXPECT_FALSE(CompositionError::invalidLayer("a") == CompositionError::invalidLayer("b"));
    EXPECT_FALSE(CompositionError::invalidLayer("a") == CompositionError::invalidMediaPath("a"));
    EXPECT_FALSE(CompositionError::unsupportedVersion(2) == CompositionError::unsupportedVersion(3));
    EXPECT_EQ(CompositionError::invalidCanvas(), CompositionError::invalidCanvas());
}

TEST(FormatEnvelopeCoding, RoundTripsAndRequiresItsMembers)
{
    const auto envelope = validEnvelope();
    JsonWriter writer;
    writeJson(writer, envelope);
    // The ordered parse keeps the members as the writer emitted them, so the comparison below
    // checks the written order as well as the names.
    const OrderedJson ordered = OrderedJson::parse(writer.text());
    std::vector<std::string> keys;
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "minimumReaderVersion", "payload"}));

    const Json json = Json::parse(writer.text());
    FormatEnvelope<VisualDocument> decoded;
    from_json(json, decoded);
    EXPECT_EQ(decoded.format, "local.velorama.visual");
    EXPECT_EQ(decoded.version, 1);
    EXPECT_EQ(decoded.minimumReaderVersion, 1);
    EXPECT_EQ(decoded.payload, envelope.payload);
    for (const char* key : {"format", "version", "minimumReaderVersion", "payload"}) {
        SCOPED_TRACE(key);
        // Each round removes one member from a fresh copy. The missing one must raise an error,
        // neither taking a default nor keeping the value that decoded already holds.
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(from_json(missing, decoded), DecodingError);
    }

    // Banks follow the same rule as visuals: version 3 is readable because the minimum reader
    // version is 1.
    FormatEnvelope<VisualBank> bank{std::string(bankFormatName), 3, 1, {}};
    EXPECT_TRUE(isReadableBankEnvelope(bank));
    bank.minimumReaderVersion = 2;
    EXPECT_FALSE(isReadableBankEnvelope(bank));
    // Restored to 1 so that the wrong format name is the only reason left for the refusal.
    bank.minimumReaderVersion = 1;
    bank.format = std::string(visualFormatName);
    EXPECT_FALSE(isReadableBankEnvelope(bank));
}

} // namespace
} // namespace velorama
