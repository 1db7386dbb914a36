// The hybrid media of the procedural worlds: sizes by style and tier, and the
// passes a frame encodes (recording device), read from the command buffer
// itself where the bytes and bindings matter.

#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace velorama;
using Medium = ProceduralHybridSimulation::Medium;

namespace {

// One encoded pass boiled down to what the tests compare. The maps are keyed by binding index, so
// when a pass binds the same index twice the later binding wins. The texture and buffer pointers
// are borrowed from the recorded commands: compare them with live objects, and do not keep them
// past the simulation or snapshot that owns the resource.
struct Recorded {
    std::string label;
    gpu::PassKind kind;
    // Empty unless the pass set a uniform block of exactly this struct's size, so tests must know
    // the pass carries one before dereferencing it.
    std::optional<HighFidelityUniforms> uniforms;
    std::map<uint32_t, const gpu::Texture*> textures;
    std::map<uint32_t, const gpu::Texture*> images;
    std::map<uint32_t, const gpu::Buffer*> buffers;
    std::map<uint32_t, uint32_t> bytes;          // index → size
    std::map<uint32_t, uint32_t> storageBytes;   // index → size
    std::vector<uint32_t> sizes;                 // a 16-byte block of four integers
    int dispatches = 0;
    int fills = 0, copies = 0;
};

// The passes of a recorded frame, read before it is committed.
std::vector<Recorded> recordedPasses(const gpu::CommandBuffer& buffer)
{
    std::vector<Recorded> out;
    for (const auto& pass : buffer.passes()) {
        // The label and kind fill the first two members in declaration order; the maps start empty
        // and the counters at 0. Moving those members in Recorded would break this.
        Recorded r{pass.label, pass.kind};
        for (const auto& command : pass.commands) {
            if (const auto* b = std::get_if<gpu::command::SetBytes>(&command)) {
                // A SetBytes command holds just an offset and a size. The payload lies in an arena
                // shared by the whole command buffer, which is why the buffer is needed here as
                // well as the pass.
                const auto* data = buffer.bytesArena().data() + b->arenaOffset;
                // Storage and uniform bytes are kept apart because the same index can be either:
                // the signature sources sit at index 2 as storage in the fabric pass, but as
                // uniform bytes in the volume pass.
                if (b->storage) {
                    r.storageBytes[b->index] = b->size;
                } else {
                    r.bytes[b->index] = b->size;
                    // The block is recognised by size alone. If another uniform block grew to this
                    // size it would be read as HighFidelityUniforms too.
                    if (b->size == sizeof(HighFidelityUniforms)) {
                        HighFidelityUniforms u;
                        // Copying avoids reading the struct through a byte pointer into the arena,
                        // which promises neither its type nor its alignment.
                        std::memcpy(&u, data, sizeof u);
                        r.uniforms = u;
                    } else if (b->size == 16) {
                        r.sizes.resize(4);
                        std::memcpy(r.sizes.data(), data, 16);
                    }
                }
            } else if (const auto* t = std::get_if<gpu::command::SetTexture>(&command)) {
                r.textures[t->index] = t->texture;
            } else if (const auto* i = std::get_if<gpu::command::SetImage>(&command)) {
                r.images[i->index] = i->texture;
            } else if (const auto* s = std::get_if<gpu::command::SetStorageBuffer>(&command)) {
                r.buffers[s->index] = s->buffer;
            } else if (std::holds_alternative<gpu::command::Dispatch>(command)) {
                ++r.dispatches;
            } else if (std::holds_alternative<gpu::command::FillBuffer>(command)) {
                ++r.fills;
            } else if (std::holds_alternative<gpu::command::CopyTextureToTexture>(command)) {
                ++r.copies;
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Blit passes show as "<blit>" whatever label they carry; other kinds keep theirs, even an empty
// one. This is how the expected lists can tell a blit from the unlabelled volume restore pass,
// which appears as "".
std::vector<std::string> labels(const std::vector<Recorded>& passes)
{
    std::vector<std::string> out;
    for (const auto& p : passes) out.push_back(p.kind == gpu::PassKind::blit ? "<blit>" : p.label);
    return out;
}

int count(const std::vector<Recorded>& passes, const std::string& label)
{
    int n = 0;
    for (const auto& l : labels(passes)) n += l == label;
    return n;
}

// Scene motion scales the time step inside encode. The tests rely on a multiplier of 1 at 0.25, 2
// at the default 0.5 and 3 at 1, so changing the default shifts the substep counts they expect.
VisualFrameInput input(float sceneMotion = 0.5f)
{
    VisualFrameInput in;
    in.sceneMotion = sceneMotion;
    return in;
}

// A device with the state that successive frames share. Tests may edit state and journey between
// frames. The device must stay declared before the queue, because members are initialised in that
// order and the queue is made from the device.
struct Harness {
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue();
    ProceduralMotionState state;
    HighFidelityJourneyState journey;

    // Encodes one frame into a fresh command buffer, reads its passes, then commits and waits. The
    // hybrid keeps its indices and first-use flags from call to call, so the order of calls in a
    // test matters. It should be built on this harness's device, with the same style as the one
    // passed here.
    std::vector<Recorded> frame(ProceduralHybridSimulation& hybrid, int style, float dt, float sceneMotion = 0.5f)
    {
        auto buffer = queue->makeCommandBuffer();
        hybrid.encode(state, input(sceneMotion), style, journey, *buffer, dt);
        auto passes = recordedPasses(*buffer);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(5));
        return passes;
    }
};

// Builds a simulation per row and checks it before any frame is encoded. A medium that is not in
// use still has its resources, at size 1, so callers get a surface, cells and a density texture
// for every row.
TEST(ProceduralHybridSimulation, MediaAndSizesFollowStyleAndTier)
{
    gpu::RecordingDevice device;
    struct Case {
        int style;
        VisualQualityTier tier;
        Medium medium;
        int width, height;
        std::array<uint32_t, 3> volume;
        bool gradient;
        // Depends on the tier and not on the medium: 2 for economy, 3 for standard, 4 for high and
        // 5 for ultra, even where there is no cloth.
        int iterations;
    };
    const Case cases[] = {
        {9, VisualQualityTier::economy, Medium::thermal, 72, 42, {1, 1, 1}, false, 2},
        {9, VisualQualityTier::ultra, Medium::thermal, 160, 90, {1, 1, 1}, false, 5},
        {11, VisualQualityTier::standard, Medium::fabric, 46, 26, {1, 1, 1}, false, 3},
        {1, VisualQualityTier::ultra, Medium::fabric, 70, 40, {1, 1, 1}, false, 5},
        {14, VisualQualityTier::ultra, Medium::volume, 1, 1, {96, 54, 42}, true, 5},
        {14, VisualQualityTier::economy, Medium::volume, 1, 1, {48, 27, 24}, true, 2},
        {3, VisualQualityTier::economy, Medium::volume, 1, 1, {32, 18, 16}, true, 2},
        {4, VisualQualityTier::high, Medium::volume, 1, 1, {48, 28, 24}, false, 4},
        {0, VisualQualityTier::ultra, Medium::none, 1, 1, {1, 1, 1}, false, 5},
        {25, VisualQualityTier::economy, Medium::none, 1, 1, {1, 1, 1}, false, 2},
        {-1, VisualQualityTier::economy, Medium::none, 1, 1, {1, 1, 1}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const ProceduralHybridSimulation hybrid(device, c.style, c.tier);
        EXPECT_EQ(hybrid.medium(), c.medium);
        EXPECT_EQ(hybrid.width(), c.width);
        EXPECT_EQ(hybrid.height(), c.height);
        EXPECT_EQ(hybrid.volumeSize(), c.volume);
        EXPECT_EQ(hybrid.clothIterations(), c.iterations);
        EXPECT_EQ(hybrid.surface()->width(), uint32_t(c.width));
        EXPECT_EQ(hybrid.surface()->height(), uint32_t(c.height));
        EXPECT_EQ(hybrid.currentDensity()->depth(), c.volume[2]);
        // A cell takes 48 bytes: 72 × 42 cells make 145152 bytes, and a style without a grid still
        // has one cell of 48.
        EXPECT_EQ(hybrid.currentCells()->length(), size_t(c.width * c.height * 48));
        // Without gradients, densityGradient() hands out the fallback texture itself rather than
        // null, so comparing the two pointers tells whether the style has its own. Style 4 has a
        // volume but no gradient.
        EXPECT_EQ(hybrid.densityGradient() != hybrid.densityFallback(), c.gradient);
        EXPECT_EQ(hybrid.densityFallback()->width(), 1u);
        EXPECT_EQ(hybrid.surface()->pixelFormat(), gpu::PixelFormat::rgba16Float);
        const auto snapshot = hybrid.snapshot();
        // Cell history travels in the buffer for thermal and fabric alone; for the other media it
        // must be null.
        EXPECT_EQ(snapshot.buffer != nullptr, c.medium == Medium::thermal || c.medium == Medium::fabric);
        EXPECT_FALSE(snapshot.initialized);
    }
}

// Steps simulations frame by frame and compares pass labels, counts and indices. The blocks are
// independent, each with its own harness, because first-use passes appear once in the life of a
// simulation.
TEST(ProceduralHybridSimulation, FramesEncodeTheirPassesInOrder)
{
    {   // No medium: the first frame's zero fill, then nothing.
        Harness h;
        ProceduralHybridSimulation none(h.device, 0, VisualQualityTier::ultra);
        const auto first = h.frame(none, 0, 1.0f / 60.0f);
        EXPECT_EQ(labels(first), std::vector<std::string>{"<blit>"});
        EXPECT_EQ(first[0].fills, 1);
        EXPECT_EQ(first[0].copies, 5);   // both volume pairs and the fallback
        EXPECT_TRUE(h.frame(none, 0, 1.0f / 60.0f).empty());
        EXPECT_EQ(none.snapshot().density->width(), 1u);
    }
    {   // Fabric, ultra: 3 substeps of 5 iterations flip the cells 18 times.
        Harness h;
        ProceduralHybridSimulation fabric(h.device, 22, VisualQualityTier::ultra);
        // A zero step gets the first-use passes out of the way without flipping the cells, so the
        // next frame's counts hold simulation work and the export alone.
        h.frame(fabric, 22, 0.0f);
        const int before = fabric.index();
        const auto passes = h.frame(fabric, 22, 1.0f / 30.0f);   // × 2 at scene motion 0.5: 4 substeps, kept to 3
        EXPECT_EQ(count(passes, "Hybrid thermal/fabric integration"), 3);
        EXPECT_EQ(count(passes, "<blit>"), 3);
        EXPECT_EQ(count(passes, "Hybrid XPBD fabric constraints"), 15);
        EXPECT_EQ(count(passes, "Export hybrid scene surface"), 1);
        EXPECT_EQ(labels(passes).back(), "Export hybrid scene surface");
        EXPECT_EQ(fabric.index(), before);   // an even number of flips
        // Each substep: integrate, reset the multipliers, then the constraints.
        const auto order = labels(passes);
        EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
                  (std::vector<std::string>{"Hybrid thermal/fabric integration", "<blit>", "Hybrid XPBD fabric constraints"}));

        const auto& integrate = passes[0];
        ASSERT_TRUE(integrate.uniforms);
        // The scaled step is shared out over the substeps instead of being cut when their number
        // is limited: 1/30 s × 2 = 1/15 s, over 3 substeps about 0.022 s each.
        EXPECT_FLOAT_EQ(integrate.uniforms->time.y, 2.0f / 30.0f / 3.0f);
        EXPECT_EQ(integrate.storageBytes.at(2), 192u);   // the four signature sources, where the force bus goes
        EXPECT_EQ(integrate.bytes.at(3), 368u);
        EXPECT_EQ(integrate.textures.at(0), fabric.currentVelocity().get());
        // Integration reads one cell buffer and writes the other. Binding the same one twice would
        // let cells read neighbours that are already updated.
        EXPECT_NE(integrate.buffers.at(0), integrate.buffers.at(1));
        const auto& constraint = passes[2];
        EXPECT_EQ(constraint.buffers.size(), 3u);
        EXPECT_EQ(constraint.bytes.at(3), 368u);
        const auto& exported = passes.back();
        // The export mode travels in dynamics.z: 2 for fabric here, 1 for thermal in the uniforms
        // test, while the thermal seeding pass carries 0.
        EXPECT_EQ(exported.uniforms->dynamics.z, 2.0f);
        EXPECT_EQ(exported.images.at(0), fabric.surface().get());
        // The export has to read the buffer left current by the last flip; an earlier one would
        // show a half-solved cloth.
        EXPECT_EQ(exported.buffers.at(0), fabric.currentCells().get());

        // High tier: 3 × (1 + 4) flips leave the other buffer current.
        Harness high;
        ProceduralHybridSimulation odd(high.device, 5, VisualQualityTier::high);
        high.frame(odd, 5, 0.0f);
        high.frame(odd, 5, 1.0f / 30.0f);
        EXPECT_EQ(odd.index(), 1);
        // A short step is one substep with the whole (scaled) step.
        const auto one = high.frame(odd, 5, 1.0f / 240.0f);
        EXPECT_EQ(count(one, "Hybrid thermal/fabric integration"), 1);
        // 1/240 s × 2 is 1/120 s, half of a 1/60 s substep, yet it still runs as one substep and
        // is not held over for a later frame.
        EXPECT_FLOAT_EQ(one[0].uniforms->time.y, 2.0f / 240.0f);
    }
    {   // A zero step: first-use passes, gradients and export only.
        struct Case {
            int style;
            // The labels expected from the first frame and from the one after it. Export and
            // gradient passes recur even when time stands still; clearing and seeding do not.
            std::vector<std::string> first, later;
        };
        const Case cases[] = {
            {11, {"<blit>", "Initialize hybrid scene medium", "Export hybrid scene surface"}, {"Export hybrid scene surface"}},
            {9, {"<blit>", "Initialize hybrid scene medium", "Export hybrid scene surface"}, {"Export hybrid scene surface"}},
            {3, {"<blit>", "Cache transported density gradients"}, {"Cache transported density gradients"}},
            {17, {"<blit>"}, {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.style);
            Harness h;
            ProceduralHybridSimulation hybrid(h.device, c.style, VisualQualityTier::standard);
            EXPECT_EQ(labels(h.frame(hybrid, c.style, 0.0f)), c.first);
            EXPECT_EQ(labels(h.frame(hybrid, c.style, 0.0f)), c.later);
            // Seeding must not count as a flip: both indices still point to the first of their
            // pair after two zero steps.
            EXPECT_EQ(hybrid.index(), 0);
            EXPECT_EQ(hybrid.volumeIndex(), 0);
            EXPECT_TRUE(hybrid.initialized());
        }
    }
    {   // A volume no pass reads (Solar Filaments, Stardust Current) is never
        // transported, however far the frames step; a marched one is.
        for (const int style : {4, 17}) {
            SCOPED_TRACE(style);
            Harness h;
            ProceduralHybridSimulation hybrid(h.device, style, VisualQualityTier::standard);
            EXPECT_EQ(labels(h.frame(hybrid, style, 1.0f / 60.0f)), std::vector<std::string>{"<blit>"});
            EXPECT_TRUE(h.frame(hybrid, style, 1.0f / 30.0f).empty());
        }
        Harness h;
        ProceduralHybridSimulation marched(h.device, 3, VisualQualityTier::standard);
        EXPECT_GT(count(h.frame(marched, 3, 1.0f / 60.0f), "Hybrid persistent volume and velocity"), 0);
    }
}

// Gives the inputs mostly distinct values, so that a field copied to the wrong place shows up,
// then checks the packed uniforms and the signature sources separately.
TEST(ProceduralHybridSimulation, UniformsAndSignatureSources)
{
    Harness h;
    ProceduralHybridSimulation thermal(h.device, 9, VisualQualityTier::economy);
    h.state.phase = 2.5f;
    h.state.bands = {0.4f, 0.3f, 0.2f, 0.6f};
    h.state.rhythm = {0.7f, 0.9f, 0.1f, 0.0f};
    h.state.structuralArc = {0.1f, 0.2f, 0.3f, 0.4f};
    h.state.seed = 0.25f;
    h.state.memory = {0.33f, 0, 0, 0};
    h.journey.progress = 0.6f;
    h.journey.chapterIndex = 2;
    h.journey.chapterProgress = 0.5f;
    const auto passes = h.frame(thermal, 9, 0.5f, 1.0f);   // a long step: capped at 1/30 s
    // On a first frame pass 0 is the blit and pass 1 the seeding pass, so these are the uniforms
    // the medium is initialised with.
    const auto& u = *passes[1].uniforms;
    EXPECT_EQ(u.time, (Float4{2.5f, 1.0f / 30.0f, 0.6f, 18.0f}));
    EXPECT_EQ(u.bands, h.state.bands);
    EXPECT_EQ(u.pulses, h.state.rhythm);
    EXPECT_EQ(u.drives, h.state.structuralArc);
    EXPECT_EQ(u.cameraTarget, (Float4{0, 0, 0, 0.25f}));
    EXPECT_EQ(u.material, (Float4{0.78f, 0.0f, 0.62f, 0.46f}));
    EXPECT_EQ(u.dynamics, (Float4{9.0f, 1.9f, 0.0f, 25.0f}));
    EXPECT_EQ(u.journey, (Float4{0.6f, 0.25f, 0.33f, 0.9f}));
    EXPECT_EQ(u.eventTiming, (Float4{-1, 0, 0, 0}));
    EXPECT_EQ(u.signatureCue, (Float4{-1, 0, 0, 0}));
    EXPECT_EQ(u.chapter, (Float4{2, 0.5f, 6, 1}));
    // Width, height and their product: 72 × 42 = 3024 cells.
    EXPECT_EQ(u.clothGrid, (UInt4{72, 42, 3024, 0}));
    EXPECT_EQ(u.surfaceGrid, (UInt4{72, 42, 3024, 0}));
    EXPECT_EQ(u.volumeGrid, (UInt4{1, 1, 1, 4}));
    EXPECT_EQ(u.spatialGrid, UInt4{});
    EXPECT_EQ(u.view, Float4{});
    // Thermal export mode is 1; the multiplier at scene motion 1 is 3: 0.5 × 3 × 60 → 3 substeps.
    EXPECT_EQ(count(passes, "Hybrid thermal/fabric integration"), 3);
    EXPECT_EQ(passes.back().uniforms->dynamics.z, 1.0f);

    // Signature sources: newest first from the slot before the cursor, fading with age.
    ProceduralMotionState state;
    state.signatures[7] = {0.5f, 1.0f, 1.0f, 0.25f};
    state.signatures[6] = {-1.0f, 1.0f, 1.0f, 0.5f};
    state.signatures[5] = {0.0f, 3.0f, 1.0f, 0.75f};
    // The slots form a ring, so with the cursor at 0 the newest is slot 7. Sources 0 to 3 then
    // come from slots 7, 6, 5 and 4, and slot 4 keeps its default.
    state.signatureCursor = 0;
    const auto sources = ProceduralHybridSimulation::makeSignatureSources(state, 1.5f);
    // Strength 1, faded by exp(−0.9) ≈ 0.407 at age 0.5 and scaled by the 1.5 passed in, gives
    // about 0.61, well below the cap of 1.8. Slot 5 has age 0 and strength 3, so 3 × 1.5 = 4.5
    // does reach the cap.
    EXPECT_NEAR(sources[0].colorIntensity.w, 1.0f * std::exp(-0.9f) * 1.5f, 1e-6f);
    // The position is derived from the slot's w alone, so a signature stays in place as it ages:
    // 0.25 gives x ≈ −0.627 and y ≈ −0.447.
    EXPECT_NEAR(sources[0].placement.x, 0.7f * std::sin(17.0f * 0.25f), 1e-6f);
    EXPECT_NEAR(sources[0].placement.y, 0.45f * std::cos(13.0f * 0.25f), 1e-6f);
    EXPECT_EQ(sources[0].placement.w, 0.9f);
    EXPECT_EQ(sources[1].colorIntensity.w, 0.0f);   // no age: not running
    EXPECT_EQ(sources[2].colorIntensity.w, 1.8f);   // capped
    EXPECT_EQ(sources[3].constants, (Float4{0, 2, 0.65f, 0}));
    EXPECT_EQ(sources[3].colorIntensity, (Float4{0.18f, 0.22f, 0.55f, 0.0f}));
    // The curve does not start at zero: no drive still yields 0.45.
    EXPECT_EQ(ProceduralHybridSimulation::driveCurve(0.0f), 0.45f);
}

// Hands the history of one simulation to another of a different tier or the same one. restore()
// merely holds the snapshot; the next frame uses it up, through a restore pass, by seeding afresh
// or as the first transport's input, depending on the medium and the initialized flag.
TEST(ProceduralHybridSimulation, RestoreConsumesTheSnapshotOnce)
{
    Harness h;
    ProceduralHybridSimulation source(h.device, 11, VisualQualityTier::standard);
    h.frame(source, 11, 1.0f / 60.0f);
    const auto history = source.snapshot();
    ASSERT_TRUE(history.initialized);
    // The snapshot refers to the source's own buffer, not to a copy. The source is not stepped
    // again below, since that could overwrite the history being compared.
    EXPECT_EQ(history.buffer, source.currentCells());

    {   // Cells with history go through the restore kernel, which receives both sizes.
        ProceduralHybridSimulation fabric(h.device, 11, VisualQualityTier::ultra);
        fabric.restore(history);
        EXPECT_EQ(fabric.snapshot().buffer, history.buffer);   // handed on untouched before a frame
        const auto passes = h.frame(fabric, 11, 1.0f / 60.0f);
        EXPECT_EQ(count(passes, "Restore hybrid material history"), 1);
        EXPECT_EQ(count(passes, "Initialize hybrid scene medium"), 0);
        const auto& restore = passes[1];
        // The old grid comes first, then the new one, so the kernel can map 46 × 26 cells onto 70
        // × 40.
        EXPECT_EQ(restore.sizes, (std::vector<uint32_t>{46, 26, 70, 40}));
        EXPECT_EQ(restore.buffers.at(0), history.buffer.get());
        EXPECT_FALSE(fabric.pending());
        EXPECT_NE(fabric.snapshot().buffer, history.buffer);
    }
    {   // A snapshot without history seeds the medium instead.
        auto fresh = history;
        // Changing just the flag leaves the buffer in place, which shows that the flag and not the
        // pointer decides between restoring and seeding.
        fresh.initialized = false;
        ProceduralHybridSimulation fabric(h.device, 11, VisualQualityTier::standard);
        fabric.restore(fresh);
        const auto passes = h.frame(fabric, 11, 1.0f / 60.0f);
        EXPECT_EQ(count(passes, "Restore hybrid material history"), 0);
        EXPECT_EQ(count(passes, "Initialize hybrid scene medium"), 1);
    }

    ProceduralHybridSimulation volumeSource(h.device, 13, VisualQualityTier::economy);
    h.frame(volumeSource, 13, 1.0f / 60.0f);
    const auto volumeHistory = volumeSource.snapshot();
    EXPECT_TRUE(volumeHistory.initialized);
    EXPECT_FALSE(volumeHistory.buffer);
    {   // Volumes with history: the volume restore, then transport from the restored volumes.
        ProceduralHybridSimulation volume(h.device, 13, VisualQualityTier::standard);
        volume.restore(volumeHistory);
        // Holding a snapshot does not make the simulation initialised; that takes a frame, and the
        // blit at its start still runs.
        EXPECT_FALSE(volume.initialized());
        const auto passes = h.frame(volume, 13, 1.0f / 60.0f, 0.25f);   // motion × 1: one substep
        EXPECT_EQ(labels(passes), (std::vector<std::string>{"<blit>", "", "Hybrid persistent volume and velocity",
                                                            "Cache transported density gradients"}));
        EXPECT_EQ(passes[1].textures.at(0), volumeHistory.density.get());
        EXPECT_EQ(passes[1].textures.at(2), volumeHistory.velocity.get());
        // view.w tells the transport whether the volumes it reads hold real history: 1 here
        // because the restore pass has just filled them, 0 when an uninitialised snapshot is read
        // directly.
        EXPECT_EQ(passes[2].uniforms->view.w, 1.0f);
        EXPECT_NE(passes[2].textures.at(0), volumeHistory.density.get());
        // The signature sources in the force bus's uniform block of twelve records.
        EXPECT_EQ(passes[2].bytes.at(2), 576u);
        EXPECT_TRUE(passes[2].storageBytes.empty());
        EXPECT_EQ(passes[2].bytes.at(1), 368u);
    }
    {   // Volumes without history: no volume restore; the first transport reads the snapshot with flag 0.
        auto fresh = volumeHistory;
        fresh.initialized = false;
        ProceduralHybridSimulation volume(h.device, 13, VisualQualityTier::standard);
        volume.restore(fresh);
        // 1/30 s × 1 × 60 gives two substeps, enough to see the first read the snapshot and the
        // second read the simulation's own volumes.
        const auto passes = h.frame(volume, 13, 1.0f / 30.0f, 0.25f);   // two substeps
        EXPECT_EQ(labels(passes), (std::vector<std::string>{"<blit>", "Hybrid persistent volume and velocity",
                                                            "Hybrid persistent volume and velocity",
                                                            "Cache transported density gradients"}));
        EXPECT_EQ(passes[1].textures.at(0), fresh.density.get());
        EXPECT_EQ(passes[1].textures.at(2), fresh.velocity.get());
        EXPECT_EQ(passes[1].uniforms->view.w, 0.0f);
        EXPECT_NE(passes[2].textures.at(0), fresh.density.get());   // the pending snapshot is gone
        EXPECT_EQ(passes[2].uniforms->view.w, 1.0f);
        EXPECT_EQ(passes[3].textures.at(0), volume.currentDensity().get());
        // Two transports flip the volume pair twice, from 0 to 1 and back to 0. The gradient pass
        // must come after the last flip to read the density that is now current.
        EXPECT_EQ(volume.volumeIndex(), 0);
        EXPECT_TRUE(volume.volumeInitialized());
    }
}

} // namespace
