// The scene augmentation over a stand-in base world: what it builds and names,
// the passes of each frame in order, the cue drives, the uniform lanes, and
// on a software rasteriser that the enhancement changes the base picture,
// answers a kick and stays close to the base in silence.

#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualMotionSnapshot.h"

#include "support/AllocationCounter.h"
#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velorama {
namespace {

// A world's name carries one of these two prefixes, and the prefix is part of its identity: older
// + "geometry" is supported while newer + "geometry" is not. The tests build names by joining
// prefix and slug, so a wrong prefix asks for a different world. The two part ways right after
// "local.", so starts_with(older) cannot match a name under the other prefix.
const std::string newer = "local.tolvik.velorama.visual.";
const std::string older = "local.velorama.visual.";

// A base world that copies a generated picture (a seeded family of gradients
// and stripes) into its target in a pass labelled "Base <world>".
class PictureBase final : public GeneratedVisualBackend {
public:
    // `world` is moved into the base class, so the label is built from systemID(), which is
    // already set when the members are initialised. seed_ selects the picture and also the journey
    // progress.
    PictureBase(gpu::Device& device, VisualSystemID world, uint32_t seed)
        : GeneratedVisualBackend(device, std::move(world), VisualQualityTier::economy), seed_(seed),
          label_("Base " + systemID().rawValue())
    {
        // Room for 64 frames keeps the push_back in encode from allocating.
        // SteadyFramesAllocateNothing draws 12 frames and would otherwise count this vector's
        // growth against the backend.
        drawnWidths.reserve(64);
    }

    // Every reset, restore and trigger that reaches the base is appended here in order of arrival,
    // so a test can compare the whole history of forwarded calls.
    std::vector<std::string> calls;
    // The width of each target drawn into, one entry per frame. It shows which texture the wrapper
    // handed over after a resize.
    std::vector<uint32_t> drawnWidths;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override { return snapshot_; }
    std::optional<HighFidelityJourneyState> journeyState() const override
    {
        // The progress depends on the seed, 0.26 for seed 1, so a wrapper that returned a default
        // state instead of forwarding would be noticed.
        HighFidelityJourneyState state;
        state.progress = 0.25f + 0.01f * float(seed_);
        return state;
    }
    std::shared_ptr<gpu::Texture> sceneDepthTexture() const override { return picture_; }
    // The wrapper is expected to answer false, so answering true here tells its own answer apart
    // from a forwarded one.
    bool requiresPresentationYFlip() const override { return true; }
    void trigger(PerformanceArcState cue) override { calls.push_back("trigger " + std::string(rawValue(cue))); }

    void encode(const VisualFrameInput&, const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commands,
                double, double) override
    {
        // The blit copies texel for texel, so the picture has to match the target's size. It is
        // kept between frames and remade only when the size changes, which leaves later frames of
        // the same size free of texture creation.
        if (!picture_ || picture_->width() != target->width() || picture_->height() != target->height())
            makePicture(target->width(), target->height());
        drawnWidths.push_back(target->width());
        auto blit = commands.makeBlitCommandEncoder(label_);
        // The copy covers the whole target, so nothing of its earlier contents remains and the
        // base picture is the same in every frame, whatever the input.
        blit.copyTextureToTexture(picture_, 0, {}, {target->width(), target->height(), 1}, target, 0, {});
        blit.endEncoding();
    }

protected:
    void resetState(uint64_t seed) override { calls.push_back("reset " + std::to_string(seed)); }
    void restoreState(const VisualMotionSnapshot&) override { calls.push_back("restore"); }

private:
    // Fills the picture on the CPU from the seed alone. The number of half waves across the width
    // is 6 + seed % 5, so seed 1 gives 7 and seed 6 gives 7 as well, and those two differ by their
    // phase, 0.37 against 2.22.
    void makePicture(uint32_t width, uint32_t height)
    {
        auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height,
                                                            gpu::textureUsageShaderRead, "Base picture");
        descriptor.storageMode = gpu::StorageMode::shared;
        picture_ = device().makeTexture(descriptor);
        std::vector<uint16_t> texels(size_t(width) * height * 4);
        const float phase = float(seed_) * 0.37f;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const float u = float(x) / float(width), v = float(y) / float(height);
                const float stripes = 0.5f + 0.5f * std::sin(u * (6.0f + float(seed_ % 5)) * 3.14159f + phase);
                // Red stays within 0.15 to 0.65, green within 0.1 to 0.5 and blue within 0.2 to
                // 0.5. That leaves room above for added light and keeps each value in the range
                // floatToHalf handles.
                const float rgb[3] = {0.15f + 0.5f * u * stripes, 0.1f + 0.4f * v, 0.2f + 0.3f * (1.0f - u) * stripes};
                for (int k = 0; k < 4; ++k)
                    texels[(size_t(y) * width + x) * 4 + size_t(k)] = floatToHalf(k < 3 ? rgb[k] : 1.0f);
            }
        // A row is width * 8 bytes: four channels of two bytes each.
        device().replaceRegion(*picture_, {{0, 0, 0}, {width, height, 1}}, 0, texels.data(), size_t(width) * 8);
    }

    // Moves the exponent from the float's bias of 127 to the half's 15 and cuts the mantissa from
    // 23 bits to 10, truncating rather than rounding. For 0.5 the stored exponent 126 becomes 14,
    // giving 0x3800; for 1.0 it becomes 15, giving 0x3C00. It expects finite values below 65536,
    // which the picture's colours are.
    static uint16_t floatToHalf(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        const uint32_t sign = (bits >> 16) & 0x8000u;
        const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
        const uint32_t mantissa = bits & 0x7fffffu;
        // Values below 2^-14, the smallest normal half, become zero with their sign kept;
        // subnormal halves are not produced.
        if (exponent <= 0) return uint16_t(sign);
        return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
    }

    uint32_t seed_;
    std::string label_;
    std::shared_ptr<gpu::Texture> picture_;
    // One object for the base's whole life, so a test can compare pointers to show that the
    // wrapper passes on this very snapshot.
    std::shared_ptr<const VisualMotionSnapshot> snapshot_ = std::make_shared<VisualMotionSnapshot>();
};

// A recording device whose creations of named resources fail, to reach the
// construction errors.
class FailingDevice final : public gpu::Device {
public:
    FailingDevice() : gpu::Device(gpu::DeviceLimits{}) {}
    ~FailingDevice() override { closeHolds(); }

    // Asked with the label of each buffer or texture before it is made; true makes that creation
    // fail. Nothing fails by default, and a test has to set it before the creation it wants to
    // break.
    std::function<bool(const std::string&)> fails = [](const std::string&) { return false; };

    std::string name() const override { return "failing"; }
    bool isRenderThread() const override { return true; }
    std::shared_ptr<gpu::Buffer> makeBuffer(size_t length, gpu::StorageMode mode, const void* bytes,
                                            std::string label) override
    {
        // The force bus is made without a label, so an empty label is looked up under that name. A
        // buffer fails by returning null, where a texture below fails by throwing, so the
        // backend's handling of both kinds is exercised.
        if (fails(label.empty() ? "force bus" : label)) return nullptr;
        return inner_.makeBuffer(length, mode, bytes, std::move(label));
    }
    std::shared_ptr<gpu::Texture> makeTexture(const gpu::TextureDescriptor& descriptor) override
    {
        // This is a GpuError, while the tests catch only GeneratedVisualBackendError. They pass
        // only if the backend turns the one into the other.
        if (fails(descriptor.label)) throw gpu::GpuError("out of memory");
        return inner_.makeTexture(descriptor);
    }
    std::shared_ptr<gpu::SamplerState> makeSamplerState(const gpu::SamplerDescriptor& d) override
    {
        return inner_.makeSamplerState(d);
    }
    std::shared_ptr<gpu::RenderPipelineState> makeRenderPipelineState(const gpu::RenderPipelineDescriptor& d) override
    {
        return inner_.makeRenderPipelineState(d);
    }
    std::shared_ptr<gpu::ComputePipelineState> makeComputePipelineState(const gpu::ComputePipelineDescriptor& d) override
    {
        return inner_.makeComputePipelineState(d);
    }
    std::shared_ptr<gpu::PipelineArchive> makePipelineArchive(const std::filesystem::path&) override { return nullptr; }
    // Texel uploads are dropped: the tests on this device look at error texts and not at pictures.
    void replaceRegion(const gpu::Texture&, gpu::Region, uint32_t, const void*, size_t) override {}
    void writeBuffer(const gpu::Buffer& b, size_t o, const void* bytes, size_t n) override
    {
        inner_.writeBuffer(b, o, bytes, n);
    }
    std::vector<uint8_t> readPixels(const gpu::Texture& t, uint32_t level) override { return inner_.readPixels(t, level); }
    Fence execute(const gpu::CommandBuffer& buffer) override { return inner_.execute(buffer); }
    bool waitForFence(Fence, double) override { return true; }
    void releaseFence(Fence) override {}

private:
    gpu::RecordingDevice inner_;
};

// Wraps a fresh PictureBase in the backend under test, both for the same world and device. The
// seed reaches only the base's picture, and the tier only the wrapper, as the base is fixed at
// economy. The device must outlive the result.
std::unique_ptr<HighFidelitySceneAugmentedBackend> augment(gpu::Device& device, const std::string& world,
                                                           const std::optional<RenderSceneSettings>& settings = {},
                                                           uint32_t seed = 1,
                                                           VisualQualityTier tier = VisualQualityTier::economy)
{
    auto base = std::make_unique<PictureBase>(device, VisualSystemID(world), seed);
    return std::make_unique<HighFidelitySceneAugmentedBackend>(device, std::move(base), VisualSystemID(world), tier,
                                                               settings);
}

PictureBase& baseOf(HighFidelitySceneAugmentedBackend& backend)
{
    // The const_cast is valid because augment creates the base as a non-const object. The
    // dynamic_cast to a reference throws std::bad_cast if the backend holds some other kind of
    // base.
    return const_cast<PictureBase&>(dynamic_cast<const PictureBase&>(backend.base()));
}

std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, uint32_t width, uint32_t height)
{
    // The format matters to readBack, which reads eight bytes per texel as four halves. The shader
    // read usage goes beside the render target one.
    return device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
        "Target"));
}

// Runs the action and returns the message of a backend error. An action that succeeds gives "no
// error", in which a search for the expected text fails. Exceptions of other types pass through
// and fail the test.
std::string errorText(const std::function<void()>& make)
{
    try {
        make();
    } catch (const GeneratedVisualBackendError& error) {
        return error.what();
    }
    return "no error";
}

// These are static lookups, so no device or backend is needed.
TEST(HighFidelitySceneAugmentedBackend, WorldsStylesAndMaterialVectors)
{
    const auto& worlds = HighFidelitySceneAugmentedBackend::supportedSystems();
    ASSERT_EQ(worlds.size(), 17u);
    EXPECT_EQ(std::count_if(worlds.begin(), worlds.end(), [](auto& w) { return w.rawValue().starts_with(older); }), 7);
    EXPECT_TRUE(worlds.count(VisualSystemID(older + "geometry")));
    EXPECT_FALSE(worlds.count(VisualSystemID(newer + "geometry")));   // the prefix is part of the name

    const std::pair<std::string, int> styles[] = {
        {newer + "luminous-silk", 2},   {older + "event-horizon", 5},     {newer + "winter-wonderland", 7},
        {older + "geometry", 11},       {newer + "singularity-bloom", 14}, {newer + "tidal-horizon", 19},
        {newer + "chromatic-salute", 20}, {newer + "unknown-world", 2},   {newer + "molten-overhang", 18}};
    // The unknown world checks the fallback: a name outside the table gets style 2, the one
    // luminous-silk has.
    for (const auto& [world, style] : styles)
        EXPECT_EQ(HighFidelitySceneAugmentedBackend::sceneStyle(VisualSystemID(world)), style) << world;

    // Only the first band is set. Winter's z follows it, so the expected value below is 0.16 +
    // 0.12 * 0.5 = 0.22.
    const Float4 bands{0.5f, 0, 0, 0};
    const auto vector = [&](const std::string& slug, std::map<std::string, double> parameters) {
        return HighFidelitySceneAugmentedBackend::materialVector(VisualSystemID(newer + slug), parameters, bands);
    };
    EXPECT_FLOAT_EQ(vector("tidal-horizon", {}).x, 0.62f);
    // A parameter given by name replaces the lane's default, 0.9 in place of 0.62.
    EXPECT_FLOAT_EQ(vector("tidal-horizon", {{"waveScale", 0.9}}).x, 0.9f);
    EXPECT_FLOAT_EQ(vector("winter-wonderland", {}).z, 0.16f + 0.12f * 0.5f);
    EXPECT_FLOAT_EQ(vector("winter-wonderland", {{"snowAccumulation", 0.3}}).y, 0.3f);
    EXPECT_FLOAT_EQ(vector("molten-overhang", {{"cooling", 0.1}}).w, 0.1f);
    const Float4 fallback = vector("ember-celebration", {{"trails", std::nan("")}});
    EXPECT_EQ(fallback, (Float4{0.78f, 0.65f, 0.62f, 0.42f}));   // a broken parameter reads as absent
}

TEST(HighFidelitySceneAugmentedBackend, ConstructionSizesAndFailures)
{
    gpu::RecordingDevice device;
    // The field is 96 by 54 cells of 48 bytes, 248832 bytes in all.
    EXPECT_EQ(augment(device, newer + "tidal-horizon")->materialFieldBytes(), 96u * 54u * 48u);
    RenderSceneSettings low;
    // The low simulation detail halves each side of the material grid to 48 by 27, a quarter of
    // the bytes. The volume has the same 32 by 18 by 16 cells that UniformLanes finds without
    // settings.
    low.simulation = RenderDetail::low;
    const auto small = augment(device, newer + "tidal-horizon", low);
    EXPECT_EQ(small->materialFieldBytes(), 48u * 27u * 48u);
    EXPECT_EQ(small->budget().volumeSize, (std::array<int32_t, 3>{32, 18, 16}));

    // Each pair is the resource to fail and the text its error must contain. The enhancement's own
    // textures and buffer share one message and the material buffers another, so the text tells at
    // which stage construction stopped.
    const std::pair<std::string, std::string> failures[] = {
        {"Legacy enhancement volume B", "legacy high-fidelity enhancement resources"},
        {"Scene augmentation velocity A", "legacy high-fidelity enhancement resources"},
        {"force bus", "legacy high-fidelity enhancement resources"},
        {"Scene augmentation material B", "scene augmentation material fields"},
        {"Scene augmentation material state", "scene augmentation material fields"},
    };
    for (const auto& [resource, text] : failures) {
        FailingDevice failing;
        // The lambda holds a reference to this iteration's `resource`, which is fine because the
        // device is local to the iteration too.
        failing.fails = [&](const std::string& label) { return label == resource; };
        EXPECT_NE(errorText([&] { augment(failing, newer + "luminous-silk"); }).find(text), std::string::npos)
            << resource;
    }

    // A look that reads its base draws it offscreen, into a target made per frame size; its failure ends the frame.
    FailingDevice failing;
    // Only this one label fails, so construction succeeds and the error can come only from encode,
    // where the offscreen target is first needed.
    failing.fails = [](const std::string& label) { return label == "Legacy scene before high-fidelity enhancement"; };
    auto backend = augment(failing, newer + "winter-wonderland");
    auto queue = failing.makeCommandQueue("augmentation");
    auto commands = queue->makeCommandBuffer();
    const auto text = errorText([&] { backend->encode({}, makeTarget(failing, 64, 36), *commands, 0.0, 1.0 / 60.0); });
    EXPECT_NE(text.find("legacy HDR enhancement target"), std::string::npos) << text;
}

// The queue is made from the device, so the device must be declared first: members are initialised
// in that order and destroyed in reverse.
struct FrameRun {
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("augmentation");

    // Draws one frame and returns the labels of its passes in order. The recording is cleared
    // first, so the labels, and the passes() a test reads afterwards, belong to this frame alone.
    // The step is fixed at 1/60 s whatever `time` says.
    std::vector<std::string> frame(HighFidelitySceneAugmentedBackend& backend, const VisualFrameInput& input,
                                   const std::shared_ptr<gpu::Texture>& target, double time)
    {
        device.clear();
        auto commands = queue->makeCommandBuffer();
        backend.encode(input, target, *commands, time, 1.0 / 60.0);
        commands->commit();
        commands->waitUntilCompleted(5.0);
        return device.passLabels();
    }
};

TEST(HighFidelitySceneAugmentedBackend, FrameSequencesByWorld)
{
    const std::string base = "Base ";
    struct Case {
        std::string world;
        // True for worlds whose material field is moved every frame. In these four cases it is
        // also the expected answer to whether the look reads its base picture, which is checked
        // below.
        bool transports;
    };
    for (const Case& c : {Case{older + "geometry", false}, Case{newer + "winter-wonderland", true},
                          Case{newer + "tidal-horizon", true}, Case{newer + "electrical-storm", false}}) {
        FrameRun run;
        auto backend = augment(run.device, c.world);
        backend->reset(7);
        const auto target = makeTarget(run.device, 64, 36);
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<std::string> expected{base + c.world};
            // Initialisation is pending after a reset and is done once, after the base has drawn
            // and before any transport, as transport needs a field to read.
            if (frame == 0) expected.push_back("Initialize scene material field");
            if (c.transports) expected.push_back("Transport scene material field");
            expected.push_back("Advect legacy enhancement volume");
            expected.push_back("Enhance " + c.world);
            EXPECT_EQ(run.frame(*backend, {}, target, frame / 60.0), expected) << c.world << " frame " << frame;
        }
        EXPECT_TRUE(backend->volumeValid());
        // The read index starts at 0 and flips with each transport: 1, 0, 1 over three frames.
        // Without transport the field stays in buffer A, which the binding check below relies on.
        EXPECT_EQ(backend->materialReadIndex(), c.transports ? 1 : 0);   // three swaps, or none

        // The composite reads the volume just written, the uniforms, the current material and, for a look whose
        // accents read it, the base picture; the others' base is drawn in the target and the composite adds to it.
        const bool readsBase = HighFidelitySceneAugmentedBackend::readsBasePicture(
            HighFidelitySceneAugmentedBackend::sceneStyle(VisualSystemID(c.world)));
        EXPECT_EQ(readsBase, c.transports) << c.world;
        EXPECT_EQ(bool(backend->baseTexture()), readsBase) << c.world;
        const auto passes = run.device.passes();
        const auto& enhance = passes.back();
        // A binding matches only if its kind, slot and resource name are all equal, so a resource
        // bound at the wrong slot counts as missing.
        const auto has = [&](const std::string& kind, uint32_t index, const std::string& resource) {
            return std::find(enhance.bindings.begin(), enhance.bindings.end(),
                             gpu::RecordingDevice::Binding{kind, index, resource}) != enhance.bindings.end();
        };
        EXPECT_EQ(has("texture", 0, "Legacy scene before high-fidelity enhancement"), readsBase);
        EXPECT_TRUE(has("texture", 1, backend->volumeReadIndex() == 0 ? "Legacy enhancement volume A"
                                                                      : "Legacy enhancement volume B"));
        // Bytes passed inline are recorded by their length. The uniforms are 368 bytes, so a
        // change to the size of that struct has to be followed here.
        EXPECT_TRUE(has("bytes", 0, "368"));
        EXPECT_TRUE(has("storageBuffer", 1, c.transports ? "Scene augmentation material B"
                                                         : "Scene augmentation material A"));
        EXPECT_EQ(enhance.draws, 1u);
        // A look that reads the base offscreen writes the whole target, so its old contents may be
        // dropped. The others add to the base already drawn in the target, and without the load
        // that picture would be lost.
        EXPECT_EQ(enhance.attachments,
                  (std::vector<std::string>{readsBase ? "color Target dontCare store" : "color Target load store"}));

        // A reset initializes the material again on the next frame.
        backend->reset(8);
        EXPECT_FALSE(backend->volumeValid());
        // Both states had been filled by three frames. That the initialise pass shows up again
        // proves that reset marks the field as stale and does not merely clear the volume flag.
        const auto again = run.frame(*backend, {}, target, 1.0);
        EXPECT_EQ(std::count(again.begin(), again.end(), "Initialize scene material field"), 1);
    }
}

TEST(HighFidelitySceneAugmentedBackend, SimulationOnlyAndResizedFrames)
{
    FrameRun run;
    auto backend = augment(run.device, newer + "molten-overhang");
    backend->reset(1);
    VisualFrameInput simulation;
    simulation.simulationOnly = true;
    const auto target = makeTarget(run.device, 80, 45);
    // The simulation still advances in such a frame and the base still draws, but the final
    // "Enhance" pass is left out.
    EXPECT_EQ(run.frame(*backend, simulation, target, 0.0),
              (std::vector<std::string>{"Base " + newer + "molten-overhang", "Initialize scene material field",
                                        "Transport scene material field", "Advect legacy enhancement volume"}));
    // Both indices have moved on to 1, so the next visible frame continues from the state this one
    // wrote.
    EXPECT_EQ(backend->volumeReadIndex(), 1);
    EXPECT_EQ(backend->materialReadIndex(), 1);

    // Holding the pointer keeps the first texture alive, so a new one cannot reuse its address and
    // the comparisons below are reliable.
    const auto first = backend->baseTexture();
    run.frame(*backend, {}, target, 0.02);
    EXPECT_EQ(backend->baseTexture(), first);   // same size: kept
    run.frame(*backend, {}, makeTarget(run.device, 120, 40), 0.04);
    ASSERT_NE(backend->baseTexture(), first);
    EXPECT_EQ(backend->baseTexture()->width(), 120u);
    EXPECT_EQ(baseOf(*backend).drawnWidths, (std::vector<uint32_t>{80, 80, 120}));   // the base drew into the new one
}

TEST(HighFidelitySceneAugmentedBackend, TriggersAndTheBaseInterface)
{
    gpu::RecordingDevice device;
    auto backend = augment(device, newer + "helios-dynamo");
    backend->reset(42);
    auto& base = baseOf(*backend);
    EXPECT_EQ(base.calls, (std::vector<std::string>{"reset 42"}));

    // Calm raises no drive, though it is still forwarded to the base. Peak raises the third lane,
    // and preDrop and release together raise the first two. No frame is encoded on this backend,
    // so nothing decays between the checks.
    backend->trigger(PerformanceArcState::calm);
    EXPECT_EQ(backend->drives(), (Float4{0, 0, 0, 0}));
    backend->trigger(PerformanceArcState::peak);
    EXPECT_EQ(backend->drives(), (Float4{0, 0, 1, 0}));
    backend->trigger(PerformanceArcState::preDrop);
    backend->trigger(PerformanceArcState::release);
    EXPECT_EQ(backend->drives(), (Float4{1, 1, 1, 0}));
    EXPECT_EQ(base.calls, (std::vector<std::string>{"reset 42", "trigger calm", "trigger peak", "trigger preDrop",
                                                    "trigger release"}));

    // The drives decay with their own half-lives over clamped steps.
    FrameRun run;
    auto decaying = augment(run.device, newer + "helios-dynamo");
    decaying->reset(1);
    for (auto cue : {PerformanceArcState::preDrop, PerformanceArcState::impact, PerformanceArcState::peak})
        decaying->trigger(cue);
    auto commands = run.queue->makeCommandBuffer();
    // With the step held to 0.05 s, the drives fall from 1 to about 0.981, 0.927 and 0.985.
    // Unclamped, ten seconds would bring the second one to almost nothing.
    decaying->encode({}, makeTarget(run.device, 32, 18), *commands, 0.0, 10.0);   // a stall counts as 0.05 s
    commands->commit();
    // The constant divides the step inside exp, so this lane falls to 1/e, about 0.37, in 2.6 s.
    // The second lane is the quickest to fade and the third the slowest.
    EXPECT_NEAR(decaying->drives().x, std::exp(-0.05f / 2.6f), 1e-5f);
    EXPECT_NEAR(decaying->drives().y, std::exp(-0.05f / 0.66f), 1e-5f);
    EXPECT_NEAR(decaying->drives().z, std::exp(-0.05f / 3.4f), 1e-5f);
    decaying->reset(2);
    EXPECT_EQ(decaying->drives(), (Float4{0, 0, 0, 0}));

    // This compares shared pointers, so it asks for the same object and not for an equal copy.
    EXPECT_EQ(backend->motionSnapshot(), base.motionSnapshot());
    ASSERT_TRUE(backend->journeyState());
    EXPECT_EQ(backend->journeyState()->progress, base.journeyState()->progress);
    EXPECT_EQ(backend->sceneDepthTexture(), nullptr);   // the base has one; the composite hides it
    EXPECT_FALSE(backend->requiresPresentationYFlip());
    EXPECT_FALSE(backend->exportedTemporalGeometry());
    // Restore reaches the base's restoreState but, unlike a reset, leaves the drives raised by the
    // cues above.
    backend->restore(VisualMotionSnapshot{});
    EXPECT_EQ(base.calls.back(), "restore");
    EXPECT_EQ(backend->drives(), (Float4{1, 1, 1, 0}));   // the enhancement keeps its own state
}

TEST(HighFidelitySceneAugmentedBackend, UniformLanes)
{
    gpu::RecordingDevice device;
    auto winter = augment(device, newer + "winter-wonderland");
    VisualFrameInput input;
    input.sceneMotion = 0.5f;
    input.motionSurge = 0.0f;
    input.performanceArcProgress = 0.3f;
    input.rendering.atmosphere = RenderDetail::medium;
    const Float4 bands{0.8f, 0.2f, 0.1f, 0.5f};
    // makeUniforms is called directly, with bands, drives, time and step given by hand, so each
    // lane can be checked without encoding a frame.
    auto u = winter->makeUniforms(input, 1280, 720, bands, {1, 0, 0, 0}, 0.6f, 1.0f / 60.0f);
    // The motion curve doubles the step of 1/60 s to about 0.033 s, which is below the cap of
    // 0.05.
    EXPECT_FLOAT_EQ(u.time.y, std::min(0.05f, 2.0f / 60.0f));   // curve 2 at half motion
    EXPECT_FLOAT_EQ(u.time.z, 0.6f);
    EXPECT_FLOAT_EQ(u.time.w, 7.0f);
    // The first band feeds winter's z here as it does in materialVector: 0.16 + 0.12 * 0.8 =
    // 0.256.
    EXPECT_FLOAT_EQ(u.material.z, 0.16f + 0.12f * 0.8f);
    EXPECT_FLOAT_EQ(u.view.x, 1280.0f / 720.0f);
    EXPECT_FLOAT_EQ(u.view.z, 2.0f);
    EXPECT_FLOAT_EQ(u.view.w, 0.0f);
    // The fourth lane of the drives passed in is 0; makeUniforms fills it with the arc's progress,
    // which is why triggers leave that lane alone.
    EXPECT_FLOAT_EQ(u.drives.w, 0.3f);
    EXPECT_FLOAT_EQ(u.cameraTarget.w, 0.4271f);
    EXPECT_FLOAT_EQ(u.glowResolve.x, 0.62f);
    EXPECT_EQ(u.eventTiming, (Float4{-1, 0, 0, 0}));
    EXPECT_EQ(u.signatureCue, (Float4{-1, 0, 0, 0}));
    EXPECT_EQ(u.surfaceGrid, (UInt4{96, 54, 96 * 54, 0}));   // w 0: the kernels see an augmented world
    EXPECT_EQ(u.volumeGrid, (UInt4{32, 18, 16, 12}));
    EXPECT_NE(u.dynamics.w, 25.0f);

    input.motionSurge = 3.0f;   // counts as 1: a five-fold step, still capped
    // Half motion gives a factor of 2 and the full surge another 5, so 1/600 s becomes 10/600,
    // about 0.017 s. The small step is chosen to stay below the cap, which would otherwise hide
    // the factor.
    EXPECT_FLOAT_EQ(winter->makeUniforms(input, 10, 0, bands, {}, 0, 1.0f / 600.0f).time.y, 10.0f / 600.0f);
    EXPECT_FLOAT_EQ(winter->makeUniforms(input, 10, 0, bands, {}, 0, 1.0f / 600.0f).view.x, 10.0f);   // height 0 as 1

    auto tidal = augment(device, newer + "tidal-horizon");
    EXPECT_FLOAT_EQ(tidal->makeUniforms({}, 64, 36, bands, {}, 0, 0).material.x, 0.62f);
}

TEST(HighFidelitySceneAugmentedBackend, SteadyFramesAllocateNothing)
{
    struct Case {
        std::string world;
        std::map<std::string, double> parameters;
    };
    // Each material family, its parameters set (one name too long for a short string) or absent.
    const Case cases[] = {{newer + "tidal-horizon", {{"waveScale", 0.7}}},
                          {newer + "winter-wonderland", {{"snowAccumulation", 0.5}, {"moonlight", 0.4}}},
                          {newer + "molten-overhang", {}},
                          {older + "geometry", {{"glow", 0.9}}}};
    for (const auto& [world, parameters] : cases) {
        SCOPED_TRACE(world);
        FrameRun run;
        auto backend = augment(run.device, world);
        backend->reset(3);
        const auto target = makeTarget(run.device, 64, 36);
        // One input serves all frames, so its parameter map is built once, outside the measured
        // part. Building it per frame would not test the backend's own lookups any better.
        VisualFrameInput input;
        input.parameters = parameters;
        // Warm the pool, then count whole frames: the stand-in base allocates nothing either.
        for (int i = 0; i < 4; ++i) {
            // The first frames may allocate, for example for the base picture and the offscreen
            // target, which are made on first use at a given size.
            auto buffer = run.queue->makeCommandBuffer();
            backend->encode(input, target, *buffer, i / 60.0, 1.0 / 60.0);
            buffer->commit();
            buffer->waitUntilCompleted(5.0);
            run.device.pollCommandQueues();
        }
        size_t worst = 0;
        for (int i = 4; i < 12; ++i) {
            auto buffer = run.queue->makeCommandBuffer();
            // The count is taken after the command buffer is made and read before the commit, so
            // only encode is measured. The counter is for this thread, so work has to be encoded
            // here to be seen.
            const size_t before = testing::allocationsOnThisThread();
            backend->encode(input, target, *buffer, i / 60.0, 1.0 / 60.0);
            // Keeps the worst of the eight frames. As it has to be 0, a single allocation in one
            // of them fails the test.
            worst = std::max(worst, testing::allocationsOnThisThread() - before);
            buffer->commit();
            buffer->waitUntilCompleted(5.0);
            run.device.pollCommandQueues();
        }
        EXPECT_EQ(worst, 0u);
    }
}

// ---------------------------------------------------------------------------
// Pictures on the software rasteriser

struct Pixels {
    // Three floats per pixel, row by row as the device returns them; alpha is dropped.
    std::vector<float> rgb;
    // Counts channels and not pixels, so one pixel can add up to three.
    size_t nonFinite = 0;
};

// Expects an rgba16Float texture: pixel i starts at byte i * 8 and channel k lies k * 2 further
// on, so green of pixel 2 is at byte 18.
Pixels readBack(gpu::Device& device, const gpu::Texture& texture)
{
    const auto bytes = device.readPixels(texture);
    Pixels p;
    const size_t n = size_t(texture.width()) * texture.height();
    p.rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 3; ++k) {
            uint16_t half;
            std::memcpy(&half, bytes.data() + i * 8 + k * 2, 2);
            float v = testing::halfToFloat(half);
            // A NaN or infinity is counted and replaced by 0. Left in place it would spoil the
            // means, and a NaN would make the comparisons in spread meaningless.
            if (!std::isfinite(v)) ++p.nonFinite, v = 0;
            p.rgb[i * 3 + k] = v;
        }
    return p;
}

// The mean absolute difference per channel. Both pictures need the same size, as the loop runs
// over the first and indexes the second, and neither may be empty, as the sum is divided by the
// count.
double meanDifference(const Pixels& a, const Pixels& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::fabs(a.rgb[i] - b.rgb[i]);
    return sum / double(a.rgb.size());
}

// The largest channel value minus the smallest, taken over all pixels and channels together; a
// black picture gives 0. The picture must not be empty, since both iterators are dereferenced.
double spread(const Pixels& p)
{
    const auto [lo, hi] = std::minmax_element(p.rgb.begin(), p.rgb.end());
    return *hi - *lo;
}

// Frames of a world from a fresh reset into a new target, the last read back:
// the enhancement, or its base alone; under the analysed music, or none.
struct PictureRun {
    std::unique_ptr<gpu::Device> device = testing::makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("augmentation pictures");

    // Each call takes a new target and resets the backend, so one backend can draw several
    // pictures without the first affecting the next. With `enhance` false the base is called
    // directly and the wrapper's passes do not run. Null audio leaves the input's music at its
    // defaults.
    Pixels draw(HighFidelitySceneAugmentedBackend& backend, uint32_t seed, const AudioFeaturesSnapshot* audio,
                bool enhance, uint32_t width = 160, uint32_t height = 90, int frames = 8,
                RenderDetail atmosphere = RenderDetail::full)
    {
        const auto target = makeTarget(*device, width, height);
        backend.reset(seed);
        for (int i = 0; i < frames; ++i) {
            VisualFrameInput input;
            input.rendering.atmosphere = atmosphere;
            if (audio) {
                input.audio = *audio;
                // The same snapshot drives every frame, so the music is constant over the run. The
                // bands are raised by half and held to 1: a bass of 0.5 becomes 0.75, and 0.8
                // would become 1.2 and is cut to 1.
                input.musicalDynamics.bandDrive = {std::min(1.0f, audio->bass * 1.5f), std::min(1.0f, audio->mid * 1.5f),
                                                   std::min(1.0f, audio->treble * 1.5f), std::min(1.0f, audio->energy)};
                input.musicalDynamics.rhythmDrive = {std::min(1.0f, audio->kickLikelihood),
                                                     std::min(1.0f, audio->onsetStrength), 0.0f, 0.0f};
            }
            auto commands = queue->makeCommandBuffer();
            // Time starts at 2 s and moves by the step: eight frames run from 2.0 to about 2.117.
            const double t = 2.0 + i / 60.0;
            if (enhance)
                backend.encode(input, target, *commands, t, 1.0 / 60.0);
            else
                baseOf(backend).encode(input, target, *commands, t, 1.0 / 60.0);
            commands->commit();
            // Waiting on each frame means the last one is finished before the target is read. This
            // is an EXPECT because gtest's ASSERT macros can only be used in functions returning
            // void.
            EXPECT_TRUE(commands->waitUntilCompleted(60.0));
        }
        return readBack(*device, *target);
    }
};

TEST(HighFidelitySceneAugmentedBackendGpu, EnhancesTheBaseAndAnswersKicks)
{
    PictureRun run;
    ASSERT_TRUE(run.device);
    ManualClock clock(200.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(clock, true);
    // A second clock with the same start, so that the two snapshots differ by the kicks and not by
    // when their analysis began.
    ManualClock silentClock(200.0);
    const AudioFeaturesSnapshot silence = testing::analysedSnapshot(silentClock, false);

    // One picture per (world, base family, music), eight frames from a fresh reset.
    const auto draw = [&](const std::string& world, uint32_t seed, const AudioFeaturesSnapshot* audio, bool enhance) {
        auto backend = augment(*run.device, world, std::nullopt, seed);
        return run.draw(*backend, seed, audio, enhance);
    };

    const std::string worlds[] = {older + "geometry", newer + "winter-wonderland", newer + "tidal-horizon",
                                  newer + "molten-overhang", newer + "singularity-bloom", older + "electric-veins"};
    for (const auto& world : worlds)
        for (uint32_t seed : {1u, 6u}) {
            SCOPED_TRACE(world + " seed " + std::to_string(seed));
            // PictureBase ignores the audio, so this one picture is the base for the loud and for
            // the quiet comparison alike.
            const Pixels baseAlone = draw(world, seed, &kicks, false);
            const Pixels loud = draw(world, seed, &kicks, true);
            const Pixels quiet = draw(world, seed, &silence, true);
            EXPECT_EQ(loud.nonFinite + quiet.nonFinite, 0u);
            EXPECT_GT(spread(loud), 0.05);
            EXPECT_GT(spread(quiet), 0.05);
            EXPECT_GT(meanDifference(loud, baseAlone), 0.01);   // the enhancement shows under kicks
            EXPECT_GT(meanDifference(loud, quiet), 0.005);      // and answers them
            EXPECT_LT(meanDifference(quiet, baseAlone), 0.25);  // the base shows through in silence
        }
}

// A look without accents of its own adds the gathered light to its base,
// which draws straight into the target (as does every look whose accents do
// not read the base): above the economy tier the light has
// a texel per pixel (its rows run up the picture), so every pixel of the
// result is the base's plus its light texel, within the target's half-float
// rounding. Blending off, the base cleared or the light read upside down all
// break it.
TEST(HighFidelitySceneAugmentedBackendGpu, ALookWithoutAccentsAddsItsLightToTheBaseInTheTarget)
{
    PictureRun run;
    ASSERT_TRUE(run.device);
    ManualClock clock(200.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(clock, true);
    const std::string worlds[] = {older + "geometry", older + "electric-veins", newer + "ember-celebration",
                                  newer + "luminous-silk"};
    const uint32_t width = 96, height = 54;
    for (const auto& world : worlds)
        for (uint32_t seed : {3u, 8u}) {
            SCOPED_TRACE(world + " seed " + std::to_string(seed));
            auto backend = augment(*run.device, world, std::nullopt, seed, VisualQualityTier::high);
            // Guards the choice of worlds: one that read its base would draw it offscreen, and the
            // sum checked below would no longer describe its picture.
            ASSERT_FALSE(HighFidelitySceneAugmentedBackend::readsBasePicture(
                HighFidelitySceneAugmentedBackend::sceneStyle(VisualSystemID(world))));
            // Same backend, seed and music for both pictures. The base's picture depends only on
            // the seed and the size, so it equals what lies under the light in the second one.
            const Pixels base = run.draw(*backend, seed, &kicks, false, width, height);
            const Pixels enhanced = run.draw(*backend, seed, &kicks, true, width, height);
            EXPECT_FALSE(backend->baseTexture());
            // The check below pairs texels with pixels one to one, which needs the light at the
            // full width.
            ASSERT_EQ(backend->lightTexture()->width(), width);
            const Pixels light = readBack(*run.device, *backend->lightTexture());
            double worst = 0.0, lit = 0.0;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    for (size_t k = 0; k < 3; ++k) {
                        const size_t i = (size_t(y) * width + x) * 3 + k;
                        // The light's rows run the other way: pixel row 0 takes light row 53 and
                        // row 53 takes row 0. Negative light counts as none.
                        const double added = std::max(0.0f, light.rgb[(size_t(height - 1 - y) * width + x) * 3 + k]);
                        const double expected = base.rgb[i] + added;
                        // Dividing by 1 + expected makes the error absolute for dark pixels and
                        // relative for bright ones, as half-float steps grow with the value. An
                        // error of 0.004 at an expected 3 counts as 0.001.
                        worst = std::max(worst, std::fabs(enhanced.rgb[i] - expected) / (1.0 + expected));
                        lit = std::max(lit, added);
                    }
            // Without this, a light texture that was black throughout would satisfy the sum
            // trivially.
            EXPECT_GT(lit, 0.01);   // there is light to add
            // A half keeps 11 significant bits, so its steps are at most about 0.001 of the value.
            // The bound leaves room for rounding in the base, the light and the result.
            EXPECT_LT(worst, 2e-3);
        }
}

// The economy tier gathers the composite's light on a grid over the volume;
// every other tier gathers it at every pixel, which is the march itself. Over
// a family of worlds, base pictures and atmospheres, under kicks, the two
// pictures stay within a small tolerance of each other.
TEST(HighFidelitySceneAugmentedBackendGpu, EconomyLightStaysCloseToThePerPixelMarch)
{
    PictureRun run;
    ASSERT_TRUE(run.device);
    ManualClock clock(200.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(clock, true);

    const std::string worlds[] = {older + "geometry", newer + "winter-wonderland", newer + "tidal-horizon",
                                  newer + "molten-overhang", newer + "singularity-bloom", older + "laser-cathedral",
                                  newer + "ember-celebration"};
    // Each world is drawn with two pairs of seed and atmosphere, so the grid is tested under a low
    // and a full atmosphere and over two base pictures.
    for (const auto& world : worlds)
        for (const auto& [seed, atmosphere] : {std::pair{2u, RenderDetail::low}, std::pair{7u, RenderDetail::full}}) {
            SCOPED_TRACE(world + " seed " + std::to_string(seed));
            // The two backends differ only in tier. With the same seed, music and frames, what
            // separates their pictures comes from the tier.
            auto economy = augment(*run.device, world, std::nullopt, seed, VisualQualityTier::economy);
            auto standard = augment(*run.device, world, std::nullopt, seed, VisualQualityTier::high);
            const Pixels grid = run.draw(*economy, seed, &kicks, true, 480, 270, 10, atmosphere);
            const Pixels exact = run.draw(*standard, seed, &kicks, true, 480, 270, 10, atmosphere);
            // The economy light's width follows the volume, 32 cells times the scale, whatever the
            // size of the target. The other tier's light is as wide as the picture. These checks
            // make sure that two different paths are compared.
            ASSERT_EQ(economy->lightTexture()->width(), 32u * HighFidelitySceneAugmentedBackend::economyLightScale);
            ASSERT_EQ(standard->lightTexture()->width(), 480u);
            float worst = 0.0f;
            // The largest single difference is kept beside the mean, as an error in a few pixels
            // would vanish among 480 * 270 * 3 values.
            for (size_t i = 0; i < grid.rgb.size(); ++i) worst = std::max(worst, std::fabs(grid.rgb[i] - exact.rgb[i]));
            // The volume's light alone moves these pictures by some 0.02 on average and 0.4 at most.
            EXPECT_EQ(grid.nonFinite, 0u);
            // Both bounds are about a twentieth of what the light itself contributes: 0.001
            // against a mean of 0.02, and 0.02 against a peak of 0.4. Leaving the light out would
            // therefore fail both.
            EXPECT_LT(meanDifference(grid, exact), 0.001);
            EXPECT_LT(worst, 0.02f);
        }
}

} // namespace
} // namespace velorama
