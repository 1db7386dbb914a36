/*
 * Builds EDID blocks by hand and follows them through the parser into a display identity, first in
 * memory and then through a real X server. The fixture starts an Xvfb for each of its tests,
 * learns the display number through a pipe and keeps it for the XRandR reader and SDL to connect
 * to. An EDID has to be set on the server before the outputs are read, since a reading describes
 * the moment it was taken. Tests that use the fixture are skipped where Xvfb is not installed.
 */
#include "platform/window/DisplayIdentity.h"
#include "platform/window/SdlScreenProvider.h"
#include "platform/window/XrandrDisplays.h"

#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace velorama;
using velorama::testing::ChildProcess;
using velorama::testing::ScopedEnv;

namespace {

// Fills in the identifying fields of a 128-byte EDID base block. The vendor must be three capital
// letters, and a name is cut at 13 characters. Bytes not written here stay zero, the checksum in
// the last one among them.
std::vector<uint8_t> edidBlock(const char vendor[3], uint16_t product, uint32_t serial, const std::string& name)
{
    std::vector<uint8_t> block(128, 0);
    const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(header, header + 8, block.begin());
    // Three letters of five bits each, with A as 1: "VLR" is 22, 12 and 18, which packs to 0x5992.
    // It is stored high byte first, unlike the product and serial below, where 0x1234 becomes 34
    // 12.
    const unsigned packed = unsigned(vendor[0] - 'A' + 1) << 10 | unsigned(vendor[1] - 'A' + 1) << 5 | unsigned(vendor[2] - 'A' + 1);
    block[8] = uint8_t(packed >> 8);
    block[9] = uint8_t(packed);
    block[10] = uint8_t(product);
    block[11] = uint8_t(product >> 8);
    for (int i = 0; i < 4; ++i) block[12 + i] = uint8_t(serial >> (8 * i));
    // The name in the second descriptor, after a serial-text descriptor that must be passed over.
    block[54 + 3] = 0xff;
    // Descriptors are 18 bytes long and start at byte 54, so the second is at 72. Byte 3 of a
    // descriptor tells its kind, and its 13 bytes of text begin at byte 5.
    uint8_t* d = block.data() + 72;
    d[3] = 0xfc;
    std::string text = name.substr(0, 13);
    // A short text ends with a line feed and is then padded with spaces: "U2720Q" gets one line
    // feed and six spaces. "Velorama Test" fills all 13 bytes and so has no line feed, which makes
    // the parser handle both endings.
    if (text.size() < 13) text += '\n';
    text.resize(13, ' ');
    std::copy(text.begin(), text.end(), d + 5);
    return block;
}

// Accepts the 8-4-4-4-12 form with capital hex digits and nothing else.
bool isCanonicalUpperUuid(const std::string& text)
{
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Comparing the two conditions rejects both a missing hyphen and one in the wrong place.
        if (hyphen != (text[i] == '-')) return false;
        if (!hyphen && !(std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F'))) return false;
    }
    return true;
}

// Returns the first executable match in PATH order. An empty PATH element leaves the bare name,
// which means the current folder, as in a shell.
std::optional<std::filesystem::path> programOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // The last folder has no colon after it, so its end is clamped to the length and the next
    // start lies beyond it. For "/a:/b", of length 5, the starts are 0, 3 and 6, and 6 ends the
    // loop.
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const auto candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// An X server of the test's own, on a display number it picks itself (-displayfd),
// so parallel tests and a desktop session never meet.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!programOnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child inherits the pipe's write end and is told its descriptor number. Without
        // -noreset the server would reset when its last client disconnects, and the EDID set over
        // one connection would be gone before the next one reads it.
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24",
                                                 "-nolisten", "tcp", "-noreset"},
                        std::vector<std::string>{}, log_ / "xvfb.log");
        ::close(fds[1]);
        ASSERT_TRUE(server_->started());
        std::string number;
        pollfd pending{fds[0], POLLIN, 0};
        // The number can arrive in pieces, and only the line feed shows that it is complete. Our
        // copy of the write end is closed by now, so a server that dies gives end of file and the
        // loop ends without waiting for the timeout.
        while (number.find('\n') == std::string::npos && ::poll(&pending, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, size_t(n));
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not report its display within 10 s";
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    void TearDown() override
    {
        // GoogleTest calls this even after a skip or a failure in SetUp, when there may be no
        // server.
        if (server_) server_->kill(SIGTERM);
    }

    // Gives the server's only output an EDID, as a monitor's driver would.
    void setEdid(const std::vector<uint8_t>& block)
    {
        // A failed assertion in this helper returns from the helper alone; the calling test
        // carries on.
        Display* x = XOpenDisplay(display_.c_str());
        ASSERT_NE(x, nullptr);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        ASSERT_NE(resources, nullptr);
        ASSERT_GE(resources->noutput, 1);
        const Atom edid = XInternAtom(x, RR_PROPERTY_RANDR_EDID, False);
        XRRChangeOutputProperty(x, resources->outputs[0], edid, XA_INTEGER, 8, PropModeReplace, block.data(), int(block.size()));
        XRRFreeScreenResources(resources);
        // Waits until the server has handled the change, so a reader on another connection is sure
        // to see it.
        XSync(x, False);
        XCloseDisplay(x);
    }

    // Declared first and so destroyed last: the folder outlives the process that writes its log
    // there.
    velorama::testing::TempDir log_;
    std::optional<ChildProcess> server_;
    std::string display_;
};

} // namespace

TEST(Edid, ReadsMakerModelUnitAndName)
{
    auto edid = Edid::parse(edidBlock("VLR", 0x1234, 0xA1B2C3D4, "Velorama Test"));
    ASSERT_TRUE(edid.has_value());
    EXPECT_EQ(edid->vendor, "VLR");
    EXPECT_EQ(edid->product, 0x1234);
    EXPECT_EQ(edid->serial, 0xA1B2C3D4u);
    EXPECT_EQ(edid->name, "Velorama Test");
    EXPECT_EQ(Edid::parse(edidBlock("DEL", 1, 2, "U2720Q"))->name, "U2720Q") << "a short name ends at its line feed";

    auto block = edidBlock("VLR", 1, 2, "x");
    // One byte short of a base block, and then a full block with a damaged header: both are
    // refused.
    EXPECT_FALSE(Edid::parse(std::span(block).first(127)).has_value());
    block[1] = 0;
    EXPECT_FALSE(Edid::parse(block).has_value());
}

TEST(DisplayIdentity, UuidFollowsTheMonitorNotThePortAndNamesFallBackToTheOutput)
{
    const auto monitor = Edid::parse(edidBlock("VLR", 0x1234, 7, "Velorama Test"));
    // One monitor on two connectors. The UUID has to stay the same, while the number is the one
    // passed in for the output.
    const auto hdmi = displayIdentity(0x41, "HDMI-1", monitor);
    const auto dp = displayIdentity(0x57, "DP-2", monitor);
    EXPECT_EQ(hdmi.uuid, dp.uuid);
    EXPECT_TRUE(isCanonicalUpperUuid(hdmi.uuid)) << hdmi.uuid;
    EXPECT_EQ(hdmi.number, 0x41u);
    EXPECT_EQ(hdmi.name, "Velorama Test");
    EXPECT_NE(displayIdentity(0x41, "HDMI-1", Edid::parse(edidBlock("VLR", 0x1234, 8, "Velorama Test"))).uuid, hdmi.uuid)
        << "a second unit of the same model is another display";

    // An EDID can be present and still have no name. That differs from having no EDID, where the
    // UUID too is derived from the output name.
    const auto unnamed = displayIdentity(0x42, "DP-1", Edid::parse(edidBlock("VLR", 1, 1, "")));
    EXPECT_EQ(unnamed.name, "DP-1");
    const auto bare = displayIdentity(0x43, "VGA-1", std::nullopt);
    EXPECT_EQ(bare.name, "VGA-1");
    EXPECT_EQ(bare.uuid, displayIdentityFromName("VGA-1").uuid);

    // The element type comes from the first pair, which is why it alone is spelled out. The dash
    // is optional in "eDP1", and "DP-1" must not match although "eDP-1" contains it.
    for (auto [output, builtIn] : {std::pair{"eDP-1", true}, {"eDP1", true}, {"LVDS-1", true}, {"DSI-1", true},
                                   {"HDMI-1", false}, {"DP-1", false}, {"screen", false}, {"", false}})
        EXPECT_EQ(isBuiltInConnector(output), builtIn) << output;
}

TEST(DisplayIdentity, ANameAloneGivesAStableNumberAndUuid)
{
    const auto a = displayIdentityFromName("Virtual-1");
    EXPECT_EQ(a, displayIdentityFromName("Virtual-1"));
    EXPECT_TRUE(isCanonicalUpperUuid(a.uuid)) << a.uuid;
    EXPECT_NE(a.uuid, displayIdentityFromName("Virtual-2").uuid);
    EXPECT_NE(a.number, displayIdentityFromName("Virtual-2").number);
    EXPECT_FALSE(a.builtIn);

    velorama::Screen screen;
    screen.width = 3840;
    screen.height = 2160;
    EXPECT_EQ(displayResolutionText(screen), "3840 \u00d7 2160");
}

TEST_F(XvfbTest, XrandrOutputsCarryTheirIdAndTheirEdidIdentity)
{
    auto displays = readXrandrDisplays(display_);
    ASSERT_TRUE(displays.has_value()) << "no XRandR on " << display_;
    ASSERT_EQ(displays->size(), 1u);
    const XrandrDisplay plain = displays->front();
    EXPECT_EQ(plain.x, 0);
    EXPECT_EQ(plain.y, 0);
    EXPECT_EQ(plain.width, 1280);
    EXPECT_EQ(plain.height, 720);
    EXPECT_GT(plain.identity.number, 1u) << "the output's X id, not a list position";
    EXPECT_FALSE(plain.identity.builtIn);
    EXPECT_EQ(plain.identity.name, plain.outputName) << "without an EDID the output names the display";
    EXPECT_TRUE(isCanonicalUpperUuid(plain.identity.uuid)) << plain.identity.uuid;

    setEdid(edidBlock("VLR", 0x1234, 99, "Velorama Test"));
    auto withEdid = readXrandrDisplays(display_);
    ASSERT_TRUE(withEdid && withEdid->size() == 1u);
    const DisplayIdentity& identified = withEdid->front().identity;
    // It is still the same output, so its number stays, while the UUID moves from the output name
    // to the EDID.
    EXPECT_EQ(identified.number, plain.identity.number);
    EXPECT_EQ(identified.name, "Velorama Test");
    EXPECT_NE(identified.uuid, plain.identity.uuid);
    // Number, connector and monitor name all differ here; the shared maker, product and serial 99
    // are enough for the same UUID.
    EXPECT_EQ(identified.uuid, displayIdentity(1, "HDMI-1", Edid::parse(edidBlock("VLR", 0x1234, 99, "Other Name"))).uuid)
        << "the UUID comes from maker, model and unit only";

    // An unreachable server gives no value at all, which callers can tell from a server with an
    // empty list.
    EXPECT_FALSE(readXrandrDisplays(":" + std::to_string(65000)).has_value()) << "no server there";
}

TEST_F(XvfbTest, SdlScreensUnderX11CarryTheXrandrIdentity)
{
    setEdid(edidBlock("VLR", 0x0042, 5, "Stage Left"));
    // SDL's X11 driver connects to the display named in the environment, so this must be in place
    // before video starts.
    ScopedEnv x11(std::string("DISPLAY"), display_);
    if (SDL_VideoInit("x11") != 0) GTEST_SKIP() << "SDL has no X11 video driver here: " << SDL_GetError();
    const auto screens = SdlScreenProvider().screens();
    const auto outputs = readXrandrDisplays(display_);
    SDL_VideoQuit();

    // The checks wait until SDL has been shut down, because a fatal one returns at once and would
    // leave video running for later tests.
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_TRUE(outputs && outputs->size() == 1u);
    const velorama::Screen& screen = screens.front();
    EXPECT_EQ(screen.displayNumber, outputs->front().identity.number);
    EXPECT_EQ(screen.displayUUID, outputs->front().identity.uuid);
    EXPECT_EQ(screen.identity, outputs->front().identity.uuid);
    EXPECT_EQ(screen.name, "Stage Left");
    EXPECT_FALSE(screen.builtIn);
    EXPECT_EQ(displayResolutionText(screen), "1280 \u00d7 720");
}
