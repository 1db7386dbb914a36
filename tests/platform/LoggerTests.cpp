/*
 * Checks the format of log lines, both on standard error and through a sink, and the lookup of
 * translated strings. The log sink and the string table outlive the calls that set them, so the
 * tests that install one remove it again.
 */
#include "platform/Localization.h"
#include "platform/Logger.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace velorama;

TEST(Logger, WritesOneLinePerMessageToStandardError)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps a copy of the real standard error so that it can be put back after the capture.
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    Logger log("render-output");
    log.info("RENDER_FAILURE A GPU output frame failed: %s %n\nsecond");
    log.debug("hidden by default");
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Together with the dup2 that restores standard error, this closes the test's write ends of
    // the pipe. Had the logger written nothing, read would then report end of file instead of
    // blocking.
    close(fds[1]);
    char buffer[512] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    ASSERT_GT(n, 0);
    // Outside text is never a format, and a message stays on one line.
    EXPECT_EQ(std::string(buffer, size_t(n)),
              "local.tolvik.velorama[render-output] info: RENDER_FAILURE A GPU output frame failed: %s %n second\n");
}

TEST(Logger, SinkReceivesLinesForTests)
{
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    Logger("runtime", "custom.subsystem").error("boom");
    // The sink refers to the local vector, so it has to be removed before the test returns.
    setLogSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"custom.subsystem[runtime] error: boom"}));
}

TEST(Localization, EnglishIsKeyAndDefault)
{
    velorama::testing::TempDir dir;
    // The value of "bad" is not a string, so that entry is passed over and its lookup gives back
    // the key.
    velorama::testing::writeFile(dir / "de.json", R"({"Radio": "Radio", "System Audio": "Systemton", "bad": 3})");
    loadStringTable(dir / "de.json");
    EXPECT_EQ(localized("System Audio"), "Systemton");
    EXPECT_EQ(localized("Not translated"), "Not translated");
    EXPECT_EQ(localized("bad"), "bad");
    clearStringTable();
    EXPECT_EQ(localized("System Audio"), "System Audio");
}

TEST(Localization, TwoArgumentsAndDottedKeys)
{
    velorama::testing::TempDir dir;
    velorama::testing::writeFile(dir / "xx.json", R"({"%@ × %@": "%@ by %@", "direct.key": "Worded"})");
    loadStringTable(dir / "xx.json");
    // The arguments replace the placeholders of the translated text in order.
    EXPECT_EQ(localizedWith("%@ × %@", "1920", "1080"), "1920 by 1080");
    // An argument holding "%@" is never filled in itself.
    EXPECT_EQ(localizedWith("%@ × %@", "%@", "2"), "%@ by 2");
    // A dotted key is not readable text, so the English wording is passed along and used when the
    // table has no entry.
    EXPECT_EQ(localizedKey("direct.key", "English"), "Worded");
    EXPECT_EQ(localizedKey("direct.other", "English"), "English");
    clearStringTable();
    EXPECT_EQ(localizedWith("%@ × %@", "3", "4"), "3 × 4");
}

