// Saves given a main executor: encoded on the caller's thread, written behind
// it on one writer that keeps only the newest document, failures reaching
// `issue` through the executor, and `flush` waiting for the disk.

#include "preferences/DirectPreferences.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace velorama;
using velorama::testing::readFile;
using velorama::testing::ScopedXdgHome;
using velorama::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Runs the executor on the calling thread until the condition holds, sleeping a millisecond
// between rounds so the writer thread can post its reports. The condition is tested before each
// pump, so one that already holds returns true without running anything. Returns false once the
// time is up.
template <class Done> bool pumpUntil(MainExecutor& executor, Done done, double seconds = 5.0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DirectPreferencesWriteBehind : public ::testing::Test {
protected:
    ScopedXdgHome home;
    MainExecutor executor;
    fs::path folder() const { return DirectPreferences::defaultFolder(); }
    fs::path file() const { return folder() / DirectPreferences::fileName; }
};

TEST_F(DirectPreferencesWriteBehind, ManySavesCoalesceAndTheFileEndsAtTheNewestDocument)
{
    DirectPreferences preferences(std::nullopt, &executor);
    // Waits out the write made by the constructor, so the count taken next covers only the saves
    // below.
    ASSERT_TRUE(preferences.flush());
    const int before = preferences.writeCount();
    for (int port = 1; port <= 50; ++port)
        preferences.updateValue([port](DirectPreferenceDocument& d) { d.oscPort = 9000 + port; });
    ASSERT_TRUE(preferences.flush());
    const int writes = preferences.writeCount() - before;
    // How many saves merge depends on thread timing, so only the bounds are fixed: at least one
    // write, and fewer than one for each of the 50 changes. The content is exact all the same,
    // 9000 + 50.
    EXPECT_GE(writes, 1);
    EXPECT_LT(writes, 50);
    EXPECT_EQ(decodePreferenceDocument(readFile(file())).oscPort, 9050);
    EXPECT_FALSE(fs::exists(file().string() + ".tmp")) << "the file is replaced whole";
    EXPECT_EQ(preferences.issue(), std::nullopt);

    // A store made after the last flush reads what was saved last.
    DirectPreferences again(std::nullopt, &executor);
    EXPECT_EQ(again.value().oscPort, 9050);
}

TEST_F(DirectPreferencesWriteBehind, AFailedWriteReachesTheIssueOnTheExecutorAndTheChangeStays)
{
    // The folder's path is taken by a regular file: nothing can be written there.
    fs::create_directories(folder().parent_path());
    writeFile(folder(), "not a folder");
    DirectPreferences preferences(std::nullopt, &executor);
    // Flush returns true although the write failed: it says the writer is done, not that the file
    // was stored.
    ASSERT_TRUE(preferences.flush());
    ASSERT_TRUE(pumpUntil(executor, [&] { return preferences.issue().has_value(); }));
    // Removes the constructor's failure, so an issue seen later can only come from the change
    // below.
    preferences.setIssue(std::nullopt);

    preferences.updateValue([](DirectPreferenceDocument& d) { d.autoplay = true; });
    EXPECT_TRUE(preferences.value().autoplay);
    ASSERT_TRUE(preferences.flush());
    // Nothing has pumped the executor since the change, so the report is still waiting in its
    // queue even though the write has ended.
    EXPECT_EQ(preferences.issue(), std::nullopt) << "the failure is reported on the executor, not the writer";
    ASSERT_TRUE(pumpUntil(executor, [&] { return preferences.issue().has_value(); }));
    EXPECT_NE(preferences.issue()->find("Duzezi"), std::string::npos) << *preferences.issue();
    EXPECT_TRUE(preferences.value().autoplay);
}

TEST_F(DirectPreferencesWriteBehind, TooLargeADocumentIsRefusedBeforeSaveReturns)
{
    DirectPreferences preferences(std::nullopt, &executor);
    ASSERT_TRUE(preferences.flush());
    const std::string kept = readFile(file());
    preferences.updateValue([](DirectPreferenceDocument& d) {
        DirectSetup setup;
        setup.name = std::string(DirectPreferences::sizeLimit, 'x');
        d.setups.push_back(setup);
    });
    // No pump and no flush come before this check: the size is tested on the caller's thread, so
    // the issue is set when updateValue returns.
    ASSERT_TRUE(preferences.issue().has_value());
    ASSERT_TRUE(preferences.flush());
    EXPECT_EQ(readFile(file()), kept);
}

TEST_F(DirectPreferencesWriteBehind, AReportPostedAfterTheStoreWentAwayDoesNothing)
{
    fs::create_directories(folder().parent_path());
    writeFile(folder(), "not a folder");
    {
        DirectPreferences preferences(std::nullopt, &executor);
        preferences.updateValue([](DirectPreferenceDocument& d) { d.muted = true; });
    } // the destructor waits for the writer; its reports are still queued
    // A count above zero shows that a report really was queued. Running it after the store is
    // destroyed must not touch the store. The exact number is left open because the two saves may
    // merge into one write.
    EXPECT_GT(executor.pump(), 0);
}

} // namespace
