#include "radio/RadioStreamDecoder.h"

#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"
#include "support/RadioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace velorama;
using namespace velorama::testing;

namespace {

using Bytes = std::vector<uint8_t>;

size_t id3Length(const Bytes& b)
{
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    return 10 + ((size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9]) + ((b[5] & 0x10) ? 10 : 0);
}

RadioFileTypeHint hintFor(const RadioFixture& f)
{
    return f.encoder.find("adts") != std::string::npos ? RadioFileTypeHint::adts : RadioFileTypeHint::none;
}

struct Decoded {
    std::vector<RadioPCMBuffer> buffers;
    std::vector<float> interleaved;
};

// Feeds the bytes in random pieces, draining after every piece.
Decoded decodeInPieces(const Bytes& bytes, RadioFileTypeHint hint, std::mt19937& random, size_t maxPiece)
{
    RadioStreamDecoder decoder(hint);
    Decoded out;
    auto drain = [&] {
        while (auto buffer = decoder.nextBuffer()) {
            for (int64_t i = 0; i < buffer->frameLength; ++i)
                for (int c = 0; c < buffer->format.channelCount; ++c) out.interleaved.push_back(buffer->channel(c)[i]);
            out.buffers.push_back(std::move(*buffer));
        }
    };
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, 1 + size_t(random() % maxPiece));
        decoder.feed(std::span(bytes).subspan(at, n));
        at += n;
        drain();
    }
    return out;
}

// The largest difference between ours and the reference over their overlap,
// after shifting ours by the frame offset that matches best.
float alignedDifference(const std::vector<float>& ours, const std::vector<float>& reference, int channels)
{
    const long oursFrames = long(ours.size()) / channels, refFrames = long(reference.size()) / channels;
    long bestShift = 0;
    double bestError = INFINITY;
    for (long shift = -3000; shift <= 3000; ++shift) {
        double error = 0;
        long compared = 0;
        for (long i = 4000; i < 12000; i += 3) {
            const long j = i + shift;
            if (j < 0 || j >= oursFrames || i >= refFrames) continue;
            error += std::abs(ours[size_t(j * channels)] - reference[size_t(i * channels)]);
            ++compared;
        }
        if (compared > 1000 && error / double(compared) < bestError) {
            bestError = error / double(compared);
            bestShift = shift;
        }
    }
    float worst = 0;
    long compared = 0;
    for (long i = 0; i < refFrames; ++i) {
        const long j = i + bestShift;
        if (j < 0 || j >= oursFrames) continue;
        for (int c = 0; c < channels; ++c)
            worst = std::max(worst, std::abs(ours[size_t(j * channels + c)] - reference[size_t(i * channels + c)]));
        ++compared;
    }
    EXPECT_GT(compared, refFrames * 9 / 10);
    return worst;
}

template <typename Body>
std::string failureOf(Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(RadioStreamDecoder, DecodesEverySupportedFixtureLikeFfmpeg)
{
    std::mt19937 random(77);
    for (const RadioFixture* f : {&mp3Stereo44100(), &mp3Mono22050(), &mp3Mono8000(), &aacStereo48000()}) {
        SCOPED_TRACE(f->name);
        const Bytes& file = radioFixtureBytes(*f);
        const auto reference = ffmpegDecodedSamples(radioFixtureFile(*f));
        for (size_t maxPiece : {5u, 4000u, 70000u}) {
            SCOPED_TRACE(maxPiece);
            const Decoded decoded = decodeInPieces(file, hintFor(*f), random, maxPiece);
            ASSERT_FALSE(decoded.buffers.empty());
            for (const auto& buffer : decoded.buffers) {
                EXPECT_EQ(buffer.format, (RadioPCMFormat{double(f->rate), f->channels}));
                EXPECT_GT(buffer.frameLength, 0);
                EXPECT_LE(buffer.frameLength, RadioStreamDecoder::maxBufferFrames);
            }
            // Full buffers whenever the queue held enough: a whole feed comes out as 4,096-frame buffers.
            if (maxPiece == 70000u) { EXPECT_EQ(decoded.buffers.front().frameLength, RadioStreamDecoder::maxBufferFrames); }
            EXPECT_LT(alignedDifference(decoded.interleaved, reference, f->channels), 1e-3f);
        }
    }
}

TEST(RadioStreamDecoder, RefusesFormatsOutsideTheLimits)
{
    for (const RadioFixture* f : {&aacSixChannel48000(), &aacMono7350()}) {
        SCOPED_TRACE(f->name);
        RadioStreamDecoder decoder(RadioFileTypeHint::adts);
        const Bytes& file = radioFixtureBytes(*f);
        EXPECT_EQ(failureOf([&] { decoder.feed(file); }), "This station uses an unsupported audio format.");
        EXPECT_EQ(failureOf([&] { decoder.feed(std::span(file).first(100)); }),
                  "This station uses an unsupported audio format.");
    }
}

TEST(RadioStreamDecoder, GarbageIsNotABroadcastAndTheFailureStays)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        Bytes garbage(100'000);
        for (auto& b : garbage) b = uint8_t(random() & 0x7F); // no 0xFF, so no sync at all
        RadioStreamDecoder decoder;
        const std::string sentence = "This stream isn’t a supported MP3 or AAC broadcast (1).";
        EXPECT_EQ(failureOf([&] {
                      for (size_t at = 0; at < garbage.size(); at += 1000) decoder.feed(std::span(garbage).subspan(at, 1000));
                  }),
                  sentence);
        EXPECT_EQ(failureOf([&] { decoder.feed(radioFixtureBytes(mp3Stereo44100())); }), sentence);
        EXPECT_EQ(failureOf([&] { decoder.nextBuffer(); }), sentence);
    }
}

TEST(RadioStreamDecoder, MoreThanThreeMebibytesWaitingIsTheBufferLimit)
{
    const Bytes& file = radioFixtureBytes(mp3Stereo44100());
    const Bytes audio(file.begin() + long(id3Length(file)), file.end());
    RadioStreamDecoder decoder;
    const std::string sentence = "The station exceeded the audio buffer limit.";
    size_t fed = 0;
    const std::string failure = failureOf([&] {
        while (fed < 2 * RadioStreamDecoder::maxQueuedBytes) {
            decoder.feed(audio);
            fed += audio.size();
        }
    });
    EXPECT_EQ(failure, sentence);
    EXPECT_GT(fed + audio.size(), RadioStreamDecoder::maxQueuedBytes);
    EXPECT_LE(fed, RadioStreamDecoder::maxQueuedBytes);
    EXPECT_EQ(failureOf([&] { decoder.feed(audio); }), sentence);

    // Draining as it goes keeps far below the limit.
    RadioStreamDecoder drained;
    for (int i = 0; i < 150; ++i) {
        drained.feed(audio);
        while (drained.nextBuffer()) {}
        ASSERT_LT(drained.queuedBytes(), 65'536u);
    }
}

// Whatever arrives, the decoder gives audio or one of its own failures.
TEST(RadioStreamDecoder, HostileInputFailsCleanly)
{
    auto survive = [](const Bytes& bytes, RadioFileTypeHint hint, size_t piece) {
        RadioStreamDecoder decoder(hint);
        try {
            for (size_t at = 0; at < bytes.size(); at += piece) {
                decoder.feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
                while (auto buffer = decoder.nextBuffer()) {
                    ASSERT_LE(buffer->frameLength, RadioStreamDecoder::maxBufferFrames);
                    for (float v : buffer->samples) ASSERT_TRUE(std::isfinite(v));
                }
            }
        } catch (const RadioFailure&) {
        } catch (const RadioPlatformError&) {
        } catch (const CompressedAudioFramingError&) {
        }
    };
    std::mt19937 random(2077);
    for (const RadioFixture* f : {&mp3Stereo44100(), &aacStereo48000()}) {
        SCOPED_TRACE(f->name);
        const Bytes& file = radioFixtureBytes(*f);
        const Bytes start(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 6000)));
        for (size_t cut = 0; cut <= start.size(); cut += 7) // frames cut anywhere
            survive(Bytes(start.begin(), start.begin() + long(cut)), hintFor(*f), 997);
        for (int round = 0; round < 20; ++round) { // payload bytes flipped, headers mostly intact
            Bytes damaged = file;
            for (int i = 0; i < 200; ++i) damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
            survive(damaged, hintFor(*f), 4096);
        }
    }
    for (int round = 0; round < 20; ++round) { // ADTS headers claiming 8,191-byte frames around random payloads
        Bytes bytes;
        for (int frame = 0; frame < 40; ++frame) {
            const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC};
            bytes.insert(bytes.end(), header, header + 7);
            for (int i = 0; i < 8184; ++i) bytes.push_back(uint8_t(random()));
        }
        survive(bytes, RadioFileTypeHint::adts, 16384);
        survive(bytes, RadioFileTypeHint::none, 1000);
    }
    for (int round = 0; round < 20; ++round) { // seeded random bytes, rich in sync words
        Bytes bytes(200'000);
        for (auto& b : bytes) b = random() % 3 == 0 ? 0xFF : uint8_t(random());
        survive(bytes, round % 2 ? RadioFileTypeHint::adts : RadioFileTypeHint::none, 16384);
    }
}
