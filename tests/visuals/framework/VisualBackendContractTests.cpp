/*
 * Checks three contracts that backends rest on: the answers a StepRecordingBackend gives for
 * optional features, the text and kind of each GeneratedVisualBackendError, and the hash that
 * turns an identifier into a seed. The error tests share a string table that outlives a single
 * test, so they clear it before expecting English text and again after loading a translation. The
 * seed tests keep no state and compare with fixed numbers.
 */
#include "StepRecordingBackend.h"

#include "platform/Localization.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/TempDir.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

TEST(VisualBackendContract, OptionalRequirementsDefaultToNothing)
{
    ManualClock clock;
    gpu::RecordingDevice device;
    velorama::testing::StepRecordingBackend world(device, clock);
    EXPECT_EQ(world.motionSnapshot(), nullptr);
    EXPECT_EQ(world.journeyState(), std::nullopt);
    EXPECT_EQ(world.exportedTemporalGeometry().has_value(), false);
    EXPECT_EQ(world.sceneDepthTexture(), nullptr);
    EXPECT_FALSE(world.requiresPresentationYFlip());
    for (auto cue : allPerformanceArcStates) world.trigger(cue);   // ignored
    EXPECT_EQ(world.systemID(), VisualSystemID::geometry());
    EXPECT_EQ(world.quality(), VisualQualityTier::standard);
    EXPECT_EQ(&world.clock(), &clock);
    // The performance cues sent above must leave no recorded step behind.
    EXPECT_TRUE(world.steps.empty());
}

TEST(VisualBackendContract, ErrorsCarryTheirPayloadInTheirMessage)
{
    // A translation left over from another test would change the English messages expected below.
    clearStringTable();
    struct Case {
        GeneratedVisualBackendError error;
        GeneratedVisualBackendError::Kind kind;
        const char* message;
    };
    using E = GeneratedVisualBackendError;
    const Case cases[] = {
        {E::missingShader("vrama_audio_lanes_fragment"), E::Kind::missingShader,
         "The GPU visual shader “vrama_audio_lanes_fragment” is unavailable."},
        {E::resourceAllocation("SpriteKit depth and stencil surface"), E::Kind::resourceAllocation,
         "The GPU could not allocate SpriteKit depth and stencil surface."},
        {E::encoderCreation("retained simulation frame"), E::Kind::encoderCreation,
         "The GPU could not encode retained simulation frame."},
        // A payload is text, never a format.
        {E::missingShader("%s%n {}"), E::Kind::missingShader, "The GPU visual shader “%s%n {}” is unavailable."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

TEST(VisualBackendContract, MessagesFollowTheStringTable)
{
    velorama::testing::TempDir dir;
    const auto table = dir.path() / "fr.json";
    // The key is the fixed prefix with its trailing space. The payload "x" and the closing full
    // stop are not part of it, yet both must appear in the message.
    velorama::testing::writeFile(table, R"({"The GPU could not encode ": "Le GPU n’a pas pu encoder "})");
    loadStringTable(table);
    EXPECT_STREQ(GeneratedVisualBackendError::encoderCreation("x").what(), "Le GPU n’a pas pu encoder x.");
    clearStringTable();
}

TEST(VisualWorldSeed, IsTheFnv1aHashFromItsOwnBasis)
{
    struct Case {
        std::string_view identifier;
        uint64_t seed;
        float floatSeed;
    };
    const Case cases[] = {
        {"", 0x14650fb0739d0383ull, 0.6133348345756531f},
        {"local.tolvik.velorama.visual.abyssal-crown", 0x0087c0179053f3dbull, 0.3279396891593933f},
        {"local.tolvik.velorama.visual.geometry", 0x1ce964abb312e84cull, 0.07385706901550293f},
        {"ü", 0x99851d00c486d1b4ull, 0.5266373157501221f},   // UTF-8 bytes, not code points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(visualWorldSeed(c.identifier), c.seed);
        // The float seed is the low 24 bits over 2^24: for geometry 0x12e84c is 1239116, and
        // 1239116 / 16777216 gives 0.07385707. Such a fraction fits a float exactly, so no
        // tolerance is needed.
        EXPECT_EQ(visualWorldFloatSeed(c.seed), c.floatSeed);
    }
    // The overload for identifiers must agree with hashing the raw string in the table.
    EXPECT_EQ(visualWorldSeed(VisualSystemID::abyssalCrown()), 0x0087c0179053f3dbull);
    static_assert(visualWorldSeed(std::string_view("")) == visualWorldSeedBasis);
}

} // namespace
