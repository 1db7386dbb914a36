// velorama-stage end to end: a private PulseAudio server, the tool on the
// offscreen driver, and its captured stage frames read back from PNG.

#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "support/GpuTestDevice.h"
#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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
    run.exitCode = child.wait(90.0);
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
    const std::vector<std::string> common{"--world", "local.velorama.visual.electric-veins", "--window", "320x180",
                                          "--seconds", "4"};

    auto silentArgs = common;
    silentArgs.insert(silentArgs.end(), {"--capture", (dir / "silence.png").string()});
    const auto silent = runStage(dir, silentArgs, "silence");
    ASSERT_EQ(silent.exitCode, 0) << silent.log;
    EXPECT_NE(silent.log.find("Presentation range: SDR; surface=stage;"), std::string::npos) << silent.log;
    EXPECT_NE(silent.log.find("Submitted first frame at "), std::string::npos) << silent.log;

    const auto kicks = (dir / "kicks.wav").string();
    const auto made = runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", kicks, "synth", "0.12", "sine",
                                  "150:50", "fade", "l", "0", "0.12", "0.11", "pad", "0", "0.38", "repeat", "40"});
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

// A world named as a performer says it, then a scripted blackout: the frame
// captured before it is lit, the one after it black. The after-capture comes
// well after the blackout, since a loaded or instrumented machine draws the
// stage frames that were already under way a few seconds late.
TEST(StageTool, ScriptedCommandsReachTheSessionAtTheirTime)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    TempDir dir;
    const auto run = runStage(dir,
                              {"--world", "Tidal Horizon", "--window", "320x180", "--seconds", "6.5", "--at",
                               "1.5:blackout", "--capture-at", "1:" + (dir / "before.png").string(), "--capture-at",
                               "6:" + (dir / "after.png").string()},
                              "scripted");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Blackout changed: true"), std::string::npos) << run.log;

    auto device = makeHeadlessDevice();
    const auto before = readPicture(*device, dir / "before.png");
    const auto after = readPicture(*device, dir / "after.png");
    EXPECT_GT(before.litPixels(), before.rgba.size() / 4 / 20) << "the world shows before the blackout";
    EXPECT_EQ(after.litPixels(), 0u) << "the blackout reaches the stage";
}
