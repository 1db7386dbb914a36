/*
 * Checks how shader source is found, expanded and classified, mostly as plain text and once on a
 * real GPU context. A library turns a name into a function that carries its stage, its expanded
 * source and a digest; the tests compare those values, or place the functions in pipeline
 * descriptors to have them compiled. The tests of shipped shaders walk a directory instead of a
 * list, so a newly added shader is covered without a change here. The last test needs neither
 * folder nor device, as it classifies bare GLSL strings.
 */
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include "SourceTree.h"

using namespace velorama;
using namespace velorama::gpu;

TEST(GpuShaderLibrary, FindsFunctionsByNameWithTheirStageAndExpandsIncludesAndDefines)
{
    ShaderLibrary library(1, velorama::testing::testShadersDirectory());
    auto vertex = library.makeFunction("vrama_test_colored_vertex");
    ASSERT_TRUE(vertex);
    EXPECT_EQ(vertex->stage(), ShaderStage::vertex);
    // The expansion is checked from both sides: the helper's text has arrived, and no quoted
    // include directive is left for a GLSL compiler, which has no such directive in the core
    // language.
    EXPECT_NE(vertex->source().find("vec2 testStyleOffset()"), std::string::npos) << "the include was not expanded";
    EXPECT_EQ(vertex->source().find("#include \""), std::string::npos);

    auto styled = library.makeFunction("vrama_test_colored_vertex", {{"VRAMA_STYLE", "1u"}});
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // GLSL wants #version ahead of other code, and the define must follow it at once to be seen by
    // the code that tests it.
    EXPECT_EQ(styled->source().rfind("#version 450 core\n#define VRAMA_STYLE 1u\n", 0), 0u) << styled->source();
    // Defines are part of what the digest covers. Asking again without them must give the first
    // digest back, so the styled variant has not displaced the plain one.
    EXPECT_NE(styled->digest(), vertex->digest());
    EXPECT_EQ(library.makeFunction("vrama_test_colored_vertex")->digest(), vertex->digest());

    EXPECT_EQ(library.makeFunction("vrama_test_coordinates_kernel")->stage(), ShaderStage::compute);
    EXPECT_EQ(library.makeFunction("vrama_test_gradient_fragment")->stage(), ShaderStage::fragment);
}

TEST(GpuShaderLibrary, UnknownOrUnsafeNamesAreNotFoundAndIncludesCannotLeaveTheFolder)
{
    ShaderLibrary library(1, velorama::testing::testShadersDirectory());
    // A name that cannot be used is an ordinary miss, reported as null: absent, empty, climbing
    // out of the folder, in the wrong letter case, or given with a file extension.
    for (const char* name : {"vrama_missing", "", "../shaders/vrama_fullscreen_vertex", "Vrama_Test_Colored_Vertex",
                             "vrama_test_common.glsl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(library.makeFunction(name), nullptr);
    }
    // This failure is an exception and not a null, so a caller can tell a shader that cannot be
    // built from a name that is not found.
    EXPECT_THROW(library.makeFunction("vrama_test_escape"), GpuError);

    velorama::testing::TempDir folder;
    // The shortest possible cycle, a file that includes itself; expansion that did not watch for
    // this would never finish.
    velorama::testing::writeFile(folder / "vrama_loop.frag", "#version 450 core\n#include \"vrama_loop.frag\"\n");
    EXPECT_THROW(ShaderLibrary(1, folder.path()).makeFunction("vrama_loop"), GpuError) << "an include cycle must end";
}

TEST(GpuShaderLibrary, EveryShippedShaderCompilesOnTheGpu)
{
    auto device = velorama::testing::makeHeadlessDevice();
    auto library = device->makeLibrary();
    std::vector<std::shared_ptr<ShaderFunction>> vertices, fragments, kernels;
    // The iterator does not enter subfolders, and its order is unspecified. Functions are
    // therefore sorted by stage first, and linking waits until the vertex functions have all been
    // collected.
    for (const auto& entry : std::filesystem::directory_iterator(library->directory())) {
        if (entry.path().extension() == ".glsl") continue;   // helpers, compiled within the functions that include them
        const auto name = entry.path().stem().string();
        auto function = library->makeFunction(name);
        // The nested conditional yields a reference to one of the three vectors, so the push lands
        // in the real one. Whatever is neither vertex nor fragment is taken for a kernel.
        ASSERT_TRUE(function) << name;
        (function->stage() == ShaderStage::vertex ? vertices : function->stage() == ShaderStage::fragment ? fragments : kernels)
            .push_back(function);
    }
    // With no vertex function the fragment loop would have nothing to link against, and would
    // report failures with an empty message.
    ASSERT_FALSE(vertices.empty());
    for (const auto& kernel : kernels) {
        ComputePipelineDescriptor d;
        d.computeFunction = kernel;
        EXPECT_NO_THROW(device->makeComputePipelineState(d)) << kernel->name();
    }
    // A fragment function links with the vertex function it is written for:
    // its namesake ("…_fragment" beside "…_vertex") when there is one, else any
    // shipped vertex function whose outputs it reads.
    for (const auto& fragment : fragments) {
        std::string namesake = fragment->name();
        // The 9 is the length of "_fragment": "vrama_test_gradient_fragment" becomes
        // "vrama_test_gradient_vertex". A name without that part is left as it is.
        if (const size_t at = namesake.rfind("_fragment"); at != std::string::npos) namesake.replace(at, 9, "_vertex");
        std::vector<std::shared_ptr<ShaderFunction>> candidates = vertices;
        // Moves the namesake to the front and keeps the others in order behind it, so they are
        // still tried when the namesake does not link.
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const auto& vertex) { return vertex->name() == namesake; });
        std::string lastError;
        bool linked = false;
        for (const auto& vertex : candidates) {
            RenderPipelineDescriptor d;
            d.vertexFunction = vertex;
            d.fragmentFunction = fragment;
            d.colorAttachments[0].pixelFormat = PixelFormat::rgba16Float;
            try {
                device->makeRenderPipelineState(d);
                linked = true;
                break;
            } catch (const GpuError& error) {
                // A failed pairing is expected here and is no test failure by itself. The message
                // kept is that of the last candidate tried, which need not be the namesake.
                lastError = error.what();
            }
        }
        EXPECT_TRUE(linked) << fragment->name() << ": " << lastError;
    }
}

TEST(GpuShaderLibrary, ShippedVertexFunctionsBindBelowTheFragmentSlots)
{
    // Vertex and fragment stages share GL's binding points: a vertex function
    // binding at fragmentBindingOffset or above would read a fragment slot.
    const std::regex binding(R"(binding\s*=\s*(\d+))");
    auto library = std::make_shared<ShaderLibrary>(1, std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(library->directory())) {
        if (entry.path().extension() != ".vert") continue;
        auto function = library->makeFunction(entry.path().stem().string());
        ASSERT_TRUE(function);
        // This is the source after expansion, so bindings declared in an included helper are
        // checked too.
        const std::string& source = function->source();
        // A function may share the fragment stage's records when it says so.
        if (source.find("Reads the fragment stage's bindings on purpose") != std::string::npos) continue;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), binding); it != std::sregex_iterator(); ++it)
            EXPECT_LT(std::stoul((*it)[1]), fragmentBindingOffset) << function->name();
        // Counts the shaders really compared, not those skipped above, so the final check fails if
        // the folder is empty or every shader opted out.
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// What counts as a store to memory, which on a software rasteriser decides
// whether a barrier after a draw must wait for it.
TEST(GpuShaderLibrary, TellsShadersThatStoreToMemoryFromThoseThatOnlyRead)
{
    struct Case {
        const char* glsl;
        bool writes;
    };
    // A buffer block counts as a store unless it is readonly; writeonly, coherent and unqualified
    // blocks all count, as do image stores, image atomics and atomic counters. Comments are
    // ignored both ways: a store inside one does not count, and a readonly inside one does not
    // excuse the block after it. A readonly under #ifdef may be absent, so that block counts as
    // writing. Names must match whole, hence the case with myimageStore.
    const Case cases[] = {
        {"layout(std430, binding = 0) readonly buffer Particles { vec4 p[]; };", false},
        {"layout(std430, binding = 0) restrict readonly buffer P { vec4 p[]; };", false},
        {"layout(std430, binding = 1) buffer Results { float r[]; };", true},
        {"layout(std430, binding = 1) writeonly buffer Results { float r[]; };", true},
        {"layout(std430) coherent buffer Shared { uint n; };", true},
        {"buffer Plain { uint n; };", true},
        {"layout(r32f) uniform image2D i; void main() { imageStore(i, ivec2(0), vec4(1)); }", true},
        {"void main() { imageAtomicAdd(i, ivec2(0), 1u); }", true},
        {"layout(binding = 0) uniform atomic_uint counter;", true},
        {"// imageStore(i, p, v) and a buffer Results { }\nvoid main() {}", false},
        {"/* layout(std430) buffer Results { float r[]; }; */ void main() {}", false},
        {"// readonly\nlayout(std430) buffer Results { float r[]; };", true},
        {"#ifdef READING\nreadonly\n#endif\nbuffer Results { float r[]; };", true},
        {"layout(binding = 0) uniform sampler2D s; void main() { float n = textureSize(s, 0).x; }", false},
        {"uniform Block { vec4 v; }; void main() { float myimageStore = 1.0; }", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glslWritesMemory(c.glsl), c.writes) << c.glsl;
}
