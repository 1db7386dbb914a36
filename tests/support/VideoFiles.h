#pragma once

// Videos made from frames the test draws: raw RGB frames piped through the
// ffmpeg command into an H.264 MP4 (or any container the name asks for),
// optionally given a display rotation afterwards.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velorama::testing {

struct VideoRecipe {
    int width = 320;
    int height = 240;
    int framesPerSecond = 10;
    int frameCount = 50;
    // Rows of RGB, top first, for frame `index`.
    std::function<std::vector<uint8_t>(int index)> frame;
    // A "rotate" tag written into the track's display matrix (0, 90, 180 or
    // 270); FFmpeg shows the stored frames turned counter-clockwise by it.
    int rotation = 0;
    std::string codecArguments = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10";
};

// Writes the video; false (with the tool's output in `log`) when ffmpeg fails.
bool writeVideo(const std::filesystem::path& file, const VideoRecipe& recipe, std::string* log = nullptr);

// A frame of one colour.
std::vector<uint8_t> solidRgbFrame(int width, int height, uint8_t red, uint8_t green, uint8_t blue);

// The five-segment clip the video tests share: one second each of red,
// green, blue, yellow and white at 320 × 240 and 10 frames a second.
VideoRecipe colourSegmentsRecipe();

// The colour a picture (RGBA) mostly shows: "red", "green", "blue", "yellow",
// "white", "black" or "mixed", judged by its mean channels.
std::string dominantColour(const std::vector<uint8_t>& rgba);

} // namespace velorama::testing
