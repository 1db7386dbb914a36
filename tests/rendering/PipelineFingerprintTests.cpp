/*
 * Pins down when two render pipeline descriptors may share a cache key. A key combines the
 * device's registry ID, the identity of the shader function objects and a flat list of settings.
 * The tests alter copies of one descriptor and compare the keys, so a setting left out of the list
 * shows up as two keys that are wrongly equal.
 */
#include "platform/gpu/RecordingDevice.h"
#include "rendering/RenderPipelineFingerprint.h"
#include "rendering/VramaShaderCache.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

namespace {

struct Fixture {
    RecordingDevice device;
    // Made from `device`, which therefore has to be declared first.
    std::shared_ptr<ShaderLibrary> library = device.makeLibrary(velorama::testing::testShadersDirectory());

    // Every call makes new function objects, so two results never share a key. Tests that vary one
    // setting copy a single result instead.
    RenderPipelineDescriptor descriptor() const
    {
        RenderPipelineDescriptor d;
        d.label = "first";
        d.vertexFunction = library->makeFunction("vrama_test_colored_vertex");
        d.fragmentFunction = library->makeFunction("vrama_test_colored_fragment");
        d.colorAttachments[0].pixelFormat = PixelFormat::rgba16Float;
        d.depthAttachmentPixelFormat = PixelFormat::depth32Float;
        return d;
    }
};

} // namespace

TEST(PipelineFingerprint, EverySettingTheCacheDistinguishesChangesTheKeyAndNothingElseDoes)
{
    Fixture f;
    const auto base = f.descriptor();
    const RenderKey key = makeRenderKey(f.device, base);
    ASSERT_EQ(key.configuration.size(), renderConfigurationLength);
    EXPECT_EQ(key.device, f.device.registryID());
    // Functions are identified by object address, not by name.
    EXPECT_EQ(key.vertex, base.vertexFunction.get());

    auto relabelled = base;
    relabelled.label = "second";
    // Neither the label nor the archives affect the pipeline's settings, so key and hash must stay
    // the same.
    relabelled.binaryArchives.push_back(nullptr);
    EXPECT_EQ(makeRenderKey(f.device, relabelled), key);
    EXPECT_EQ(RenderKeyHash{}(makeRenderKey(f.device, relabelled)), RenderKeyHash{}(key));

    struct Change {
        const char* what;
        void (*apply)(RenderPipelineDescriptor&);
    };
    // The changes also reach attachments 3 and 7, which the base descriptor leaves untouched:
    // unused attachments are part of the key too.
    const Change changes[] = {
        {"sample count", [](auto& d) { d.rasterSampleCount = 4; }},
        {"alpha to coverage", [](auto& d) { d.alphaToCoverageEnabled = true; }},
        {"rasterization", [](auto& d) { d.rasterizationEnabled = false; }},
        {"depth format", [](auto& d) { d.depthAttachmentPixelFormat = PixelFormat::invalid; }},
        {"topology", [](auto& d) { d.inputPrimitiveTopology = PrimitiveTopologyClass::line; }},
        {"attachment 0 blending", [](auto& d) { d.colorAttachments[0].blendingEnabled = true; }},
        {"attachment 3 format", [](auto& d) { d.colorAttachments[3].pixelFormat = PixelFormat::r32Float; }},
        {"attachment 7 write mask", [](auto& d) { d.colorAttachments[7].writeMask = colorWriteRed; }},
        {"attachment 7 alpha operation", [](auto& d) { d.colorAttachments[7].alphaBlendOperation = BlendOperation::max; }},
        {"no fragment function", [](auto& d) { d.fragmentFunction = nullptr; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // A fresh copy each time keeps changes from adding up, and it shares the function objects,
        // so only the setting can alter the key.
        auto changed = base;
        change.apply(changed);
        EXPECT_NE(makeRenderKey(f.device, changed), key);
    }
}

TEST(PipelineFingerprint, AVertexDescriptorAtItsDefaultsStillDiffersFromNone)
{
    Fixture f;
    auto with = f.descriptor();
    with.vertexDescriptor = VertexDescriptor{};
    const auto configuration = renderPipelineConfiguration(with);
    ASSERT_EQ(configuration.size(), renderConfigurationLengthWithVertexDescriptor);
    // Slot 79 records whether a vertex descriptor is present, which tells one full of defaults
    // from none at all.
    EXPECT_EQ(configuration[79], 1u);
    EXPECT_EQ(renderPipelineConfiguration(f.descriptor())[79], 0u);
    EXPECT_NE(makeRenderKey(f.device, with), makeRenderKey(f.device, f.descriptor()));

    auto stride = with;
    stride.vertexDescriptor->layouts[15].stride = 48;
    EXPECT_NE(makeRenderKey(f.device, stride), makeRenderKey(f.device, with));
}

TEST(PipelineFingerprint, EqualSettingsWithOtherFunctionObjectsOrAnotherDeviceGiveOtherKeys)
{
    Fixture f;
    auto a = f.descriptor();
    auto b = f.descriptor();   // the same names, made again: other objects
    EXPECT_NE(makeRenderKey(f.device, a), makeRenderKey(f.device, b));
    // Once the function objects are shared the keys match, so their identity was the only
    // difference.
    b.vertexFunction = a.vertexFunction;
    b.fragmentFunction = a.fragmentFunction;
    EXPECT_EQ(makeRenderKey(f.device, a), makeRenderKey(f.device, b));
    RecordingDevice other;
    // The same descriptor on a second device gets another key, because the registry IDs differ.
    EXPECT_NE(makeRenderKey(other, a), makeRenderKey(f.device, a));
    EXPECT_EQ(VramaShaderCache::renderKey(f.device, a), makeRenderKey(f.device, a));
}
