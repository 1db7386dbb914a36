/*
 * Hands an HTTPS address to xdg-open in a child process; the result tells whether that process
 * started, not whether a page appeared.
 */
#include "app/shell/LinkOpener.h"

#include "platform/Logger.h"
#include "platform/Url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace velorama {

bool openInBrowser(const std::string& address)
{
    const auto url = Url::parse(address);
    if (!url || url->scheme() != "https" || !url->host() || url->host()->empty()) return false;
    std::string program = "xdg-open";
    std::string argument = url->absoluteString();
    // The vector points into the two strings above, which stay alive through the spawn call, and
    // the null ends it.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        Logger("runtime").error("The browser could not be started: xdg-open is missing.");
        return false;
    }
    // Reaped in the background, so no finished opener lingers.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace velorama
