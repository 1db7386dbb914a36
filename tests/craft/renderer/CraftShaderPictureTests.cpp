// The Craft shaders on llvmpipe at 128×72: a probe in place of the graph
// fragment reads back the uniforms, lanes and bound textures exactly; the
// node kinds' pictures are checked for what each promises, on small
// documents built here; the motion fields stay finite under extreme lanes.

#include "CraftGpuHarness.h"
#include "CraftRendererTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>

namespace velorama {
namespace {

using namespace testing;

bool compileWorks(CraftGpuHarness& harness)
{
    return harness.device && harness.ready();
}

float luminance(const std::array<float, 4>& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

float largestDifference(const CraftPicture& a, const CraftPicture& b)
{
    float most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.pixels[i][c] - b.pixels[i][c]));
    return most;
}

size_t litPixels(const CraftPicture& p, float above = 0.05f)
{
    return size_t(std::count_if(p.pixels.begin(), p.pixels.end(), [&](const auto& c) { return luminance(c) > above; }));
}

CraftPicture renderDocument(const CraftDocument& document, const std::function<void(CraftGpuHarness&)>& setUp = {},
                            double elapsed = 1.0)
{
    CraftGpuHarness harness;
    EXPECT_TRUE(compileWorks(harness));
    if (!compileWorks(harness)) return {};
    EXPECT_TRUE(harness.load(compiled(document)));
    if (setUp) setUp(harness);
    return harness.render(elapsed);
}

// Loads `document` into each harness and draws `frames` frames of 1/60 s
// there, then one more into its picture.
void renderAlike(const CraftDocument& document, std::initializer_list<std::pair<CraftGpuHarness*, CraftPicture*>> runs,
                 int frames, float onset = 0)
{
    for (auto [h, picture] : runs) {
        ASSERT_TRUE(compileWorks(*h));
        ASSERT_TRUE(h->load(compiled(document)));
        h->audition.onset = onset;
        for (int frame = 1; frame <= frames; ++frame) h->frame(frame / 60.0, 1.0 / 60.0);
        *picture = h->render((frames + 1) / 60.0);
    }
}

// A document of the given kinds with parameters set by name on the node of each kind.
CraftDocument documentOf(const std::vector<CraftNodeKind>& kinds,
                         const std::map<CraftNodeKind, std::map<std::string, double>>& parameters = {})
{
    return craftDocument(kinds, [&](CraftNode& node) {
        if (auto found = parameters.find(node.kind); found != parameters.end())
            for (const auto& [name, value] : found->second) node.parameters[name] = value;
    });
}

TEST(CraftShaderPictures, AProbeFragmentReadsTheUniformsLanesAndBoundTexturesBackExactly)
{
    TempDir folder;
    const auto shipped = std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders";
    for (const char* name : {"craft_records.glsl", "craft_frame.glsl", "craft_lanes.glsl",
                             "craft_pass_constants.glsl", "craft_source_box.glsl", "vrama_fullscreen_triangle.glsl",
                             "craft_vertex.vert"})
        std::filesystem::copy_file(shipped / name, folder / name);
    std::filesystem::copy_file(testShadersDirectory() / "vrama_test_craft_probe_fragment.frag",
                               folder / "vrama_test_craft_probe_fragment.frag");
    CraftGraphPassEncoder::Shaders probe;
    probe.directory = folder.path();
    probe.fragment = "vrama_test_craft_probe_fragment";
    CraftGpuHarness harness(32, 4, probe);
    ASSERT_TRUE(harness.ready());

    // Two image steps: the second reads the first's picture as its input.
    CompiledCraftProgram program = compiled(documentOf({CraftNodeKind::colorGrade, CraftNodeKind::bloom},
                                                       {{CraftNodeKind::bloom, {{"threshold", 0.25}, {"radius", 0.5}}}}));
    ASSERT_EQ(program.executionSteps.size(), 2u);
    program.executionSteps[1].inputs = {{0, program.executionSteps[0].outputResourceSlot, "image"}};
    program.finalImageResourceSlot = program.executionSteps[1].outputResourceSlot;
    program.feedbackHistoryFrames = 3;
    program.particleCapacity = 4096;
    ASSERT_TRUE(harness.load(program));
    for (uint32_t slot = 0; slot < 4; ++slot) {
        auto texture = harness.device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 1, 1, gpu::textureUsageShaderRead, "media"));
        const uint16_t texel[4] = {floatToHalf(0.125f * float(slot + 1)), floatToHalf(1), floatToHalf(0), floatToHalf(1)};
        harness.device->replaceRegion(*texture, gpu::Region{{}, {1, 1, 1}}, 0, texel, sizeof texel);
        harness.bindings.media[slot] = texture;
    }
    harness.audition.bass = 0.25f;
    harness.audition.mids = 0.5f;
    harness.audition.highs = 0.75f;
    harness.audition.energy = 1.5f;
    harness.audition.kick = 2;
    harness.audition.release = 3;
    harness.audition.stateExposure = 0.5f;
    const auto picture = harness.render(3.5, 0.015625);
    auto column = [&](uint32_t k) { return picture.at(k, 1); };

    EXPECT_EQ(column(0), (std::array<float, 4>{3.5f, 0.015625f, 32, 4}));
    EXPECT_EQ(column(1), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.5f}));
    EXPECT_EQ(column(2), (std::array<float, 4>{2, 0, 0, 0}));
    EXPECT_EQ(column(3), (std::array<float, 4>{0, 0, 0, 3}));
    EXPECT_EQ(column(4), (std::array<float, 4>{1, 1, 1, 0.5f}));
    EXPECT_EQ(column(5), (std::array<float, 4>{2, 0, 0, 3}));
    EXPECT_EQ(column(18)[0], 32);   // 4096 particles: 32 groups
    EXPECT_EQ(column(6), (std::array<float, 4>{1, 1, 0, 0}));   // the bloom node, with an input
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(column(7 + slot), (std::array<float, 4>{0.125f * float(slot + 1), 1, 0, 1})) << slot;
    EXPECT_EQ(column(11), (std::array<float, 4>{0, 0, 0, 0}));   // no history yet: the empty texture
    EXPECT_EQ(column(12), (std::array<float, 4>{0, 0, 0, 0}));   // no fields
    EXPECT_EQ(column(13), (std::array<float, 4>{3.5f, 0.015625f, 32, 4}));   // the first pass's column 0
    EXPECT_NEAR(column(17)[0], 0.25f, 1e-3);
    EXPECT_NEAR(column(17)[1], 0.5f, 1e-3);

    // The next frame samples the history: the picture the first frame left.
    const auto second = harness.render(3.5, 0.015625);
    EXPECT_EQ(second.at(11, 1), picture.at(0, 0));
}

TEST(CraftShaderPictures, ColourGradeAtSaturationZeroGivesGrey)
{
    const auto coloured = renderDocument(documentOf({CraftNodeKind::particleEmitter}, {{CraftNodeKind::particleEmitter, {{"amount", 1.0}}}}));
    ASSERT_FALSE(coloured.pixels.empty());
    float spread = 0;
    for (const auto& c : coloured.pixels) spread = std::max(spread, std::abs(c[0] - c[1]));
    ASSERT_GT(spread, 0.05f);   // the emitter alone is coloured

    for (double hue : {0.5, 0.1, 0.9}) {
        const auto grey = renderDocument(documentOf({CraftNodeKind::particleEmitter, CraftNodeKind::colorGrade},
                                                    {{CraftNodeKind::particleEmitter, {{"amount", 1.0}}},
                                                     {CraftNodeKind::colorGrade, {{"saturation", 0.0}, {"hue", hue}}}}));
        for (const auto& c : grey.pixels) {
            ASSERT_LE(std::abs(c[0] - c[1]), 1.0f / 255.0f);
            ASSERT_LE(std::abs(c[1] - c[2]), 1.0f / 255.0f);
        }
    }
}

TEST(CraftShaderPictures, AChromaticSplitOfZeroChangesNothingAndAboveZeroSplitsTheChannels)
{
    const std::map<std::string, double> shape{{"repeat", 0.4}, {"scale", 0.6}};
    const auto plain = renderDocument(documentOf({CraftNodeKind::sdfGeometry}, {{CraftNodeKind::sdfGeometry, shape}}));
    const auto none = renderDocument(documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::chromaticSplit},
                                                {{CraftNodeKind::sdfGeometry, shape},
                                                 {CraftNodeKind::chromaticSplit, {{"amount", 0.0}, {"transient", 1.0}}}}),
                                     [](CraftGpuHarness& h) { h.audition.onset = 1; });
    ASSERT_FALSE(plain.pixels.empty());
    EXPECT_LE(largestDifference(plain, none), 1e-3f);
    const auto split = renderDocument(documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::chromaticSplit},
                                                 {{CraftNodeKind::sdfGeometry, shape},
                                                  {CraftNodeKind::chromaticSplit, {{"amount", 1.0}}}}));
    EXPECT_GT(largestDifference(plain, split), 0.05f);
}

TEST(CraftShaderPictures, CameraZoomScalesThePicture)
{
    auto lit = [](double zoom) {
        return litPixels(renderDocument(documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::camera},
                                                   {{CraftNodeKind::sdfGeometry, {{"repeat", 0.0}, {"scale", 0.4}}},
                                                    {CraftNodeKind::camera, {{"zoom", zoom}}}})));
    };
    const size_t neutral = lit(0.5), closer = lit(0.8), farther = lit(0.2);
    ASSERT_GT(neutral, 0u);
    EXPECT_GT(double(closer), 1.8 * double(neutral));
    EXPECT_LT(double(farther), 0.6 * double(neutral));
}

TEST(CraftShaderPictures, BloomBrightensOnlyAboveItsThreshold)
{
    const std::map<std::string, double> shape{{"repeat", 0.0}, {"scale", 0.5}};
    const auto plain = renderDocument(documentOf({CraftNodeKind::sdfGeometry}, {{CraftNodeKind::sdfGeometry, shape}}));
    ASSERT_FALSE(plain.pixels.empty());
    const auto bloomed = renderDocument(documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::bloom},
                                                   {{CraftNodeKind::sdfGeometry, shape},
                                                    {CraftNodeKind::bloom, {{"threshold", 0.1}, {"intensity", 1.0}}}}));
    size_t brighter = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        const float before = luminance(plain.pixels[i]), after = luminance(bloomed.pixels[i]);
        if (before < 0.1f - 0.02f) { ASSERT_NEAR(after, before, 1e-3f) << i; }   // below the threshold: as it was
        if (after > before + 0.01f) ++brighter;
    }
    EXPECT_GT(brighter, 50u);
    const auto high = renderDocument(documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::bloom},
                                                {{CraftNodeKind::sdfGeometry, shape},
                                                 {CraftNodeKind::bloom, {{"threshold", 2.0}, {"intensity", 1.0}}}}));
    EXPECT_LE(largestDifference(plain, high), 1e-3f);
}

// The emitter's and the bloom's passes shade only where their gate finds the
// node may change the picture; where it does not, they keep their input. The
// picture must be the very one the whole pass draws, over emitters placed
// anywhere with any spread (mapped to the bass too) and blooms of any
// threshold over bright and dark input.
TEST(CraftShaderPictures, GatedPassesDrawTheVeryPictureOfTheirWholePass)
{
    struct Case {
        std::string name;
        CraftDocument document;
        float bass;
    };
    std::vector<Case> cases;
    const double spots[][2] = {{0.5, 0.5}, {0.05, 0.1}, {0.9, 0.85}, {0.3, 0.95}};
    const double spreads[] = {0.15, 0.3, 0.58, 1.0};
    for (size_t i = 0; i < 4; ++i) {
        CraftDocument d = documentOf({CraftNodeKind::particleEmitter, CraftNodeKind::bloom},
                                     {{CraftNodeKind::particleEmitter, {{"amount", 1.0}, {"size", 0.6}, {"spread", spreads[i]}}},
                                      {CraftNodeKind::bloom, {{"threshold", 0.05 + 0.3 * double(i)}, {"intensity", 1.0}}}});
        d.nodes[0].x = spots[i][0];
        d.nodes[0].y = spots[i][1];
        cases.push_back({"emitter " + std::to_string(i), d, 0.5f});
    }
    CraftDocument mapped = documentOf({CraftNodeKind::particleEmitter}, {{CraftNodeKind::particleEmitter, {{"amount", 1.0}}}});
    auto spread = CraftMusicalMapping::make(CraftMusicalSource::bass, mapped.nodes[0].id, "spread", 0.8, 0.1);
    spread.attackSeconds = 0;
    mapped.choreography.mappings = {spread};
    cases.push_back({"spread on the bass", mapped, 0.7f});
    for (double threshold : {0.0, 0.3, 0.9, 3.0})
        cases.push_back({"bloom over geometry at " + std::to_string(threshold),
                         documentOf({CraftNodeKind::sdfGeometry, CraftNodeKind::bloom},
                                    {{CraftNodeKind::sdfGeometry, {{"repeat", 0.6}, {"edge", 0.3}}},
                                     {CraftNodeKind::bloom, {{"threshold", threshold}, {"radius", 0.8}, {"intensity", 1.0}}}}),
                         0.5f});

    // The emitter's pass over the outline of its cloud (the default), behind
    // its gate, and over the whole picture.
    CraftGraphPassEncoder::Shaders gatedEmitters, ungated;
    gatedEmitters.outlines = false;
    ungated.gate = "no_such_gate";
    ungated.outlines = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CraftGpuHarness outlined;
        CraftGpuHarness gated(128, 72, gatedEmitters);
        CraftGpuHarness whole(128, 72, ungated);
        ASSERT_TRUE(compileWorks(outlined) && compileWorks(gated) && compileWorks(whole));
        for (auto* h : {&outlined, &gated, &whole}) {
            ASSERT_TRUE(h->load(compiled(c.document)));
            h->audition.bass = c.bass;
        }
        const auto a = gated.render(1.5), b = whole.render(1.5), o = outlined.render(1.5);
        EXPECT_TRUE(gated.encoder->gatePipeline(CraftNodeKind::particleEmitter));
        EXPECT_FALSE(whole.encoder->gatePipeline(CraftNodeKind::particleEmitter));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
        EXPECT_EQ(differing, 0u);
        // The outline's triangles hand the pixels their point interpolated
        // from other corners than the full-screen triangle's: it may differ
        // in its last bits, and a particle's edge by a rounding.
        ASSERT_EQ(o.pixels.size(), b.pixels.size());
        EXPECT_LT(largestDifference(o, b), 2e-3f);
        EXPECT_GT(litPixels(b, 0.02f), 5u);   // something to gate
    }
}

// A frame that binds no motion field draws its main pass with the build that
// leaves the field out and reads the history at the pixel: its picture is
// the one the swirling build draws with the empty field, whether the history
// is missing or holds a picture that shows through the ground, but for the
// rounding of the swirling build's filtered read.
TEST(CraftShaderPictures, TheMainPassWithoutAFieldDrawsWhatItsSwirlingBuildDraws)
{
    for (const bool withHistory : {false, true}) {
        SCOPED_TRACE(withHistory ? "over a history" : "without a history");
        CraftGpuHarness still, swirling;
        ASSERT_TRUE(compileWorks(still) && compileWorks(swirling));
        swirling.mainPipeline.still = nullptr;   // the swirling build stands in
        for (auto* h : {&still, &swirling}) {
            ASSERT_TRUE(h->load(compiled(CraftDocument::make())));
            h->audition.energy = 0.7f;
            if (!withHistory) continue;
            // A diagonal ramp, brighter than the ground, unlike from pixel to pixel.
            const uint32_t w = h->target->width(), ht = h->target->height();
            std::vector<uint16_t> ramp(size_t(w) * ht * 4);
            for (uint32_t y = 0; y < ht; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                        ramp[(size_t(y) * w + x) * 4 + c] = floatToHalf(0.01f * float((x * (c + 1) + 3 * y) % 97));
            h->history.texture = h->device->makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, w, ht, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                "ramp"));
            h->device->replaceRegion(*h->history.texture, gpu::Region{{}, {w, ht, 1}}, 0, ramp.data(), size_t(w) * 8);
            h->history.valid = true;
        }
        const auto a = still.render(0.5), b = swirling.render(0.5);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        // The swirling build's filtered read at the pixel's centre rounds
        // the history a little (within a unit of the half float's last place).
        EXPECT_LE(largestDifference(a, b), 1e-3f);
        if (withHistory) {
            EXPECT_GT(litPixels(a, 0.2f), 100u);   // the ramp shows through
        }
    }
}

// A 16 × 8 picture of colour ramps up to `gain` with an alpha ramp.
std::shared_ptr<gpu::Texture> rampPicture(CraftGpuHarness& h, float gain)
{
    std::vector<uint16_t> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (float v : {gain * x / 15.0f, gain * y / 7.0f, 0.5f, 0.4f + 0.6f * float((x + y) % 5) / 4.0f})
                texels.push_back(floatToHalf(v));
    auto texture = h.device->makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 16, 8, gpu::textureUsageShaderRead, "media"));
    h.device->replaceRegion(*texture, gpu::Region{{}, {16, 8, 1}}, 0, texels.data(), 16 * 8);
    return texture;
}

// A source's pass drawn over the rectangle round its box draws the picture of
// its pass over the whole image: turned, moved off the canvas, in each
// presentation, corner-pinned, cropped and mirrored, over geometry; a box too
// small to draw leaves its input. The rectangle's triangles hand the pixels
// their point interpolated from other corners than the full-screen
// triangle's, which may round its last bits differently.
TEST(CraftShaderPictures, ASourceDrawnOverItsBoxDrawsThePictureOfItsWholePass)
{
    using K = CraftNodeKind;
    struct Case {
        const char* name;
        std::map<std::string, double> lanes;
        std::array<float, 4> metadata;   // y: media aspect / canvas aspect, z: presentation, w: orientation
        std::array<float, 4> crop, cornerA, cornerB;
    };
    const std::array<float, 4> whole{0, 0, 1, 1}, top{0, 0, 1, 0}, bottom{0, 1, 1, 1};
    const std::vector<Case> cases = {
        {"fit, wide", {{"scale", 0.6}}, {0, 2.25f, 0, 0}, whole, top, bottom},
        {"fill, turned and moved", {{"scale", 0.5}, {"rotation", 0.13}, {"x", 0.3}, {"y", 0.7}}, {0, 0.6f, 1, 0},
         whole, top, bottom},
        {"original, off the canvas", {{"scale", 0.9}, {"x", 0.95}, {"y", 0.1}, {"anchorX", 0.2}}, {0, 1.3f, 2, 0},
         whole, top, bottom},
        {"stretch, pinned, cropped, mirrored and turned",
         {{"scale", 0.7}, {"rotation", 0.61}, {"scaleX", 1.3}, {"scaleY", 0.6}}, {0, 1, 3, 5},
         {0.1f, 0.2f, 0.7f, 0.6f}, {0.1f, 0.0f, 0.9f, 0.2f}, {0.0f, 1.0f, 1.1f, 0.8f}},
        {"too small to draw", {{"scale", 0.0}}, {0, 1, 0, 0}, whole, top, bottom},
    };
    CraftGraphPassEncoder::Shaders wholePasses;
    wholePasses.outlines = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftDocument document = documentOf({K::sdfGeometry, K::media},
                                                  {{K::sdfGeometry, {{"repeat", 0.6}}}, {K::media, c.lanes}});
        CraftGpuHarness boxed, full(128, 72, wholePasses);
        CraftPicture a, b;
        for (auto [h, picture] : {std::pair{&boxed, &a}, std::pair{&full, &b}}) {
            ASSERT_TRUE(compileWorks(*h));
            ASSERT_TRUE(h->load(compiled(document)));
            auto& node = h->program.nodes[1];
            ASSERT_EQ(node.header[0], uint32_t(K::media));
            node.header[3] = 1;
            node.mediaMetadata = c.metadata;
            node.clipCrop = c.crop;
            node.clipCornerA = c.cornerA;
            node.clipCornerB = c.cornerB;
            h->bindings.media[0] = rampPicture(*h, 1.0f);
            *picture = h->render(0.75);
        }
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_LT(largestDifference(a, b), 2e-3f);
    }
}

// The shipped shaders copied into `folder` with the emitters' rational forms
// of the sine (over a half turn, and over any angle) put back to the sine.
std::optional<CraftGraphPassEncoder::Shaders> shadersWithTheSine(const TempDir& folder)
{
    const auto shipped = std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders";
    std::filesystem::copy(shipped, folder.path(), std::filesystem::copy_options::recursive);
    const auto lanes = folder.path() / "craft_lanes.glsl";
    std::string text;
    {
        std::ifstream in(lanes);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::pair<std::string, std::string> bodies[] = {{"float craftSinPi01(float x)", "sin(3.14159265 * x)"},
                                                          {"float craftSin(float x)", "sin(x)"}};
    for (const auto& [signature, sine] : bodies) {
        const size_t start = text.find(signature);
        const size_t end = text.find("\n}", start);
        if (start == std::string::npos || end == std::string::npos) return std::nullopt;
        text.replace(start, end - start, signature + "\n{\n    return " + sine + ";");
    }
    std::ofstream(lanes, std::ios::trunc) << text;
    CraftGraphPassEncoder::Shaders sine;
    sine.directory = folder.path();
    return sine;
}

// The particles swell and fade over their lives by a rational form of the
// sine rather than the sine itself; a build of the shaders with the sine draws
// the same clouds, single and in a run, at any size, amount and spread, to
// within 1/255 of a pixel's value (the form is within 0.0017 of the sine).
TEST(CraftShaderPictures, ParticlesSwellByTheirRationalSineAsByTheSine)
{
    using K = CraftNodeKind;
    TempDir folder;
    const auto withTheSine = shadersWithTheSine(folder);
    ASSERT_TRUE(withTheSine);
    const CraftGraphPassEncoder::Shaders sine = *withTheSine;

    struct Case {
        const char* name;
        std::vector<K> kinds;
        std::map<std::string, double> lanes;
    };
    const std::vector<Case> cases = {
        {"small and dense", {K::particleEmitter}, {{"amount", 1.0}, {"size", 0.1}, {"spread", 0.8}}},
        {"large", {K::particleEmitter}, {{"amount", 0.7}, {"size", 1.0}, {"spread", 0.5}}},
        {"moved by a flow, in a run of two", {K::flowField, K::particleEmitter, K::particleEmitter},
         {{"amount", 0.9}, {"size", 0.5}, {"spread", 0.6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftDocument document = documentOf(c.kinds, {{K::particleEmitter, c.lanes}});
        for (int frames : {3, 50}) {
            CraftGpuHarness rational, exact(128, 72, sine);
            CraftPicture a, b;
            renderAlike(document, {{&rational, &a}, {&exact, &b}}, frames);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(a.pixels.size(), b.pixels.size());
            EXPECT_LT(largestDifference(a, b), 1.0f / 255.0f) << frames;
            EXPECT_GT(litPixels(b), 20u) << frames;
        }
    }
}

// The ribbons wave and fade by the rational form over each half turn; a
// build with the sine draws the same bands, thin or wide, calm or curling,
// still or carried by a fluid. The form is within 0.0017 of the sine, so a
// band's fade moves by under 1/1000 and its centre by a few thousandths of a
// pixel: the pictures agree to a fraction of 1/255 on average, and only the
// edge of a band thinner than a pixel, which such a shift moves across a
// pixel's centre, may differ by more than 1/255, never by 16/255.
TEST(CraftShaderPictures, RibbonsWaveAndFadeByTheRationalSineAsByTheSine)
{
    using K = CraftNodeKind;
    TempDir folder;
    const auto withTheSine = shadersWithTheSine(folder);
    ASSERT_TRUE(withTheSine);
    struct Case {
        const char* name;
        std::vector<K> kinds;
        std::map<std::string, double> lanes;
    };
    const std::vector<Case> cases = {
        {"thin and curling", {K::ribbonEmitter}, {{"amount", 1.0}, {"width", 0.0}, {"speed", 0.8}, {"curl", 1.0}}},
        {"wide and calm", {K::ribbonEmitter}, {{"amount", 0.7}, {"width", 1.0}, {"speed", 0.2}, {"curl", 0.3}}},
        {"carried by a fluid", {K::ribbonEmitter, K::fluidField},
         {{"amount", 0.9}, {"width", 0.4}, {"speed", 0.5}, {"curl", 0.7}, {"life", 0.2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftDocument document = documentOf(c.kinds, {{K::ribbonEmitter, c.lanes}});
        for (int frames : {3, 50}) {
            CraftGpuHarness rational, exact(128, 72, *withTheSine);
            CraftPicture a, b;
            renderAlike(document, {{&rational, &a}, {&exact, &b}}, frames, 0.6f);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(a.pixels.size(), b.pixels.size());
            double total = 0;
            for (size_t i = 0; i < a.pixels.size(); ++i)
                for (size_t ch = 0; ch < 3; ++ch) total += std::abs(a.pixels[i][ch] - b.pixels[i][ch]);
            EXPECT_LT(total / double(a.pixels.size() * 3), 0.5 / 255.0) << frames;
            EXPECT_LT(largestDifference(a, b), 16.0f / 255.0f) << frames;
            EXPECT_GT(litPixels(b), 20u) << frames;
        }
    }
}

// A bloom over an emitter or a source that drew on the ground draws over
// the outline that node drew over (the ground is at or below its threshold,
// so it changes nothing there) and its picture is the one of its gated pass
// over the whole image: the outline placed anywhere, turned or off the
// canvas, thresholds low and high, and a threshold of 0, which blooms the
// ground itself and so draws over the whole picture again. The outlines'
// triangles may round the last bits of a point differently than the
// full-screen triangle.
TEST(CraftShaderPictures, ABloomOverAnOutlineOnTheGroundDrawsThePictureOfItsWholePass)
{
    using K = CraftNodeKind;
    struct Case {
        const char* name;
        K drawer;
        std::map<std::string, double> lanes;
        double threshold;
    };
    const std::vector<Case> cases = {
        {"source centred", K::media, {{"scale", 0.5}}, 0.55},
        {"source turned and moved", K::media, {{"scale", 0.4}, {"rotation", 0.13}, {"x", 0.3}, {"y", 0.7}}, 0.3},
        {"source off the canvas", K::media, {{"scale", 0.9}, {"x", 0.95}, {"y", 0.1}}, 0.9},
        {"ground blooms", K::media, {{"scale", 0.4}}, 0.0},
        {"source, low", K::media, {{"scale", 0.6}, {"x", 0.2}}, 0.01},
        {"emitter", K::particleEmitter, {{"amount", 1.0}, {"size", 0.8}, {"spread", 0.4}}, 0.02},
        {"emitter at the edge", K::particleEmitter, {{"amount", 1.0}, {"size", 0.8}, {"spread", 0.6}, {"x", 0.9}}, 0.05},
    };
    CraftGraphPassEncoder::Shaders wholePasses;
    wholePasses.outlines = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, double> bloom = {{"threshold", c.threshold}, {"radius", 0.8}, {"intensity", 1.0}};
        CraftGpuHarness outlined, full(128, 72, wholePasses), bare;
        CraftPicture a, b, plain;
        for (auto [h, picture] : {std::pair{&outlined, &a}, std::pair{&full, &b}, std::pair{&bare, &plain}}) {
            ASSERT_TRUE(compileWorks(*h));
            ASSERT_TRUE(h->load(compiled(h == &bare ? documentOf({c.drawer}, {{c.drawer, c.lanes}})
                                                    : documentOf({c.drawer, K::bloom}, {{c.drawer, c.lanes}, {K::bloom, bloom}}))));
            if (c.drawer == K::media) {
                h->program.nodes[0].header[3] = 1;
                h->bindings.media[0] = rampPicture(*h, 3.0f);
            }
            *picture = h->render(0.75);
        }
        EXPECT_TRUE(outlined.encoder->outlinesInput(K::bloom));
        EXPECT_FALSE(full.encoder->outlinesInput(K::bloom));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_LT(largestDifference(a, b), 2e-3f);
        EXPECT_GT(largestDifference(plain, b), 0.02f);   // the bloom shows
    }
}

// A frame that keeps its final image as the history by trading it out of the
// graph's slots leaves the next frames the very picture a copy of the target
// leaves them: feedback reads it, and the slot it replaced is drawn again.
TEST(CraftShaderPictures, AHistoryTradedOutOfTheSlotsFeedsBackAsACopyWould)
{
    using K = CraftNodeKind;
    const CraftDocument document = documentOf({K::sdfGeometry, K::feedback, K::colorGrade, K::feedback},
                                              {{K::sdfGeometry, {{"repeat", 0.6}, {"rotation", 0.3}}},
                                               {K::feedback, {{"amount", 0.8}, {"zoom", 0.6}, {"rotation", 0.6}}}});
    CraftGpuHarness traded, copied;
    traded.tradeHistory = true;
    CraftPicture a, b;
    renderAlike(document, {{&traded, &a}, {&copied, &b}}, 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(traded.history.valid);
    EXPECT_NE(traded.history.texture, copied.history.texture);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_GT(litPixels(a, 0.05f), 200u);
}

// Passes that read the frame's motion image draw the picture of passes that
// work their motion out, with fields and force fields (flat from the vertex
// stage and, beyond them, from the records) pushing emitters and geometry:
// the image is half the picture's size and read filtered, so a particle's or
// a band's edge may fall a little elsewhere, never far (displayed colours off
// by less than a quarter of 1/255 on average, at most 0.5 % of the pixels by
// more than 16/255).
TEST(CraftShaderPictures, TheMotionImageMovesPixelsAsThePassesWouldThemselves)
{
    for (int forces : {2, 10}) {
        SCOPED_TRACE(forces);
        std::vector<CraftNodeKind> kinds{CraftNodeKind::flowField, CraftNodeKind::particleEmitter,
                                         CraftNodeKind::ribbonEmitter, CraftNodeKind::sdfGeometry};
        for (int i = 0; i < forces; ++i) kinds.push_back(CraftNodeKind::forceField);
        int forceIndex = 0;
        CraftDocument document = craftDocument(kinds, [&](CraftNode& node) {
            if (node.kind == CraftNodeKind::forceField) {
                node.parameters["strength"] = forceIndex % 2 ? 0.95 : 0.1;
                node.x = 0.2 + 0.06 * forceIndex;
                node.y = 0.3 + 0.04 * forceIndex;
                ++forceIndex;
            }
            if (node.kind == CraftNodeKind::particleEmitter) node.parameters["amount"] = 1.0;
            if (node.kind == CraftNodeKind::ribbonEmitter) node.parameters["amount"] = 1.0;
        });
        // Each layer draws its own pass (a run of them rounds differently).
        CraftGraphPassEncoder::Shaders sharedMotion;
        sharedMotion.layers = "no_such_layers";
        CraftGraphPassEncoder::Shaders ownMotion = sharedMotion;
        ownMotion.motion = "no_such_motion";
        CraftGpuHarness shared(128, 72, sharedMotion);
        CraftGpuHarness own(128, 72, ownMotion);
        CraftPicture a, b;
        renderAlike(document, {{&shared, &a}, {&own, &b}}, 3);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(shared.encoder->motionPipeline({}));
        EXPECT_FALSE(own.encoder->motionPipeline({}));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        double sum = 0;
        size_t off = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            float worst = 0;
            for (size_t c = 0; c < 3; ++c) {
                const float d = std::abs(std::clamp(a.pixels[i][c], 0.0f, 1.0f) - std::clamp(b.pixels[i][c], 0.0f, 1.0f));
                sum += d;
                worst = std::max(worst, d);
            }
            off += worst > 16.0f / 255.0f;
        }
        // A motion image without its motion, or upside down, is off by 2.7 to
        // 4.9 of 255 on average and by more than 16 of 255 on 8 to 15 % of
        // the pixels.
        EXPECT_LT(sum / (3.0 * double(a.pixels.size())), 0.25 / 255.0);
        EXPECT_LE(double(off), 0.005 * double(a.pixels.size()));
        EXPECT_GT(litPixels(a, 0.02f), 50u);
    }
}

// A run of effects drawn in one pass draws the picture of the effects' own
// passes: every chain here, of effects in any order with seeded lanes, over
// sharp geometry and with the history feedback reads, behind a bloom or
// longer than one run holds, differs from its passes' picture only by the
// rounding of the half-float images between them and, along edges, where an
// effect reads between pixels: there the run works the picture before out at
// the point, where the passes blend rounded pixels of it, so the difference
// stays within what the passes' picture spans two pixels around (1% beyond
// it at most) and is small on average (at this size edges are much of it).
TEST(CraftShaderPictures, AnEffectRunDrawsThePictureOfItsEffectsPasses)
{
    using K = CraftNodeKind;
    const std::vector<std::vector<K>> chains = {
        {K::feedback, K::chromaticSplit, K::colorGrade, K::camera},
        {K::camera, K::colorGrade, K::chromaticSplit, K::feedback, K::camera},
        {K::chromaticSplit, K::camera, K::chromaticSplit, K::colorGrade},
        {K::colorGrade, K::feedback, K::colorGrade, K::camera, K::colorGrade, K::feedback, K::colorGrade, K::camera},
        {K::feedback, K::bloom, K::colorGrade, K::camera},
        {K::camera, K::chromaticSplit, K::feedback},
    };
    std::mt19937 random(29);
    std::uniform_real_distribution<double> lane(0.2, 0.8);
    for (size_t c = 0; c < chains.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<K> kinds{K::sdfGeometry, K::particleEmitter};
        kinds.insert(kinds.end(), chains[c].begin(), chains[c].end());
        CraftDocument document = craftDocument(kinds, [&](CraftNode& node) {
            if (node.kind == K::sdfGeometry) node.parameters = {{"repeat", 0.6}, {"edge", 0.2}, {"scale", 0.7}};
            else if (node.kind == K::particleEmitter) node.parameters["amount"] = 1.0;
            else if (node.kind == K::bloom) node.parameters["threshold"] = 0.2;
            else
                for (auto& [name, value] : node.parameters) value = lane(random);
            // A camera that enlarges much shows the passes' twice-blended edges
            // blurred beyond the pixels around them: the run blends once.
            if (node.kind == K::camera) node.parameters["zoom"] = 0.4 + 0.2 * lane(random);
        });
        CraftGraphPassEncoder::Shaders ownPasses;
        ownPasses.effects = "no_such_effects";
        CraftGpuHarness run;
        CraftGpuHarness passes(128, 72, ownPasses);
        CraftPicture a, b;
        renderAlike(document, {{&run, &a}, {&passes, &b}}, 3, 0.6f);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<K> firstTwo(chains[c].begin(), chains[c].begin() + 2);
        EXPECT_TRUE(run.encoder->runPipeline(firstTwo.data(), 2) || firstTwo[1] == K::bloom);
        EXPECT_FALSE(passes.encoder->runPipeline(firstTwo.data(), 2));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        // Each difference beyond what the passes' picture spans around the
        // pixel, relative to the value where it is brighter than 1.
        float most = 0;
        double total = 0;
        for (uint32_t y = 0; y < b.height; ++y)
            for (uint32_t x = 0; x < b.width; ++x)
                for (size_t k = 0; k < 3; ++k) {
                    float low = b.at(x, y)[k], high = low;
                    for (uint32_t ny = y > 1 ? y - 2 : 0; ny <= std::min(y + 2, b.height - 1); ++ny)
                        for (uint32_t nx = x > 1 ? x - 2 : 0; nx <= std::min(x + 2, b.width - 1); ++nx) {
                            low = std::min(low, b.at(nx, ny)[k]);
                            high = std::max(high, b.at(nx, ny)[k]);
                        }
                    const float scale = std::max(1.0f, std::abs(b.at(x, y)[k]));
                    const float difference = std::abs(a.at(x, y)[k] - b.at(x, y)[k]);
                    total += difference / scale;
                    most = std::max(most, (difference - (high - low)) / scale);
                }
        const double mean = total / double(b.pixels.size() * 3);
        EXPECT_LT(most, 0.01f);
        EXPECT_LT(mean, 0.03);
        EXPECT_GT(litPixels(a, 0.02f), 50u);
    }
}

// A run of ribbons and geometry, or of particle emitters (behind one gate),
// drawn in one pass draws the very picture of their own passes but for the
// rounding of the half-float images between them: moved by the frame's motion
// image (a field and force fields) or not moved at all, with seeded lanes,
// emitters' clouds apart and overlapping, longer than one run holds.
TEST(CraftShaderPictures, ALayerOrEmitterRunDrawsThePictureOfItsOwnPasses)
{
    using K = CraftNodeKind;
    struct Case {
        std::vector<K> kinds;
        bool moved;
        K first, second;   // a pair of the run's kinds
    };
    const std::vector<Case> cases = {
        {{K::flowField, K::forceField, K::forceField, K::ribbonEmitter, K::sdfGeometry, K::ribbonEmitter,
          K::sdfGeometry, K::ribbonEmitter, K::sdfGeometry, K::ribbonEmitter},
         true, K::ribbonEmitter, K::sdfGeometry},
        {{K::sdfGeometry, K::ribbonEmitter, K::sdfGeometry}, false, K::ribbonEmitter, K::sdfGeometry},
        {{K::flowField, K::forceField, K::forceField, K::particleEmitter, K::particleEmitter, K::particleEmitter,
          K::particleEmitter},
         true, K::particleEmitter, K::particleEmitter},
        {std::vector<K>(8, K::particleEmitter), false, K::particleEmitter, K::particleEmitter},
    };
    std::mt19937 random(30);
    std::uniform_real_distribution<double> lane(0.1, 0.9);
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        CraftDocument document = craftDocument(cases[c].kinds, [&](CraftNode& node) {
            if (node.kind != K::ribbonEmitter && node.kind != K::sdfGeometry && node.kind != K::particleEmitter)
                return;
            for (auto& [name, value] : node.parameters) value = lane(random);
            node.parameters[node.kind == K::sdfGeometry ? "scale" : "amount"] = 0.9;
            if (node.kind == K::particleEmitter) node.parameters["size"] = 0.7;
            node.x = lane(random);
            node.y = lane(random);
        });
        CraftGraphPassEncoder::Shaders ownPasses;
        ownPasses.layers = "no_such_layers";
        CraftGpuHarness run;
        CraftGpuHarness passes(128, 72, ownPasses);
        CraftPicture a, b;
        renderAlike(document, {{&run, &a}, {&passes, &b}}, 2);
        ASSERT_FALSE(HasFatalFailure());
        const K pair[] = {cases[c].first, cases[c].second};
        EXPECT_TRUE(run.encoder->runPipeline(pair, 2, cases[c].moved));
        if (pair[0] == K::particleEmitter) {
            EXPECT_TRUE(run.encoder->runGatePipeline(2));
        }
        EXPECT_FALSE(passes.encoder->runPipeline(pair, 2, cases[c].moved));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        float most = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (size_t k = 0; k < 4; ++k)
                most = std::max(most, std::abs(a.pixels[i][k] - b.pixels[i][k]) /
                                          std::max(1.0f, std::abs(b.pixels[i][k])));
        EXPECT_LT(most, 4e-3f);
        EXPECT_GT(litPixels(a, 0.05f), 200u);
    }
}

TEST(CraftShaderPictures, EmittersPutTheirNodeColourOnTheBackground)
{
    for (CraftNodeKind kind : {CraftNodeKind::particleEmitter, CraftNodeKind::ribbonEmitter}) {
        SCOPED_TRACE(craftNodeKind::displayName(kind));
        const auto document = documentOf({kind}, {{kind, {{"amount", 1.0}}}});
        const auto colour = compiled(document).nodes[0].color;
        const auto picture = renderDocument(document);
        ASSERT_FALSE(picture.pixels.empty());
        size_t tinted = 0;
        for (const auto& c : picture.pixels) {
            // Lit well above the ground, in the node colour's proportions.
            if (luminance(c) < 0.05f) continue;
            const float scale = c[0] / std::max(colour[0], 1e-3f);
            if (std::abs(c[2] - colour[2] * scale) < 0.15f * std::max(scale, 1.0f)) ++tinted;
        }
        EXPECT_GT(tinted, 20u);
    }
}

TEST(CraftShaderPictures, AKindZeroMappingOnBassChangesThePicture)
{
    CraftDocument document = documentOf({CraftNodeKind::sdfGeometry}, {{CraftNodeKind::sdfGeometry, {{"repeat", 0.0}, {"scale", 0.2}}}});
    auto mapping = CraftMusicalMapping::make(CraftMusicalSource::bass, document.nodes[0].id, "scale", 0.5, 0);
    mapping.attackSeconds = 0;
    mapping.releaseSeconds = 0;
    document.choreography.mappings = {mapping};
    ASSERT_EQ(compiled(document).mappings.size(), 1u);
    const auto quiet = renderDocument(document, [](CraftGpuHarness& h) { h.audition.bass = 0; });
    const auto loud = renderDocument(document, [](CraftGpuHarness& h) { h.audition.bass = 1; });
    EXPECT_GT(largestDifference(quiet, loud), 0.1f);
    EXPECT_GT(litPixels(loud), litPixels(quiet));
}

TEST(CraftShaderPictures, AFlowFieldMovesAPatternBetweenFrames)
{
    CraftGpuHarness harness;
    ASSERT_TRUE(harness.ready());
    auto document = documentOf({CraftNodeKind::flowField, CraftNodeKind::sdfGeometry},
                               {{CraftNodeKind::flowField, {{"strength", 1.0}, {"advection", 1.0}}},
                                {CraftNodeKind::sdfGeometry, {{"repeat", 0.8}, {"scale", 0.9}, {"rotation", 0.0}}}});
    auto program = compiled(document);
    ASSERT_EQ(program.motionFieldNodeIndices.size(), 1u);
    ASSERT_TRUE(harness.load(program));
    harness.audition.stateMotion = 0;   // the shape itself holds still
    const auto first = harness.render(1.0, 1.0 / 60.0);
    CraftPicture later;
    for (int frame = 1; frame <= 30; ++frame) later = harness.render(1.0, 1.0 / 60.0);
    EXPECT_GT(largestDifference(first, later), 0.1f);
}

// Particles behind nine force fields, one of them pushing hard at the middle
// and the others at rest (strength 0.5): the strong one at `strongAt` among
// them, or none. Interleaved, a colour grade stands before each force field,
// so the records between them are no force fields.
CraftDocument particlesWithForces(std::optional<size_t> strongAt, bool interleaved)
{
    std::vector<CraftNodeKind> kinds{CraftNodeKind::particleEmitter};
    for (int i = 0; i < 9; ++i) {
        if (interleaved) kinds.push_back(CraftNodeKind::colorGrade);
        kinds.push_back(CraftNodeKind::forceField);
    }
    size_t force = 0;
    return craftDocument(kinds, [&](CraftNode& node) {
        if (node.kind == CraftNodeKind::particleEmitter) {
            node.parameters["amount"] = 1.0;
            return;
        }
        if (node.kind != CraftNodeKind::forceField) return;
        const bool strong = strongAt && force++ == *strongAt;
        node.parameters["strength"] = strong ? 1.0 : 0.5;
        node.parameters["radius"] = 0.8;
    });
}

// The first force fields reach the pixels flat from the vertex stage and the
// others from the records: a push is the same wherever its field stands,
// among other forces or behind records of other kinds.
TEST(CraftShaderPictures, AForceFieldPushesTheParticlesWhereverItStandsAmongTheForces)
{
    for (bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "together");
        const auto still = renderDocument(particlesWithForces(std::nullopt, interleaved));
        ASSERT_FALSE(still.pixels.empty());
        const auto first = renderDocument(particlesWithForces(size_t(0), interleaved));
        for (size_t at : {size_t(0), size_t(7), size_t(8)}) {
            SCOPED_TRACE("strong force " + std::to_string(at));
            const auto pushed = at == 0 ? first : renderDocument(particlesWithForces(at, interleaved));
            EXPECT_GT(largestDifference(still, pushed), 0.1f);
            EXPECT_LE(largestDifference(first, pushed), 1e-6f);
        }
    }
}

// A force field pushes a motion field's texels through its mapped lanes.
TEST(CraftShaderPictures, AForceFieldAndItsMappingPushTheMotionField)
{
    auto fieldAfterSteps = [](double strength, bool mappedToBass) {
        CraftGpuHarness harness(32, 18);
        EXPECT_TRUE(harness.ready());
        if (!harness.ready()) return CraftPicture{};
        auto document = documentOf({CraftNodeKind::springChain, CraftNodeKind::forceField},
                                   {{CraftNodeKind::springChain, {{"impulse", 0.0}}},
                                    {CraftNodeKind::forceField, {{"strength", strength}, {"radius", 0.8}}}});
        if (mappedToBass) {
            auto mapping = CraftMusicalMapping::make(CraftMusicalSource::bass, document.nodes[1].id, "strength", 0.5, 0);
            mapping.attackSeconds = mapping.releaseSeconds = 0;
            mapping.combineMode = CraftModulationCombineMode::additive;
            document.choreography.mappings = {mapping};
        }
        auto program = compiled(document);
        program.fieldResolution = 96;
        EXPECT_TRUE(harness.load(program));
        harness.audition.bass = 1;
        for (int frame = 1; frame <= 6; ++frame) harness.frame(frame / 60.0, 1.0 / 60.0);
        EXPECT_EQ(harness.fields->currentTextures().size(), 1u);
        return readPicture(*harness.device, *harness.fields->currentTextures()[0]);
    };
    const auto atRest = fieldAfterSteps(0.5, false);
    ASSERT_FALSE(atRest.pixels.empty());
    EXPECT_GT(largestDifference(atRest, fieldAfterSteps(1.0, false)), 0.01f);
    // The bass adds 0.5 to the resting strength: as hard a push as the strong one.
    EXPECT_LE(largestDifference(fieldAfterSteps(0.5, true), fieldAfterSteps(1.0, false)), 1e-3f);
}

// 10,000 steps of one field kind, pushed by a force field, with every lane
// at +4 or -4 (the signs swap part way) and the music at 4.
void expectFiniteAfterExtremeSteps(CraftNodeKind kind)
{
    CraftGpuHarness harness(32, 18);
    ASSERT_TRUE(harness.ready());
    auto program = compiled(documentOf({kind, CraftNodeKind::forceField}));
    ASSERT_EQ(program.motionFieldNodeIndices.size(), 1u);
    program.fieldResolution = 96;
    auto setLanes = [&](float sign) {
        for (auto& node : program.nodes)
            for (size_t lane = 0; lane < 12; ++lane) node.lane(lane) = lane % 2 ? -4.0f * sign : 4.0f * sign;
        harness.program = program;
    };
    ASSERT_TRUE(harness.load(program));
    setLanes(1);
    harness.audition.bass = harness.audition.energy = harness.audition.kick = harness.audition.impact = 4;
    harness.audition.stateMotion = 4;
    double elapsed = 0;
    for (int frame = 0; frame < 334; ++frame) {   // 30 steps a frame
        elapsed += 0.25;
        harness.frame(elapsed, 0.25);
        if (frame == 150) setLanes(-1);
    }
    ASSERT_EQ(harness.fields->currentTextures().size(), 1u);
    const auto field = readPicture(*harness.device, *harness.fields->currentTextures()[0]);
    for (const auto& texel : field.pixels)
        for (float v : texel) ASSERT_TRUE(std::isfinite(v));
}

TEST(CraftShaderPictures, TenThousandFlowFieldStepsAtExtremeLanesStayFinite)
{
    expectFiniteAfterExtremeSteps(CraftNodeKind::flowField);
}

TEST(CraftShaderPictures, TenThousandFluidFieldStepsAtExtremeLanesStayFinite)
{
    expectFiniteAfterExtremeSteps(CraftNodeKind::fluidField);
}

TEST(CraftShaderPictures, TenThousandSpringChainStepsAtExtremeLanesStayFinite)
{
    expectFiniteAfterExtremeSteps(CraftNodeKind::springChain);
}

TEST(CraftShaderPictures, TenThousandFlockStepsAtExtremeLanesStayFinite)
{
    expectFiniteAfterExtremeSteps(CraftNodeKind::flock);
}

// At the economy tier the fields run at half their resolution (a quarter of
// the texels), their terms between neighbouring texels scaled to match.
// Stepped alike for half a second from rest, pushed by a force field, a half
// field must hold what the full one holds over the same 2 × 2 texels, texel
// by texel and overall. A fluid and a flock (texel-scale vortices, birds
// seeded texel by texel) keep their resolution and step as before.
TEST(CraftShaderPictures, AFieldAtHalfItsResolutionHoldsWhatTheFullOneHolds)
{
    auto fieldAt = [](CraftNodeKind kind, double scale) {
        CraftGpuHarness harness(64, 36);
        EXPECT_TRUE(harness.ready());
        if (!harness.ready()) return CraftPicture{};
        auto program = compiled(documentOf({kind, CraftNodeKind::forceField}));
        program.fieldResolution = 192;
        EXPECT_TRUE(harness.load(program));
        harness.fields->configure(program, scale);
        harness.audition.bass = 0.8f;
        harness.audition.energy = 0.6f;
        harness.audition.kick = 1;
        for (int frame = 1; frame <= 30; ++frame) harness.frame(1.0 + frame / 60.0, 1.0 / 60.0);
        EXPECT_EQ(harness.fields->currentTextures().size(), 1u);
        return readPicture(*harness.device, *harness.fields->currentTextures()[0]);
    };
    struct Case {
        CraftNodeKind kind;
        double texelApart;   // of what the full field holds, velocity and carried value
        double overallApart;
    };
    for (const auto kind : {CraftNodeKind::fluidField, CraftNodeKind::flock}) {
        SCOPED_TRACE(int(kind));
        const auto full = fieldAt(kind, 1.0), kept = fieldAt(kind, 0.5);
        ASSERT_EQ(kept.width, 192u);
        EXPECT_EQ(largestDifference(full, kept), 0.0f);
    }
    for (const Case& c : {Case{CraftNodeKind::flowField, 0.02, 0.02}, Case{CraftNodeKind::springChain, 0.05, 0.05}}) {
        SCOPED_TRACE(int(c.kind));
        const auto full = fieldAt(c.kind, 1.0), half = fieldAt(c.kind, 0.5);
        ASSERT_EQ(full.width, 192u);
        ASSERT_EQ(half.width, 96u);
        ASSERT_EQ(half.height, 54u);
        double apart = 0, held = 0, heldHalf = 0;
        for (uint32_t y = 0; y < half.height; ++y)
            for (uint32_t x = 0; x < half.width; ++x)
                for (size_t ch = 0; ch < 3; ++ch) {
                    const double over = (full.at(2 * x, 2 * y)[ch] + full.at(2 * x + 1, 2 * y)[ch] +
                                         full.at(2 * x, 2 * y + 1)[ch] + full.at(2 * x + 1, 2 * y + 1)[ch]) / 4.0;
                    apart += std::abs(half.at(x, y)[ch] - over);
                    held += std::abs(over);
                    heldHalf += std::abs(half.at(x, y)[ch]);
                }
        ASSERT_GT(held, 0.01 * 96 * 54) << "a field at rest proves nothing";
        EXPECT_LE(apart, c.texelApart * held);
        EXPECT_NEAR(heldHalf / held, 1.0, c.overallApart);
    }
}
} // namespace
} // namespace velorama
