#include "ui/help/PrivacySettingsOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace velorama::ui {

namespace {

constexpr const char* settingsProgram = "gnome-control-center";

// Starts the settings program with a fixed argument vector, never through a shell.
pid_t spawnSettings(const char* panel)
{
    std::string program = settingsProgram;
    std::string argument = panel ? panel : "";
    char* withPanel[] = {program.data(), argument.data(), nullptr};
    char* bare[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, settingsProgram, nullptr, nullptr, panel ? withPanel : bare, environ) != 0) return -1;
    return pid;
}

} // namespace

std::string_view privacySettingsPanel(AudioSourceKind kind)
{
    switch (kind) {
    case AudioSourceKind::systemAudio:
    case AudioSourceKind::microphone:
    case AudioSourceKind::coreAudioDevice: return "sound";
    case AudioSourceKind::radio: return "network";
    }
    return "sound";
}

void openPrivacySettings(AudioSourceKind kind)
{
    const std::string panel(privacySettingsPanel(kind));
    const pid_t pid = spawnSettings(panel.c_str());
    if (pid < 0) return;
    // Reaped in the background. A settings program that refuses the panel
    // (an older one without it) is started again at its own start page.
    std::thread([pid] {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        const pid_t fallback = spawnSettings(nullptr);
        if (fallback > 0) waitpid(fallback, &status, 0);
    }).detach();
}

} // namespace velorama::ui
