#include "radio/CompressedAudioFramer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace velorama;
using Codec = CompressedFrameFormat::Codec;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) { put16(out, uint16_t(v & 0xFFFF)); put16(out, uint16_t(v >> 16)); }

// Two seconds of a different tone on every channel, 16-bit WAV.
void writeTones(const std::filesystem::path& file, int rate, int channels)
{
    const int frames = rate * 2;
    std::ofstream out(file, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, uint32_t(36 + frames * channels * 2));
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, uint16_t(channels));
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate * channels * 2));
    put16(out, uint16_t(channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, uint32_t(frames * channels * 2));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            put16(out, uint16_t(int16_t(9000 * std::sin(2 * M_PI * (220.0 + 110 * c) * i / rate))));
}

Bytes readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    const char* name;
    int rate;
    int channels;
    const char* encoder; // ffmpeg arguments
    Codec codec;
};

const std::vector<Fixture>& fixtures()
{
    static const std::vector<Fixture> list = {
        {"mp3-44100-stereo", 44100, 2, "-c:a libmp3lame -b:a 128k -f mp3", Codec::mp3},
        {"mp3-22050-mono", 22050, 1, "-c:a libmp3lame -b:a 48k -f mp3", Codec::mp3},
        {"mp3-8000-mono", 8000, 1, "-c:a libmp3lame -b:a 16k -f mp3", Codec::mp3},
        {"aac-48000-stereo", 48000, 2, "-c:a aac -b:a 128k -f adts", Codec::aac},
        {"aac-48000-6ch", 48000, 6, "-c:a aac -b:a 256k -f adts", Codec::aac},
        {"aac-7350-mono", 7350, 1, "-c:a aac -b:a 16k -f adts", Codec::aac},
    };
    return list;
}

// Encoded once per run by ffmpeg from our own tones.
const Bytes& encoded(const Fixture& f)
{
    static velorama::testing::TempDir dir;
    static std::map<std::string, Bytes> cache;
    if (auto it = cache.find(f.name); it != cache.end()) return it->second;
    const auto wav = dir / (std::string(f.name) + ".wav");
    const auto out = dir / (std::string(f.name) + ".bin");
    writeTones(wav, f.rate, f.channels);
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + wav.string() + "' " + f.encoder + " '" +
                                out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return cache[f.name] = readAll(out);
}

size_t id3Length(const Bytes& b)
{
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    return 10 + ((size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9]) + ((b[5] & 0x10) ? 10 : 0);
}

std::vector<CompressedFrame> frameInPieces(const Bytes& bytes, std::mt19937& random, size_t maxPiece,
                                           RadioFileTypeHint hint = RadioFileTypeHint::none)
{
    CompressedAudioFramer framer(hint);
    std::vector<CompressedFrame> frames;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, 1 + size_t(random() % maxPiece));
        framer.push(std::span(bytes).subspan(at, n), frames);
        at += n;
    }
    return frames;
}

} // namespace

TEST(CompressedAudioFramer, FramesEveryEncodedFixtureInAnyPieces)
{
    std::mt19937 random(76);
    for (const auto& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const Bytes& file = encoded(f);
        ASSERT_GT(file.size(), 1000u);
        const Bytes audio(file.begin() + long(id3Length(file)), file.end());
        for (size_t maxPiece : {1u, 7u, 1000u, 100000u}) {
            SCOPED_TRACE(maxPiece);
            const auto frames = frameInPieces(file, random, maxPiece,
                                              f.codec == Codec::aac ? RadioFileTypeHint::adts : RadioFileTypeHint::none);
            ASSERT_FALSE(frames.empty());
            Bytes joined;
            for (const auto& frame : frames) {
                joined.insert(joined.end(), frame.bytes.begin(), frame.bytes.end());
                EXPECT_EQ(frame.format.codec, f.codec);
                EXPECT_EQ(frame.format.sampleRate, f.rate);
                EXPECT_EQ(frame.format.channels, f.channels);
            }
            EXPECT_EQ(joined, audio); // every byte after the tag, in whole frames
        }
    }
}

TEST(CompressedAudioFramer, RefusesWhatIsNotABroadcast)
{
    const std::string sentence = "This stream isn’t a supported MP3 or AAC broadcast (1).";
    std::mt19937 random(1976);
    Bytes garbage(200'000);
    for (auto& b : garbage) b = uint8_t(random());

    // ADTS headers that claim 8,191-byte frames, back to back every 16 bytes.
    Bytes liars;
    for (int i = 0; i < 10'000; ++i) {
        const uint8_t header[16] = {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFC, 0x00};
        liars.insert(liars.end(), header, header + 16);
    }
    // An MP3 stream cut short keeps being searched until the window passes.
    const Bytes mp3 = encoded(fixtures()[0]);

    for (const Bytes* input : {&garbage, &liars}) {
        CompressedAudioFramer framer;
        std::vector<CompressedFrame> frames;
        try {
            for (size_t at = 0; at < input->size(); at += 4096)
                framer.push(std::span(*input).subspan(at, std::min<size_t>(4096, input->size() - at)), frames);
            ADD_FAILURE() << "no failure";
        } catch (const CompressedAudioFramingError& e) {
            EXPECT_EQ(e.code(), CompressedAudioFramingError::noSync);
            EXPECT_EQ(e.what(), sentence);
        }
        EXPECT_LE(framer.heldBytes(), CompressedAudioFramer::syncSearchLimit + 9000);
    }

    // An MP3 stream then garbage: the frames come out, then the failure.
    Bytes mixed(mp3.begin(), mp3.end());
    mixed.insert(mixed.end(), garbage.begin(), garbage.end());
    CompressedAudioFramer framer;
    std::vector<CompressedFrame> frames;
    EXPECT_THROW(framer.push(mixed, frames), CompressedAudioFramingError);
    EXPECT_GT(frames.size(), 10u);

    // An ID3v2 tag over 1 MiB.
    const Bytes tag = {'I', 'D', '3', 4, 0, 0, 0x00, 0x40, 0x00, 0x01};
    CompressedAudioFramer tagged;
    try {
        tagged.push(tag, frames);
        ADD_FAILURE() << "no failure";
    } catch (const CompressedAudioFramingError& e) {
        EXPECT_EQ(e.code(), CompressedAudioFramingError::oversizedTag);
    }
}

TEST(CompressedAudioFramer, StreamsCutAtEveryOffsetGiveOnlyWholeFrames)
{
    for (const auto& f : {fixtures()[1], fixtures()[3]}) {
        SCOPED_TRACE(f.name);
        const Bytes& file = encoded(f);
        const Bytes head(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 6000)));
        std::mt19937 random(7);
        const auto whole = frameInPieces(head, random, 100000);
        for (size_t cut = 0; cut <= head.size(); ++cut) {
            CompressedAudioFramer framer;
            std::vector<CompressedFrame> frames;
            framer.push(std::span(head).first(cut), frames);
            ASSERT_LE(frames.size(), whole.size()) << cut;
            for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].bytes, whole[i].bytes) << cut;
        }
    }
}
