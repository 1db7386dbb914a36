/*
 * Produces encoded audio for tests by synthesising a WAV file, running ffmpeg on it and keeping
 * the result in a folder shared by the whole process. Bytes are served from a map filled from
 * those files, and ffmpegDecodedSamples sends a file back through ffmpeg for raw floats. One mutex
 * guards the making of files and the map. The functions at the end hand out fixed descriptions,
 * and nothing is encoded until one is passed to radioFixtureFile or radioFixtureBytes.
 */
#include "support/RadioFixtures.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <map>
#include <mutex>

namespace velorama::testing {

namespace {

void put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) { put16(out, uint16_t(v & 0xFFFF)); put16(out, uint16_t(v >> 16)); }

void writeWav(const std::filesystem::path& file, const RadioFixture& f)
{
    const int frames = int(f.rate * f.seconds);
    std::ofstream out(file, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 is the rest of the 44-byte header. Two
    // seconds of 44100 Hz stereo give 88200 frames, 352800 data bytes and a size of 352836.
    put32(out, uint32_t(36 + frames * f.channels * 2));
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, uint16_t(f.channels));
    put32(out, uint32_t(f.rate));
    put32(out, uint32_t(f.rate * f.channels * 2));
    put16(out, uint16_t(f.channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, uint32_t(frames * f.channels * 2));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c) {
            double v;
            if (f.clicks) {
                v = (i % f.rate) < f.rate / 500 ? 0.9 : 0.0; // 2 ms on every second
            } else {
                const double hz = f.toneHz > 0 ? f.toneHz : 220.0 + 110 * c;
                v = 0.3 * std::sin(2 * M_PI * hz * i / f.rate);
            }
            // The peak of 0.9 scales to 29490, within int16_t; the cast to unsigned keeps the
            // two's complement bits for negative samples.
            put16(out, uint16_t(int16_t(std::lround(v * 32767))));
        }
}

std::vector<uint8_t> readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TempDir& folder()
{
    static TempDir dir;
    return dir;
}

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

} // namespace

// The name alone identifies a fixture: a second one with the same name but other settings gets the
// first one's file. It also ends up inside single quotes in a shell command, so it must not
// contain one. The encoder text is left unquoted so that the shell splits it into arguments.
std::filesystem::path radioFixtureFile(const RadioFixture& f)
{
    std::lock_guard guard(lock());
    const auto out = folder() / (f.name + ".bin");
    if (std::filesystem::exists(out)) return out;
    const auto wav = folder() / (f.name + ".wav");
    writeWav(wav, f);
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -i '" + wav.string() + "' " + f.encoder + " '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

const std::vector<uint8_t>& radioFixtureBytes(const RadioFixture& f)
{
    static std::map<std::string, std::vector<uint8_t>> cache;
    // This call takes the same non-recursive mutex, so it has to finish before the guard below is
    // created. References into the map stay valid when later fixtures are added.
    const auto file = radioFixtureFile(f);
    std::lock_guard guard(lock());
    if (auto it = cache.find(f.name); it != cache.end()) return it->second;
    return cache[f.name] = readAll(file);
}

std::vector<float> ffmpegDecodedSamples(const std::filesystem::path& file)
{
    const auto raw = folder() / (file.filename().string() + ".f32");
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -i '" + file.string() + "' -f f32le '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const auto bytes = readAll(raw);
    // The division drops trailing bytes that do not fill a whole float.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

const RadioFixture& mp3Stereo44100()
{
    static const RadioFixture f{"mp3-44100-stereo", 44100, 2, "-c:a libmp3lame -b:a 128k -f mp3"};
    return f;
}
const RadioFixture& mp3Mono22050()
{
    static const RadioFixture f{"mp3-22050-mono", 22050, 1, "-c:a libmp3lame -b:a 48k -f mp3"};
    return f;
}
const RadioFixture& mp3Mono8000()
{
    static const RadioFixture f{"mp3-8000-mono", 8000, 1, "-c:a libmp3lame -b:a 16k -f mp3"};
    return f;
}
const RadioFixture& aacStereo48000()
{
    static const RadioFixture f{"aac-48000-stereo", 48000, 2, "-c:a aac -b:a 128k -f adts"};
    return f;
}
const RadioFixture& aacSixChannel48000()
{
    static const RadioFixture f{"aac-48000-6ch", 48000, 6, "-c:a aac -b:a 256k -f adts"};
    return f;
}
const RadioFixture& aacMono7350()
{
    static const RadioFixture f{"aac-7350-mono", 7350, 1, "-c:a aac -b:a 16k -f adts"};
    return f;
}

} // namespace velorama::testing
