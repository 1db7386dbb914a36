/*
 * Calls openPrivacySettings with PATH reduced to one temporary directory and checks what it starts
 * there. A shell script named gnome-control-center logs its arguments, so each call leaves one
 * bracketed line to compare. The tests cover the panel for each source kind, the second try
 * without a panel, and a PATH with no program at all.
 */
#include "ui/help/PrivacySettingsOpener.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace velorama;
using namespace velorama::ui;

namespace {

// A stand-in settings program on a test PATH that appends its arguments to a log.
void writeFakeSettings(const velorama::testing::TempDir& dir, int exitCodeWithPanel)
{
    const auto program = dir / "gnome-control-center";
    // With an argument the script exits with the given code, without one it exits with 0. It still
    // runs under the reduced PATH because /bin/sh is named in full and echo and [ are built into
    // the shell.
    std::ofstream(program) << "#!/bin/sh\necho \"[$*]\" >> \"" << (dir / "calls.log").string() << "\"\n"
                           << "if [ $# -gt 0 ]; then exit " << exitCodeWithPanel << "; fi\nexit 0\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// Polls because the program may still be running when openPrivacySettings returns. After ten
// seconds it hands back whatever was logged, so the caller's comparison shows the difference.
std::string waitForCalls(const velorama::testing::TempDir& dir, size_t lines)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(dir / "calls.log");
        std::stringstream read;
        read << in.rdbuf();
        text = read.str();
        if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

} // namespace

TEST(PrivacySettingsOpener, OpensTheDesktopPanelThatGovernsTheSource)
{
    const std::pair<AudioSourceKind, std::string> cases[] = {
        {AudioSourceKind::systemAudio, "[sound]\n"},
        {AudioSourceKind::microphone, "[sound]\n"},
        {AudioSourceKind::coreAudioDevice, "[sound]\n"},
        {AudioSourceKind::radio, "[network]\n"},
    };
    for (const auto& [kind, expected] : cases) {
        // A new directory for each kind starts a new log, so waiting for one line cannot be
        // satisfied by the previous case.
        velorama::testing::TempDir dir;
        writeFakeSettings(dir, 0);
        velorama::testing::ScopedEnv path("PATH", dir.path().string().c_str());
        openPrivacySettings(kind);
        EXPECT_EQ(waitForCalls(dir, 1), expected);
    }
}

TEST(PrivacySettingsOpener, FallsBackToTheStartPageAndToNothing)
{
    {
        velorama::testing::TempDir dir;
        writeFakeSettings(dir, 1); // knows no such panel
        velorama::testing::ScopedEnv path("PATH", dir.path().string().c_str());
        openPrivacySettings(AudioSourceKind::radio);
        // The refused panel logs "[network]", and the second start without arguments logs "[]",
        // hence two lines.
        EXPECT_EQ(waitForCalls(dir, 2), "[network]\n[]\n");
    }
    velorama::testing::TempDir empty;
    velorama::testing::ScopedEnv path("PATH", empty.path().string().c_str());
    // With no program to find, each call just has to return and leave no log behind.
    for (const AudioSourceKind kind : allAudioSourceKinds) openPrivacySettings(kind);
    EXPECT_FALSE(std::filesystem::exists(empty / "calls.log"));
}
