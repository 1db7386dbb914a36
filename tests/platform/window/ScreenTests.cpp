/*
 * Reads screens, window state and GPU class from SDL's offscreen driver, so no desktop is needed.
 * The fixture starts video before a test and stops it afterwards, and windows made in between are
 * destroyed by the test itself. Screens are checked for identities that stay the same from one
 * reading to the next, and windows for a state that follows show and hide. GPU classing is tried
 * once on a live context and then on a table of made-up reports, which needs no SDL.
 */
#include "platform/window/DisplayIdentity.h"
#include "platform/window/GpuDeviceClass.h"
#include "platform/window/SdlScreenProvider.h"
#include "platform/window/WindowPresence.h"

#include "platform/gpu/GlDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace velorama;

namespace {

class SdlVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The final 0 keeps a driver already chosen in the environment. SDL picks its driver
        // during initialisation, so the variable has to be set first.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

} // namespace

TEST_F(SdlVideo, OffscreenGivesOneMainScreenWithAStableIdentityAndARefresh)
{
    SdlScreenProvider provider;
    auto screens = provider.screens();
    ASSERT_EQ(screens.size(), 1u);
    const Screen& screen = screens.front();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
    EXPECT_EQ(screen.scale, 1.0);
    EXPECT_GT(screen.refreshRate, 0.0);   // a mode without a rate reads as 60 Hz
    EXPECT_FALSE(screen.identity.empty());
    // No XRandR here: SDL's display name stands in for the EDID.
    const DisplayIdentity byName = displayIdentityFromName(screen.name);
    EXPECT_EQ(screen.displayNumber, byName.number);
    EXPECT_EQ(screen.displayUUID, byName.uuid);
    // The UUID doubles as the screen's identity, which is the key for the lookup by identity
    // below.
    EXPECT_EQ(screen.identity, byName.uuid);

    EXPECT_EQ(provider.mainScreen(), screen);
    EXPECT_EQ(provider.screens(), screens) << "identity must not change between reads";
    EXPECT_EQ(provider.screen(screen.identity), screen);
    EXPECT_FALSE(provider.screen("no such display").has_value());
}

TEST_F(SdlVideo, WindowPresenceFollowsShowAndHide)
{
    // A null window is valid input and reads as not visible and on no display.
    EXPECT_FALSE(windowPresence(nullptr).visible());
    EXPECT_FALSE(windowPresence(nullptr).displayIndex.has_value());

    SDL_Window* window = SDL_CreateWindow("presence", 0, 0, 320, 180, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto hidden = windowPresence(window);
    EXPECT_FALSE(hidden.shown);
    EXPECT_FALSE(hidden.visible());
    // A hidden window still belongs to a display, so the index alone does not mean that anything
    // can be seen.
    EXPECT_EQ(hidden.displayIndex, 0);

    SDL_ShowWindow(window);
    auto shown = windowPresence(window);
    EXPECT_TRUE(shown.shown);
    EXPECT_FALSE(shown.minimised);
    EXPECT_TRUE(shown.visible());
    EXPECT_EQ(shown.scale, 1.0);

    SDL_HideWindow(window);
    // The result is a snapshot, so the state after hiding has to be read afresh; the earlier value
    // does not follow the window.
    EXPECT_FALSE(windowPresence(window).visible());
    SDL_DestroyWindow(window);
}

TEST_F(SdlVideo, SoftwareRendererOfARealContextIsTheLowestClass)
{
    // SDL applies GL attributes when it creates the window, so they must be set before that.
    gpu::GlDevice::prepareWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("gpu class", 0, 0, 64, 64, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    // The report is read from whichever context is current on this thread, so this has to succeed
    // first.
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);

    auto report = readCurrentGpuMemoryReport();
    // This expects Mesa's software rasteriser behind the offscreen driver; on a hardware driver
    // the check would fail.
    EXPECT_NE(report.renderer.find("llvmpipe"), std::string::npos) << report.renderer;
    EXPECT_EQ(classifyGpuDevice(report), RenderingResolutionProfile::belowApple7);

    // The context is released from the thread before it is deleted, and deleted before its window.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}

TEST(GpuDeviceClass, SoftwareNamesWinThenVideoMemoryDecides)
{
    constexpr uint64_t mib = uint64_t(1) << 20;
    struct Case {
        const char* renderer;
        std::optional<uint64_t> bytes;
        RenderingResolutionProfile expected;
    };
    // A software name wins even with 16384 MiB, and unknown memory on other hardware gives apple7.
    // The two upper limits are fixed to the byte: 4096 MiB less one byte is still apple7 and 4096
    // MiB is apple8, with the same step at 8192 MiB. The lowest limit is only bracketed, between
    // 1536 and 2048 MiB.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16384 * mib, RenderingResolutionProfile::belowApple7},
        {"Mesa Softpipe", std::nullopt, RenderingResolutionProfile::belowApple7},
        {"SWRAST", std::nullopt, RenderingResolutionProfile::belowApple7},
        {"AMD Radeon RX 6600", std::nullopt, RenderingResolutionProfile::apple7},
        {"Intel UHD 620", 1536 * mib, RenderingResolutionProfile::belowApple7},
        {"GeForce GT 1030", 2048 * mib, RenderingResolutionProfile::apple7},
        {"GeForce GTX 1650", 4096 * mib - 1, RenderingResolutionProfile::apple7},
        {"GeForce GTX 1650", 4096 * mib, RenderingResolutionProfile::apple8},
        {"GeForce RTX 3060 Ti", 8192 * mib - 1, RenderingResolutionProfile::apple8},
        {"GeForce RTX 3060 Ti", 8192 * mib, RenderingResolutionProfile::apple9AndAbove},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyGpuDevice({c.renderer, c.bytes}), c.expected)
            << c.renderer << " " << (c.bytes ? std::to_string(*c.bytes / mib) : "unknown") << " MiB";
}
