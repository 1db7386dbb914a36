#pragma once

// Files and documents the Craft persistence tests make for themselves, and a
// way to wait for the completions the repositories post to the main executor.

#include "craft/model/CraftDocument.h"
#include "craft/model/CraftError.h"
#include "platform/MainExecutor.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velorama::testing {

// What a call ends with: "ok", or the text of the CraftError it throws.
inline std::string craftOutcome(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const CraftError& error) {
        return error.errorDescription();
    }
}

// A real RGB picture of one colour.
inline void writeSolidPng(const std::filesystem::path& file, uint32_t width, uint32_t height, uint8_t red,
                          uint8_t green = 0, uint8_t blue = 0)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = red, rgb[i + 1] = green, rgb[i + 2] = blue;
    ASSERT_TRUE(writePng(file, width, height, rgb));
}

// A PNG header followed by a hole up to `size` bytes: any size costs nothing on disk.
inline void writeSparsePng(const std::filesystem::path& file, int64_t size)
{
    const auto header = pngHeaderBytes(64, 32);
    writeFile(file, std::string(header.begin(), header.end()));
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
}

inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void setModified(const std::filesystem::path& file, int64_t secondsSince1970)
{
    const timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Pumps the main executor until `finished` holds, at most ten seconds.
template <class Predicate> bool pumpUntil(MainExecutor& main, Predicate finished)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        main.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline CraftDate dateAt(int64_t seconds) { return CraftDate{std::chrono::seconds{seconds}}; }

} // namespace velorama::testing
