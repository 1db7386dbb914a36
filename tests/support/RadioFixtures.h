#pragma once

// Compressed radio audio made at test time: our own tones written as WAV,
// encoded by the ffmpeg command, and decoded back by it for comparison.
// Each encoding is made once per test process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velorama::testing {

struct RadioFixture {
    std::string name;
    int rate = 44100;
    int channels = 2;
    std::string encoder;    // ffmpeg output arguments, e.g. "-c:a libmp3lame -b:a 128k -f mp3"
    double seconds = 2;
    double toneHz = 0;      // 0: a different tone per channel (220 Hz + 110 Hz × channel)
    bool clicks = false;    // a short full-scale click at every whole second instead of a tone
};

// The encoded file's path and bytes.
std::filesystem::path radioFixtureFile(const RadioFixture& fixture);
const std::vector<uint8_t>& radioFixtureBytes(const RadioFixture& fixture);

// What `ffmpeg -f f32le` decodes from the file: interleaved floats.
std::vector<float> ffmpegDecodedSamples(const std::filesystem::path& file);

// The common fixtures: MP3 44.1 kHz stereo 128k, 22,050 Hz mono, 8 kHz mono;
// ADTS AAC-LC 48 kHz stereo, 6-channel, 7,350 Hz mono.
const RadioFixture& mp3Stereo44100();
const RadioFixture& mp3Mono22050();
const RadioFixture& mp3Mono8000();
const RadioFixture& aacStereo48000();
const RadioFixture& aacSixChannel48000();
const RadioFixture& aacMono7350();

} // namespace velorama::testing
