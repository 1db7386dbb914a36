// velorama-thumbnails end to end: one world rendered twice gives the same
// bytes, the picture is a 128 × 84 JPEG that the thumbnail reads and that is
// not black.

#include "app/workspace/DirectLookThumbnail.h"
#include "output/VisualBackendFactory.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velorama::testing {
namespace {

// The macro has to expand to a string literal, because it is joined to the path at compile time.
const std::string kTool = VELORAMA_TOOLS_DIR "/velorama-thumbnails/velorama-thumbnails";

std::vector<uint8_t> bytesOf(const std::filesystem::path& file)
{
    // A file that cannot be opened gives an empty vector and no error, so the caller has to check
    // for emptiness.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int runTool(const std::filesystem::path& output, const std::vector<std::string>& worlds, const TempDir& dir)
{
    std::vector<std::string> argv{kTool, "--output", output.string()};
    for (const auto& world : worlds) {
        argv.push_back("--world");
        argv.push_back(world);
    }
    // Offscreen video and software GL let the tool run without a display or a graphics card. The
    // log is named after the output folder, so two runs keep separate logs.
    ChildProcess child(argv, {"SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1"}, dir / (output.filename().string() + ".log"));
    return child.wait(240.0 * kSanitizerSlowdown);
}

TEST(ThumbnailTool, RendersTheSameBytesTwice)
{
    TempDir dir;
    const VisualSystemID drawn{"local.velorama.visual.electric-veins"};
    // Makes sure the chosen world is not drawn by the scene2D backend, which this test is not
    // meant to exercise.
    ASSERT_NE(VisualBackendFactory::kindOf(drawn), VisualBackendKind::scene2D);

    EXPECT_EQ(runTool(dir / "first", {drawn.rawValue()}, dir), 0);
    EXPECT_EQ(runTool(dir / "second", {drawn.rawValue()}, dir), 0);
    const std::string name = ui::DirectLookThumbnail::fileName("collection-plasma");
    const auto first = bytesOf(dir / "first" / name);
    ASSERT_FALSE(first.empty()) << bytesOf(dir / "first.log").size();
    EXPECT_EQ(first, bytesOf(dir / "second" / name)) << "byte-identical on a second run";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "first")) ++files;
    EXPECT_EQ(files, 1u) << "only the world asked for";

    const auto picture = ui::decodeLookThumbnail(first);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128u);
    EXPECT_EQ(picture->height, 84u);
    size_t lit = 0;
    // The comparison adds 0 or 1 for each pixel; a pixel counts as lit when its three colours sum
    // to more than 30 out of 765.
    for (size_t i = 0; i + 3 < picture->rgba.size(); i += 4) lit += picture->rgba[i] + picture->rgba[i + 1] + picture->rgba[i + 2] > 30;
    // 128 × 84 is 10752 pixels, so more than 1075 of them must be lit.
    EXPECT_GT(lit, picture->rgba.size() / 4 / 10) << "the world shows, not a black frame";
}

} // namespace
} // namespace velorama::testing
