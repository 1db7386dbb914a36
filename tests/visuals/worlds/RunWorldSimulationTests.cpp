// The debris and powder kernels on llvmpipe, read back through a copy into a
// shared buffer: records filled from scratch, kicks throwing them, and the
// hand-over copying another renderer's records instead of sharing its buffer.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/SummitfallBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

// One particle as the kernels store it, read here on the CPU. These tests take position[3] as the
// life left (above zero is alive), velocity[1] as the upward speed and info[1] as the mark that
// tells thrown records from resting ones.
struct Record {
    float position[4];
    float velocity[4];
    float info[4];
};
// The read-back lays raw buffer bytes over this struct, so its size must equal the kernels'
// stride: 12 floats of 4 bytes make 48. A new member or padding would shift every record after the
// first.
static_assert(sizeof(Record) == 48);

// Gives each test a device, a queue and a small target. Tests build their own renderers, advance
// them with `frame`, which waits for the GPU, and then inspect the particles through `records`.
class RunWorldSimulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("simulation");
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "scene"));
        input.sceneMotion = 0.5f;
    }

    // Runs one step and waits for it, so a following `records` sees finished results. The time
    // passed is fixed at 0.0 and only `delta` varies. A failed ASSERT leaves this helper alone;
    // the calling test carries on.
    void frame(GeneratedVisualBackend& world, const VisualFrameInput& in, double delta)
    {
        auto buffer = queue->makeCommandBuffer("frame");
        world.encode(in, target, *buffer, 0.0, delta);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
    }

    // Copies the whole buffer into a shared one the CPU can read, then into structs. The length
    // must be a multiple of 48 bytes, because the vector is sized by division while memcpy takes
    // the full length.
    std::vector<Record> records(const std::shared_ptr<gpu::Buffer>& source)
    {
        auto copy = device->makeBuffer(source->length(), gpu::StorageMode::shared, nullptr, "read-back");
        auto buffer = queue->makeCommandBuffer("read-back");
        auto blit = buffer->makeBlitCommandEncoder("read-back");
        blit.copyBufferToBuffer(source, 0, copy, 0, source->length());
        blit.endEncoding();
        buffer->commit();
        // EXPECT rather than ASSERT: ASSERT returns without a value, which does not compile in a
        // function that returns a vector.
        EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        std::vector<Record> out(source->length() / sizeof(Record));
        std::memcpy(out.data(), copy->contents(), source->length());
        return out;
    }

    // Takes the input by value, so the fixture's own input never carries the event and a kick
    // lasts just the one frame it is passed to.
    static VisualFrameInput withKick(VisualFrameInput in, uint64_t sequence)
    {
        AudioRhythmEvent event;
        event.sequence = sequence;
        event.kind = AudioRhythmEventKind::lowFrequencyImpact;
        event.captureHostTime = 0.0;   // unknown time: always fresh
        event.strength = 1.0f;
        event.lowFrequencyEvidence = 0.9f;
        in.audio.rhythmEvent = event;
        in.audio.activity = AudioActivityState::active;
        return in;
    }

    ManualClock clock{300.0};
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;
    VisualFrameInput input;
};

// Comparisons with NaN are false, so a broken record would merely drop out of the counts below;
// checking all twelve floats first makes it fail by itself.
bool finite(const Record& r)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(r.position[i]) || !std::isfinite(r.velocity[i]) || !std::isfinite(r.info[i])) return false;
    return true;
}

} // namespace

TEST_F(RunWorldSimulation, LunarDebrisIsFilledFromScratchThenThrownByAKick)
{
    RocheRunBackend world(*device, VisualQualityTier::economy, std::nullopt, clock);
    world.reset(visualWorldSeed(world.systemID()));
    frame(world, input, 1.0 / 60.0);
    const auto filled = records(world.debris());
    ASSERT_EQ(filled.size(), 2048u);
    int settledDust = 0;
    for (size_t i = 0; i < filled.size(); ++i) {
        const Record& r = filled[i];
        ASSERT_TRUE(finite(r)) << "record " << i;
        if (i % 32 == 0) continue;   // rocks wait for a kick
        EXPECT_GT(r.position[3], 0.0f) << "dust starts alive";
        // The CPU's height with no ridge and no bass serves as the ground; the band below allows
        // 0.01 under it for rounding and 3 above.
        const float ground = RocheRunBackend::terrainHeight({r.position[0], r.position[2]}, 0, 0, world.impacts(), 0);
        if (r.position[1] >= ground - 0.01f && r.position[1] < ground + 3.0f) ++settledDust;
        EXPECT_GT(r.position[2], world.cameraPosition().z - 10.0f) << "dust lies around and ahead of the camera";
    }
    // Every 32nd record is a rock, 64 of 2048, which leaves 1984 dust records; at most 183 of them
    // may start outside the band.
    EXPECT_GT(settledDust, 1800) << "dust starts low over the drawn ground";

    // Let the camera settle (its first frames rise from height 26), then kick.
    for (int i = 0; i < 130; ++i) frame(world, input, 1.0 / 60.0);
    frame(world, withKick(input, 7), 1.0 / 60.0);
    // The pulse starts on the frame that carries the event, with no time elapsed yet; the next
    // frame is the first to age it.
    ASSERT_EQ(world.pulseAge(), 0.0f);
    frame(world, input, 1.0 / 60.0);
    const auto thrown = records(world.debris());
    int launched = 0, rocksInFlight = 0;
    for (size_t i = 0; i < thrown.size(); ++i) {
        const Record& r = thrown[i];
        ASSERT_TRUE(finite(r));
        // The kick's origin is a point on the ground plane, so its y holds the world's z.
        const float dx = r.position[0] - world.kickOrigin().x, dz = r.position[2] - world.kickOrigin().y;
        const bool nearOrigin = std::sqrt(dx * dx + dz * dz) < world.pulseRadius() + 6.0f;
        // Rocks are not filtered out here, so one that meets all three conditions counts in both
        // totals.
        if (r.info[1] > 1.5f && nearOrigin && r.velocity[1] > 2.0f) ++launched;
        if (i % 32 == 0 && r.position[3] > 0.0f && r.velocity[1] > 2.0f) ++rocksInFlight;
    }
    EXPECT_GT(launched, 200) << "a full kick throws a good share of the dust up from its crater";
    EXPECT_GT(rocksInFlight, 10) << "and some rocks";
}

TEST_F(RunWorldSimulation, AlpinePowderIsFilledFromScratchThenThrownByAKick)
{
    SummitfallBackend world(*device, VisualQualityTier::economy, std::nullopt, clock);
    world.reset(visualWorldSeed(world.systemID()));
    frame(world, input, 1.0 / 60.0);
    const auto filled = records(world.powder());
    ASSERT_EQ(filled.size(), 1024u);
    for (const Record& r : filled) {
        ASSERT_TRUE(finite(r));
        EXPECT_GT(r.position[3], 0.0f);
        EXPECT_EQ(r.info[1], 0.0f) << "everything starts as spindrift";
    }
    // Unlike the debris test, no settling frames are run first: the kick arrives on the second
    // frame.
    frame(world, withKick(input, 3), 1.0 / 60.0);
    frame(world, input, 1.0 / 60.0);
    int thrown = 0;
    for (const Record& r : records(world.powder())) {
        ASSERT_TRUE(finite(r));
        // Powder starts with info[1] at exactly 0, so anything above 0.5 was thrown since. Only
        // records within 30 units of the camera's distance along the run count.
        if (r.info[1] > 0.5f && std::fabs(r.position[2] - world.distance()) < 30.0f) ++thrown;
    }
    EXPECT_GT(thrown, 100) << "a kick throws powder up just ahead of the camera";
}

TEST_F(RunWorldSimulation, HandOverCopiesTheRecordsIntoTheNewRenderersOwnBuffer)
{
    RocheRunBackend old(*device, VisualQualityTier::economy, std::nullopt, clock);
    old.reset(visualWorldSeed(old.systemID()));
    for (int i = 0; i < 4; ++i) frame(old, input, 1.0 / 60.0);
    const auto snapshot = old.motionSnapshot();
    ASSERT_TRUE(snapshot->rocheDebris.has_value());

    RocheRunBackend next(*device, VisualQualityTier::economy, std::nullopt, clock);
    next.reset(visualWorldSeed(next.systemID()));
    next.restore(*snapshot);
    EXPECT_TRUE(next.initialized());
    // Checked before any frame of the new renderer: it must own a separate buffer as soon as it is
    // restored, even though the records arrive later.
    EXPECT_NE(next.debris(), old.debris()) << "the cached old renderer keeps simulating its own buffer";

    // The next frame copies the records (a frame that advances nothing keeps them as they came).
    frame(next, input, 0.0);
    const auto copied = records(next.debris());
    // A byte comparison is stricter than comparing floats: even 0.0 against -0.0 would fail. It
    // works because the old renderer has not stepped since the snapshot.
    EXPECT_EQ(std::memcmp(copied.data(), records(old.debris()).data(), copied.size() * sizeof(Record)), 0);
    EXPECT_EQ(next.lastUniforms()[0].w, 0.0f) << "restored records are not filled from scratch";
    // The old renderer moves on without touching the new one's records.
    frame(old, input, 1.0 / 60.0);
    EXPECT_NE(std::memcmp(records(old.debris()).data(), copied.data(), copied.size() * sizeof(Record)), 0);
    // Reads the new buffer again after the old renderer's step; had the two shared storage, this
    // would differ from the earlier copy.
    EXPECT_EQ(std::memcmp(records(next.debris()).data(), copied.data(), copied.size() * sizeof(Record)), 0);

    // The same for the powder.
    SummitfallBackend summit(*device, VisualQualityTier::economy, std::nullopt, clock);
    summit.reset(1);
    for (int i = 0; i < 3; ++i) frame(summit, input, 1.0 / 60.0);
    SummitfallBackend summitNext(*device, VisualQualityTier::economy, std::nullopt, clock);
    summitNext.reset(1);
    summitNext.restore(*summit.motionSnapshot());
    // The zero delta again carries out the copy without moving anything, so both buffers can be
    // compared byte for byte.
    frame(summitNext, input, 0.0);
    EXPECT_NE(summitNext.powder(), summit.powder());
    const auto powder = records(summit.powder());
    const auto powderCopy = records(summitNext.powder());
    EXPECT_EQ(std::memcmp(powderCopy.data(), powder.data(), powder.size() * sizeof(Record)), 0);
}
