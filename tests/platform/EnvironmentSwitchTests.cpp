/*
 * Exercises the reading of on/off environment variables and the prefix that log lines carry
 * depending on JOURNAL_STREAM. Each logger scenario forks a child, so the redirected standard
 * error, the changed environment and the lowered log level stay out of the test process. The child
 * logs three fixed messages into a file, and the parent reads that file back after the child has
 * exited.
 */
#include "platform/EnvironmentSwitch.h"
#include "platform/Logger.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace velorama;

TEST(EnvironmentSwitch, AcceptsOnlyTheFourOnWordsInAnyCase)
{
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {
        {"1", true},  {"true", true}, {"TRUE", true}, {"Yes", true}, {"on", true}, {"ON", true},
        {"", false},  {"0", false},   {"off", false}, {"no", false}, {" on", false}, {"on ", false},
        {"2", false}, {"yess", false}, {"truee", false}, {"enabled", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSwitchValueOn(c.value), c.on) << '"' << c.value << '"';

    // Clears a value that the test process may have inherited, so the first check sees an unset
    // variable, which reads as off.
    unsetenv("VELORAMA_TEST_SWITCH");
    EXPECT_FALSE(environmentSwitch("VELORAMA_TEST_SWITCH"));
    setenv("VELORAMA_TEST_SWITCH", "Yes", 1);
    EXPECT_TRUE(environmentSwitch("VELORAMA_TEST_SWITCH"));
    setenv("VELORAMA_TEST_SWITCH", "0", 1);
    EXPECT_FALSE(environmentSwitch("VELORAMA_TEST_SWITCH"));
    unsetenv("VELORAMA_TEST_SWITCH");
}

namespace {

// Runs `body` in a child process whose standard error is `file`, with
// JOURNAL_STREAM set to `journalStream` (or unset when empty), and returns
// what the child wrote.
std::string stderrOfChild(const std::filesystem::path& file, const std::string& journalStream,
                          void (*body)())
{
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(3);
        dup2(fd, STDERR_FILENO);
        if (journalStream.empty()) {
            unsetenv("JOURNAL_STREAM");
        } else if (journalStream == "self") {
            // "self" names the file now open as standard error, written as device:inode in
            // decimal, so device 2049 and inode 77 give "2049:77". It has to follow dup2, or it
            // would describe the parent's standard error.
            struct stat info{};
            fstat(STDERR_FILENO, &info);
            const std::string value =
                std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
                std::to_string(static_cast<unsigned long long>(info.st_ino));
            setenv("JOURNAL_STREAM", value.c_str(), 1);
        } else {
            setenv("JOURNAL_STREAM", journalStream.c_str(), 1);
        }
        body();
        // _exit skips the exit handlers and stdio buffers copied from the parent, and keeps the
        // child from returning into the test run.
        _exit(0);
    }
    int status = 0;
    // The file is read only after the child has ended, so its output is complete. A child that
    // could not open the file exits with 3 and fails the check below.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void logThreeLevels()
{
    // Debug lines are hidden by default. The level is raised in the child only, so tests that rely
    // on the default are unaffected.
    setMinimumLogLevel(LogLevel::debug);
    Logger log("runtime");
    log.error("failed");
    log.notice("noted");
    log.debug("detail");
}

} // namespace

TEST(Logger, CarriesJournalPrioritiesOnlyWhenStandardErrorIsTheJournalStream)
{
    velorama::testing::TempDir dir;
    const auto file = dir / "stderr.txt";
    // The digits are syslog severities: 3 for error, 5 for notice, 7 for debug.
    EXPECT_EQ(stderrOfChild(file, "self", logThreeLevels),
              "<3>local.tolvik.velorama[runtime] error: failed\n"
              "<5>local.tolvik.velorama[runtime] notice: noted\n"
              "<7>local.tolvik.velorama[runtime] debug: detail\n");
    const std::string plain = "local.tolvik.velorama[runtime] error: failed\n"
                              "local.tolvik.velorama[runtime] notice: noted\n"
                              "local.tolvik.velorama[runtime] debug: detail\n";
    // A wrapper that redirected standard error elsewhere, a malformed value, no variable.
    EXPECT_EQ(stderrOfChild(file, "1:1", logThreeLevels), plain);
    EXPECT_EQ(stderrOfChild(file, "garbage", logThreeLevels), plain);
    EXPECT_EQ(stderrOfChild(file, "", logThreeLevels), plain);
}
