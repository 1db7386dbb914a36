// velorama-stage end to end: a private PulseAudio server, the tool on the
// offscreen driver, and its captured stage frames read back from PNG.

#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "support/GpuTestDevice.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include <fstream>
#include <sstream>

using namespace velorama;
using namespace velorama::testing;

namespace {

const std::string kTool = VELORAMA_TOOLS_DIR "/velorama-stage/velorama-stage";

struct Run {
    int exitCode = -1;
    std::string log;
};

Run runStage(const TempDir& dir, const std::vector<std::string>& args, const std::string& name)
{
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto logFile = dir / (name + ".log");
    ChildProcess child(argv,
                       {"SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                        "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string()},
                       logFile);
    Run run;
    run.exitCode = child.wait(90.0 * kSanitizerSlowdown);
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    return run;
}

// Mean of the RGB channels over the picture, and how many pixels are not black.
struct Picture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    size_t litPixels() const
    {
        size_t lit = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (rgba[i] > 8 || rgba[i + 1] > 8 || rgba[i + 2] > 8) ++lit;
        return lit;
    }
};

Picture readPicture(gpu::Device& device, const std::filesystem::path& file)
{
    auto texture = TextureLoader(device).newTextureWithContentsOfFile(file, {});
    return {device.readPixels(*texture), texture->width(), texture->height()};
}

} // namespace

TEST(StageTool, RejectsBadOptionsAndExplainsItself)
{
    EXPECT_EQ(runCommand({kTool, "--help"}).exitCode, 0);
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--window", "12x"},
                                                                 {"--seconds", "nan"},
                                                                 {"--world", "no.such.world"},
                                                                 {"--display"},
                                                                 {"--at", "x:next"},
                                                                 {"--at", "1:bogus"},
                                                                 {"--at", "-1:next"},
                                                                 {"--capture-at", "1:"},
                                                                 {"--bogus", "1"}}) {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), bad.begin(), bad.end());
        const auto result = runCommand(argv);
        EXPECT_EQ(result.exitCode, 2) << bad[0];
        EXPECT_NE(result.output.find("usage: velorama-stage"), std::string::npos) << result.output;
    }
}

// The same world, once in silence and once while a kick train plays through
// system audio: the two last stage frames differ and neither is black.
TEST(StageTool, PlaysAWorldFromSystemAudioAndCapturesTheStage)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    // Four seconds of the world itself: under the race detector on a busy machine the
    // world's shaders alone can take that long, and a stage still showing its first
    // picture looks the same with or without music.
    const std::vector<std::string> common{"--world", "local.velorama.visual.electric-veins", "--window", "320x180",
                                          "--seconds", std::to_string(4.0 * kSanitizerSlowdown)};

    auto silentArgs = common;
    silentArgs.insert(silentArgs.end(), {"--capture", (dir / "silence.png").string()});
    const auto silent = runStage(dir, silentArgs, "silence");
    ASSERT_EQ(silent.exitCode, 0) << silent.log;
    EXPECT_NE(silent.log.find("Presentation range: SDR; surface=stage;"), std::string::npos) << silent.log;
    EXPECT_NE(silent.log.find("Submitted first frame at "), std::string::npos) << silent.log;

    const auto kicks = (dir / "kicks.wav").string();
    const auto made = runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", kicks, "synth", "0.12", "sine",
                                  "150:50", "fade", "l", "0", "0.12", "0.11", "pad", "0", "0.38", "repeat", "240"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto player = server.play(kicks, PulseTestServer::kSpeakers);
    auto kickArgs = common;
    kickArgs.insert(kickArgs.end(), {"--capture", (dir / "kicks.png").string()});
    const auto kicked = runStage(dir, kickArgs, "kicks");
    ASSERT_EQ(kicked.exitCode, 0) << kicked.log;
    EXPECT_EQ(kicked.log.find("could not start"), std::string::npos) << "system audio must be live: " << kicked.log;

    auto device = makeHeadlessDevice();
    const auto quiet = readPicture(*device, dir / "silence.png");
    const auto loud = readPicture(*device, dir / "kicks.png");
    ASSERT_EQ(quiet.rgba.size(), loud.rgba.size());
    EXPECT_GT(quiet.litPixels(), quiet.rgba.size() / 4 / 20) << "the silent stage is not black";
    EXPECT_GT(loud.litPixels(), loud.rgba.size() / 4 / 20) << "the kicked stage is not black";
    EXPECT_NE(quiet.rgba, loud.rgba);
}

// A journey named by its title is drawn by the journey renderer: prepared on
// the worker, then shown without an error, neither black nor flat.
class StageJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(StageJourney, PlaysTheNamedJourney)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    const auto run = runStage(dir, {"--world", GetParam(), "--window", "320x180", "--seconds", "5", "--capture",
                                    (dir / "journey.png").string()},
                              "journey");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.log.find("world backend"), std::string::npos) << run.log;
    auto device = makeHeadlessDevice();
    const auto picture = readPicture(*device, dir / "journey.png");
    EXPECT_GT(picture.litPixels(), picture.rgba.size() / 4 / 20) << "the journey is black";
    std::set<uint32_t> colours;
    for (size_t p = 0; p + 3 < picture.rgba.size(); p += 4)
        colours.insert(uint32_t(picture.rgba[p]) << 16 | uint32_t(picture.rgba[p + 1]) << 8 | picture.rgba[p + 2]);
    EXPECT_GT(colours.size(), 50u) << "the journey's picture is flat";
}

INSTANTIATE_TEST_SUITE_P(Journeys, StageJourney, ::testing::Values("Glacier Run", "Resonant Atrium", "Moonwake"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

// A generated world of the catalogue plays from the factory: built (a
// procedural one prepared on the worker), drawn without an error, neither
// black nor flat. The stage names only worlds the catalogue lists.
class StageGeneratedWorld : public ::testing::TestWithParam<std::string> {};

TEST_P(StageGeneratedWorld, PlaysTheWorld)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    const auto run = runStage(dir, {"--world", GetParam(), "--window", "320x180",
                                    "--seconds", "5", "--capture", (dir / "world.png").string()},
                              "world");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.log.find("world backend"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("is unavailable"), std::string::npos) << run.log;
    auto device = makeHeadlessDevice();
    const auto picture = readPicture(*device, dir / "world.png");
    EXPECT_GT(picture.litPixels(), picture.rgba.size() / 4 / 20) << "the world is black";
    std::set<uint32_t> colours;
    for (size_t p = 0; p + 3 < picture.rgba.size(); p += 4)
        colours.insert(uint32_t(picture.rgba[p]) << 16 | uint32_t(picture.rgba[p + 1]) << 8 | picture.rgba[p + 2]);
    EXPECT_GT(colours.size(), 50u) << "the world's picture is flat";
}

// A procedural world, two high-fidelity ones (the dunes with their sourced
// layer, the globe with its scene geometry), the tree world, a fragment world
// whose sourced fish layer is drawn before it and composited into it, and an
// authored world under its high-fidelity enhancement.
INSTANTIATE_TEST_SUITE_P(Worlds, StageGeneratedWorld,
                         ::testing::Values("Ember Orbit", "Obsidian Expanse", "Worldheart",
                                           "local.tolvik.velorama.visual.ruviraz-oviviz",
                                           "local.tolvik.velorama.visual.singularity-bloom", "Tidal Horizon"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(info.param.rfind('.') + 1);
                             std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

// A Craft starter goes live on the stage in place of the world; a package
// that cannot be read ends the tool with the Craft error's text.
TEST(StageTool, PlaysACraftStarterAndRefusesAMissingPackage)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    const auto run = runStage(dir, {"--craft", "particleScene", "--window", "320x180", "--seconds", "3", "--capture",
                                    (dir / "craft.png").string()},
                              "craft");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    auto device = makeHeadlessDevice();
    const auto picture = readPicture(*device, dir / "craft.png");
    EXPECT_GT(picture.litPixels(), 20u) << "the Craft particles are not on the stage";

    const auto missing = runStage(dir, {"--craft", (dir / "missing.vrama").string()}, "missing");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.log.find("velorama-stage: The Craft package could not be read or written."), std::string::npos)
        << missing.log;
}

// A world named as a performer says it, then a scripted blackout: a frame
// captured before it is lit, the last one black. A loaded or instrumented
// machine shows the world late and starves the main loop, so the stage can
// lag the session by seconds: the world has four chances to show before the
// blackout, and the show runs on well past it.
TEST(StageTool, ScriptedCommandsReachTheSessionAtTheirTime)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    std::vector<std::string> args{"--world", "Tidal Horizon", "--window", "320x180", "--seconds", "12",
                                  "--at", "4.5:blackout", "--capture", (dir / "after.png").string()};
    const auto beforeFile = [&](int second) { return dir / ("before" + std::to_string(second) + ".png"); };
    for (int second = 1; second <= 4; ++second)
        args.insert(args.end(), {"--capture-at", std::to_string(second) + ":" + beforeFile(second).string()});
    const auto run = runStage(dir, args, "scripted");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Blackout changed: true"), std::string::npos) << run.log;

    auto device = makeHeadlessDevice();
    size_t litBefore = 0;
    for (int second = 1; second <= 4; ++second) {
        const auto before = readPicture(*device, beforeFile(second));
        if (before.litPixels() > before.rgba.size() / 4 / 20) ++litBefore;
    }
    EXPECT_GT(litBefore, 0u) << "the world shows before the blackout";
    const auto after = readPicture(*device, dir / "after.png");
    EXPECT_EQ(after.litPixels(), 0u) << "the blackout reaches the stage";
}

// A capture timed after the end is never taken: the run says so and fails
// rather than leaving the file missing behind a success.
TEST(StageTool, ACaptureTheShowEndsBeforeIsAFailure)
{
    TempDir dir;
    const auto late = dir / "late.png";
    const auto run = runStage(dir, {"--window", "320x180", "--seconds", "0.5", "--capture-at", "3:" + late.string()}, "late");
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.log.find("the show ended before the capture at 3 s"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(late));
}
