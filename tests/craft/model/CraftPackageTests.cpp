/*
 * Checks the data around a Craft document: the package envelope and its version check, the
 * manifest derived from the media list, the error messages, and the snapshot filled from live
 * frame input. Coding tests encode a value, decode it and compare, then edit the parsed JSON to
 * show that a missing key or wrong type is rejected. The snapshot test passes one frame input
 * through updateLive and follows each value to its field, with the choreography supplying the
 * levels for the current state.
 */
#include "CraftTestSupport.h"
#include "support/CraftSampleDocuments.h"

#include "craft/model/CraftAuditionSnapshot.h"
#include "craft/model/CraftPackageEnvelope.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using crafttest::decode;
using crafttest::encode;

TEST(CraftPackage, EnvelopeCodingAndReaderCheck)
{
    const CraftPackageEnvelope envelope = CraftPackageEnvelope::wrapping(craftsample::filledDocument(
        {.nodes = 3, .connections = 1, .media = 1, .tracks = 1, .clips = 1, .animationTracks = 1, .keyframes = 2,
         .paths = 1, .pathPoints = 2, .macros = 1, .mappings = 2}));
    const std::string text = encode(envelope);
    // A reverse search limited to position 0 is a prefix test. It pins the key order, with the
    // format and version fields ahead of the document.
    EXPECT_EQ(text.rfind(R"({"format":"local.tolvik.velorama.craft","version":3,"minimumReaderVersion":3,"document":{)", 0), 0u);
    EXPECT_EQ(decode<CraftPackageEnvelope>(text), envelope);
    EXPECT_FALSE(envelope.readProblem());

    Json j = Json::parse(text);
    j.erase("minimumReaderVersion");
    EXPECT_THROW(decode<CraftPackageEnvelope>(j.dump()), DecodingError);
    // Parses the text afresh, so the failure comes from the string in place of a number and not
    // from the key erased above.
    j = Json::parse(text);
    j["version"] = "3";
    EXPECT_THROW(decode<CraftPackageEnvelope>(j.dump()), DecodingError);

    struct Case {
        std::string format;
        int64_t version, minimum;
        std::optional<CraftError> problem;
    };
    // The error carries the number that blocks reading: 4 for a newer version, even when the
    // minimum is 3, and 5 when only the minimum is too high. Version 2 is refused as well, so
    // older is not accepted. The format is judged before the numbers, which is why the old format
    // reports a legacy package even at version 9.
    const Case cases[] = {
        {"local.tolvik.velorama.craft", 3, 3, std::nullopt},
        {"local.tolvik.velorama.craft", 4, 3, CraftError::unsupportedVersion(4)},
        {"local.tolvik.velorama.craft", 3, 5, CraftError::unsupportedVersion(5)},
        {"local.tolvik.velorama.craft", 2, 1, CraftError::unsupportedVersion(2)},
        {"local.velorama.visual", 3, 3, CraftError::legacyPackage()},
        {"local.velorama.visual", 9, 9, CraftError::legacyPackage()},
    };
    for (const auto& c : cases) EXPECT_EQ(craftPackage::readProblem(c.format, c.version, c.minimum), c.problem);

    CraftPackageEnvelope moved = envelope;
    // A small shift of one node must make the envelopes differ. This shows that the equality used
    // after decoding reaches into the document.
    moved.document.nodes[0].x += 0.1;
    EXPECT_NE(moved, envelope);
}

TEST(CraftPackage, Manifest)
{
    CraftDocument empty = CraftDocument::make();
    const CraftPackageManifest none = CraftPackageManifest::describing(empty);
    EXPECT_EQ(none.mediaCount, 0);
    EXPECT_EQ(none.totalMediaBytes, 0);
    EXPECT_EQ(none.documentID, empty.id);
    const std::string text = encode(none);
    EXPECT_NE(text.find("\"documentID\":\"" + empty.id.toString() + "\""), std::string::npos);
    EXPECT_EQ(decode<CraftPackageManifest>(text), none);
    Json j = Json::parse(text);
    // A missing total is an error and is not read as zero.
    j.erase("totalMediaBytes");
    EXPECT_THROW(decode<CraftPackageManifest>(j.dump()), DecodingError);

    CraftDocument big = craftsample::filledDocument({.nodes = 1, .connections = 0, .media = 3, .tracks = 1,
                                                     .clips = 0, .animationTracks = 0, .keyframes = 0, .paths = 0,
                                                     .pathPoints = 0, .macros = 0, .mappings = 0});
    EXPECT_EQ(CraftPackageManifest::describing(big).totalMediaBytes, 1000 + 1001 + 1002);
    // Adding 1001 and 1002 to the largest 64-bit value would overflow, so the sum must stop at
    // that maximum. The media count is unaffected.
    big.media[0].byteCount = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(CraftPackageManifest::describing(big).totalMediaBytes, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(CraftPackageManifest::describing(big).mediaCount, 3);
}

TEST(CraftError, MessagesAndEquality)
{
    // The expected messages are the English texts, so the table is emptied first and no entries
    // set earlier can replace them.
    clearStringTable();
    // The number 12345 appears without digit grouping. The path holding %@ and %lld must come out
    // verbatim, so inserted text is not read as a format again. An empty detail leaves the message
    // ending in a space.
    const std::pair<CraftError, std::string> cases[] = {
        {CraftError::unsupportedVersion(4), "This Craft visual requires format version 4."},
        {CraftError::unsupportedVersion(12345), "This Craft visual requires format version 12345."},
        {CraftError::invalidGraph("node identifiers must be unique"),
         "The recipe is invalid: node identifiers must be unique"},
        {CraftError::resourceLimit("too many media assets"),
         "The visual exceeds its safe resource budget: too many media assets"},
        {CraftError::missingMedia(""), "The visual is missing media: "},
        {CraftError::invalidMediaPath("../x %@ %lld"), "The package contains an unsafe media path: ../x %@ %lld"},
        {CraftError::legacyPackage(), "This visual uses the retired pre-Craft format and cannot be opened."},
        {CraftError::archiveFailure(), "The Craft package could not be read or written."},
        {CraftError::rendererUnavailable(), "The Craft GPU renderer is unavailable on this computer."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.errorDescription(), message);
        EXPECT_STREQ(error.what(), message.c_str());
    }
    // Equality covers both the kind and its detail: the same kind with another text or version
    // differs, and so do two kinds that carry the same text.
    EXPECT_NE(CraftError::resourceLimit("a"), CraftError::resourceLimit("b"));
    EXPECT_EQ(CraftError::legacyPackage(), CraftError::legacyPackage());
    EXPECT_NE(CraftError::archiveFailure(), CraftError::rendererUnavailable());
    EXPECT_NE(CraftError::unsupportedVersion(4), CraftError::unsupportedVersion(5));
    EXPECT_NE(CraftError::invalidGraph("a"), CraftError::missingMedia("a"));
}

TEST(CraftAuditionSnapshot, DefaultAndLiveFill)
{
    // An untouched snapshot has state levels of 1, exposure 0.55 and silent signals.
    const CraftAuditionSnapshot neutral;
    EXPECT_EQ(neutral.stateIntensity, 1);
    EXPECT_EQ(neutral.stateMotion, 1);
    EXPECT_EQ(neutral.stateDetail, 1);
    EXPECT_EQ(neutral.stateExposure, 0.55f);
    EXPECT_EQ(neutral.bass, 0);
    EXPECT_TRUE(neutral.midiValues.empty() && neutral.oscValues.empty());

    VisualFrameInput input;
    // Each drive packs four values, and the checks below pin which one feeds which field: bass is
    // the first band value and energy the fourth. The peak field takes the second structure value,
    // 1.25, which passes through above 1, while audio.peak goes to peakLevel.
    input.musicalDynamics.bandDrive = {0.1f, 0.2f, 0.3f, 0.4f};
    input.musicalDynamics.rhythmDrive = {0.9f, 0.2f, 0.7f, 0.6f};
    input.musicalDynamics.arcDrive = {0.11f, 0.12f, 0.13f, 0.14f};
    input.musicalDynamics.structureDrive = {0.5f, 1.25f, 0.3f, 0.2f};
    input.audio.sub = 0.21f;
    input.audio.peak = 0.8f;
    input.audio.spectralFlux = 0.33f;
    // The phases and control values are doubles stored as floats. Quarters, halves and eighths are
    // exact in both, so strict equality works.
    input.clock.beatPhase = 0.25;
    input.clock.barPhase = 0.75;
    input.midiControlValues = {{"2:7", 0.5}};
    input.oscControlValues = {{"/craft/value", 0.125}};
    input.performanceArc = PerformanceArcState::lift;

    const CraftChoreography choreography = CraftChoreography::makeDefault();
    CraftAuditionSnapshot live;
    live.updateLive(input, choreography);
    EXPECT_EQ(live.bass, 0.1f);
    EXPECT_EQ(live.energy, 0.4f);
    EXPECT_EQ(live.kick, 0.9f);
    EXPECT_EQ(live.onset, 0.7f);
    EXPECT_EQ(live.beat, 0.6f);
    EXPECT_EQ(live.build, 0.11f);
    EXPECT_EQ(live.release, 0.14f);
    EXPECT_EQ(live.peak, 1.25f);
    EXPECT_EQ(live.sub, 0.21f);
    EXPECT_EQ(live.peakLevel, 0.8f);
    EXPECT_EQ(live.spectralFlux, 0.33f);
    EXPECT_EQ(live.beatPhase, 0.25f);
    EXPECT_EQ(live.barPhase, 0.75f);
    EXPECT_EQ(live.midiValues.at("2:7"), 0.5f);
    EXPECT_EQ(live.oscValues.at("/craft/value"), 0.125f);
    // The lift arc selects the groove state, so the levels must equal that state's override after
    // conversion to float.
    const auto groove = CraftStateOverride::defaultFor(CraftPerformanceState::groove);
    EXPECT_EQ(live.stateIntensity, float(groove.intensity));
    EXPECT_EQ(live.stateExposure, float(groove.exposure));

    // Without an override for the state the levels stay as they were.
    CraftChoreography noGroove = choreography;
    std::erase_if(noGroove.states, [](const auto& o) { return o.id == CraftPerformanceState::groove; });
    CraftAuditionSnapshot kept;
    kept.stateMotion = 0.3f;
    kept.updateLive(input, noGroove);
    EXPECT_EQ(kept.stateMotion, 0.3f);
    EXPECT_EQ(kept.stateExposure, 0.55f);

    // Calm selects silence, whose override is still in the list, so the snapshot that kept its
    // exposure a moment ago now takes a new one.
    input.performanceArc = PerformanceArcState::calm;
    kept.updateLive(input, noGroove);
    EXPECT_EQ(kept.stateExposure, float(CraftStateOverride::defaultFor(CraftPerformanceState::silence).exposure));

    CraftAuditionSnapshot other = live;
    EXPECT_EQ(other, live);
    // Changing one control value must break equality, so the comparison includes the map contents.
    other.oscValues["/craft/value"] = 0.25f;
    EXPECT_NE(other, live);
    EXPECT_EQ(craftStateForArc(PerformanceArcState::preDrop), CraftPerformanceState::preDrop);
}

} // namespace
} // namespace velorama
