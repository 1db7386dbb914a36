/*
 * Checks the splitter that turns a stream of MP3 or ADTS AAC bytes into whole frames. Input is
 * pushed in pieces of varying size; finished frames are appended to the caller's vector, and an
 * incomplete rest is held for the next push. The tests join the frames back together and compare
 * them with the encoded files, feed input that must be refused with a particular error code, and
 * cut streams at each offset to show that no partial frame comes out.
 */
#include "radio/CompressedAudioFramer.h"

#include "support/RadioFixtures.h"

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

// Holds a reference, so the fixture file must outlive it.
struct Fixture {
    const velorama::testing::RadioFixture& file;
    Codec codec;
    const char* name() const { return file.name.c_str(); }
};

const std::vector<Fixture>& fixtures()
{
    using namespace velorama::testing;
    // Built once and returned by reference. Other tests pick entries by index, so reordering the
    // list changes what they cover: 0 and 1 are MP3, 3 is AAC.
    static const std::vector<Fixture> list = {
        {mp3Stereo44100(), Codec::mp3},  {mp3Mono22050(), Codec::mp3},       {mp3Mono8000(), Codec::mp3},
        {aacStereo48000(), Codec::aac},  {aacSixChannel48000(), Codec::aac}, {aacMono7350(), Codec::aac},
    };
    return list;
}

const Bytes& encoded(const Fixture& f) { return velorama::testing::radioFixtureBytes(f.file); }

size_t id3Length(const Bytes& b)
{
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    // The tag size is stored with seven bits in each byte, after a ten-byte header. Size bytes 0,
    // 0, 2, 1 give 2 * 128 + 1 = 257, so 267 in total, or 277 when the flag for a footer is set.
    return 10 + ((size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9]) + ((b[5] & 0x10) ? 10 : 0);
}

std::vector<CompressedFrame> frameInPieces(const Bytes& bytes, std::mt19937& random, size_t maxPiece,
                                           RadioFileTypeHint hint = RadioFileTypeHint::none)
{
    CompressedAudioFramer framer(hint);
    std::vector<CompressedFrame> frames;
    for (size_t at = 0; at < bytes.size();) {
        // Piece lengths run from 1 to maxPiece, cut to what is left, so a maximum of 1 feeds
        // single bytes.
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
        SCOPED_TRACE(f.name());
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
                EXPECT_EQ(frame.format.sampleRate, f.file.rate);
                EXPECT_EQ(frame.format.channels, f.file.channels);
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
        // The length field is 13 bits: 3 * 2048 + 255 * 8 + 7 = 8191. As 8191 is 15 more than a
        // multiple of 16, the spot where the next frame should begin holds a zero byte, so no
        // claimed frame is ever confirmed by a second header.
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
        // The memory held stays bounded even after a refusal. The extra 9000 is more than the
        // largest frame an ADTS header can claim.
        EXPECT_LE(framer.heldBytes(), CompressedAudioFramer::syncSearchLimit + 9000);
    }

    // An MP3 stream then garbage: the frames come out, then the failure.
    Bytes mixed(mp3.begin(), mp3.end());
    mixed.insert(mixed.end(), garbage.begin(), garbage.end());
    CompressedAudioFramer framer;
    std::vector<CompressedFrame> frames;
    // The good frames must already be in the vector when the exception leaves push, so the caller
    // can still play them.
    EXPECT_THROW(framer.push(mixed, frames), CompressedAudioFramingError);
    EXPECT_GT(frames.size(), 10u);

    // An ID3v2 tag over 1 MiB.
    const Bytes tag = {'I', 'D', '3', 4, 0, 0, 0x00, 0x40, 0x00, 0x01};
    // The size bytes give 64 * 16384 + 1 = 1048577, one byte over the limit. Only the ten header
    // bytes are pushed, so the refusal has to come from the declared size without waiting for the
    // tag's content.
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
        SCOPED_TRACE(f.name());
        const Bytes& file = encoded(f);
        // Each cut frames its prefix again from the start, so the work grows with the square of
        // this length; 6000 bytes keeps it bounded.
        const Bytes head(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 6000)));
        std::mt19937 random(7);
        const auto whole = frameInPieces(head, random, 100000);
        // Includes both the empty prefix and the full head. No hint is passed, so the AAC stream
        // has to be recognised from its bytes alone.
        for (size_t cut = 0; cut <= head.size(); ++cut) {
            CompressedAudioFramer framer;
            std::vector<CompressedFrame> frames;
            framer.push(std::span(head).first(cut), frames);
            // Must stop the test on failure, since the loop below indexes the reference frames
            // with the same positions.
            ASSERT_LE(frames.size(), whole.size()) << cut;
            for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].bytes, whole[i].bytes) << cut;
        }
    }
}
