/*
 * Makes small video files for tests and names the colour of a decoded picture. writeVideo stores
 * the recipe's frames in a raw file, has ffmpeg encode it, and for a rotated clip runs ffmpeg
 * again to copy the stream with a rotate tag.
 */
#include "support/VideoFiles.h"

#include "support/PulseTestServer.h"

#include <algorithm>
#include <fstream>

namespace velorama::testing {

std::vector<uint8_t> solidRgbFrame(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = red, rgb[i + 1] = green, rgb[i + 2] = blue;
    return rgb;
}

VideoRecipe colourSegmentsRecipe()
{
    VideoRecipe recipe;
    recipe.frame = [](int index) {
        static const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}};
        // Ten frames per colour: frame 37 takes entry 3, yellow. The cap keeps frames from 50
        // onwards white.
        const auto& c = colours[std::min(index / 10, 4)];
        return solidRgbFrame(320, 240, c[0], c[1], c[2]);
    };
    return recipe;
}

bool writeVideo(const std::filesystem::path& file, const VideoRecipe& recipe, std::string* log)
{
    const auto raw = std::filesystem::path(file.string() + ".rgb");
    {
        // The block closes the stream, so the frames are on disk before ffmpeg opens the file.
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < recipe.frameCount; ++i) {
            const auto rgb = recipe.frame(i);
            out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        }
        if (!out) return false;
    }
    const std::string size = std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
    // Raw video has no header, so pixel format, size and rate must be given before the input they
    // describe.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", "-s", size, "-r", std::to_string(recipe.framesPerSecond), "-i",
                                  raw.string()};
    size_t start = 0;
    // Splits at spaces and skips empty words, so double spaces do no harm. Quotes are not
    // interpreted, so no single argument can contain a space.
    while (start < recipe.codecArguments.size()) {
        const size_t end = recipe.codecArguments.find(' ', start);
        const std::string word = recipe.codecArguments.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!word.empty()) argv.push_back(word);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A rotated clip.mp4 is first encoded as clip.mp4.plain.mp4; keeping the extension lets ffmpeg
    // pick the same container.
    const auto encoded = recipe.rotation ? std::filesystem::path(file.string() + ".plain" + file.extension().string()) : file;
    argv.push_back(encoded.string());
    auto result = runCommand(argv, 120.0);
    // Removed before the exit code is checked, so it goes after a failed encode too.
    std::filesystem::remove(raw);
    if (result.exitCode != 0) {
        if (log) *log = result.output;
        return false;
    }
    if (!recipe.rotation) return true;
    // ffmpeg writes the "rotate" tag into the track's display matrix when the stream is copied.
    result = runCommand({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", encoded.string(), "-c",
                         "copy", "-metadata:s:v:0", "rotate=" + std::to_string(recipe.rotation), file.string()},
                        60.0);
    std::filesystem::remove(encoded);
    if (log) *log = result.output;
    return result.exitCode == 0;
}

std::string dominantColour(const std::vector<uint8_t>& rgba)
{
    // Less than one pixel would lead to a division by zero below.
    if (rgba.size() < 4) return "mixed";
    double sum[3] = {0, 0, 0};
    const size_t pixels = rgba.size() / 4;
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c) sum[c] += rgba[p * 4 + size_t(c)];
    // Means between 90 and 160 count as neither on nor off, so (250, 240, 20) is yellow but (250,
    // 120, 20) is mixed. The gap leaves room for colour shifts from lossy encoding; alpha is
    // ignored.
    const bool r = sum[0] / double(pixels) > 160, g = sum[1] / double(pixels) > 160, b = sum[2] / double(pixels) > 160;
    const bool r0 = sum[0] / double(pixels) < 90, g0 = sum[1] / double(pixels) < 90, b0 = sum[2] / double(pixels) < 90;
    if (r && g && b) return "white";
    if (r && g && b0) return "yellow";
    if (r && g0 && b0) return "red";
    if (r0 && g && b0) return "green";
    if (r0 && g0 && b) return "blue";
    if (r0 && g0 && b0) return "black";
    return "mixed";
}

} // namespace velorama::testing
