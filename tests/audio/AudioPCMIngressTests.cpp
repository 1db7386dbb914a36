/*
 * Writes known sample patterns through an AudioPCMIngress and reads the resulting mono stream back
 * from the ring buffer the two share. Planar views, interleaved arrays and buffer lists each enter
 * by their own call; a channel selection decides which channels are averaged or picked, and the
 * ring receives one value per frame. Because drain empties the ring, several writes in one test
 * can be checked separately, or together as consecutive runs of samples. Input the ingress cannot
 * read must leave the write position untouched.
 */
#include "audio/AudioPCMIngress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velorama;

namespace {

// Channel c of frame f holds 10·c + f·0.001, so every output names its sources.
struct PlanarBuffer {
    // The pointers lead into these vectors, so a view is usable only while its PlanarBuffer lives,
    // and a copied PlanarBuffer would still point into the original.
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;

    PlanarBuffer(int channelCount, int64_t frames)
    {
        for (int c = 0; c < channelCount; ++c) {
            channels.emplace_back(static_cast<size_t>(frames));
            for (int64_t f = 0; f < frames; ++f) channels.back()[static_cast<size_t>(f)] = 10.0f * c + 0.001f * f;
        }
        for (auto& ch : channels) pointers.push_back(ch.data());
    }
    AudioPCMBufferView view(double rate = 48000) const
    {
        // With no channels there is no channels[0] to ask for its length, so the frame count
        // becomes 0.
        return {pointers.data(), static_cast<int>(channels.size()),
                channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()), rate};
    }
};

std::vector<float> drain(PCMFloatRingBuffer& ring)
{
    // Room for the full capacity is set aside first, then cut down to the count the ring reports,
    // so the size of the result is itself a check on how many frames were written.
    std::vector<float> out(static_cast<size_t>(ring.capacity()));
    out.resize(static_cast<size_t>(ring.read(out.data(), ring.capacity()).count));
    return out;
}

struct IngressFixture : ::testing::Test {
    // The ring must be declared before the ingress: members are initialised in this order, and the
    // ingress is built from the ring.
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress{ring};
};

} // namespace

TEST_F(IngressFixture, ReducesPlanarBuffersByTheChannelSelection)
{
    struct Case {
        int channels;
        std::vector<int> indices;
        DownmixMode mode;
        float expected;  // value of frame 0
    };
    // With values of 10 per channel, the result shows which channels were used. Index 5 of two
    // channels clamps to the last (10) and -3 to the first (0). For the right channel the second
    // listed index counts, in the order given: {2, 0} yields 0. Averages drop invalid indices, so
    // {0, 7} leaves channel 0 alone; with none valid, as in {9, -1}, all three channels average to
    // 10. Repeats count again: (10 + 10 + 20) / 3.
    const Case cases[] = {
        {2, {5}, DownmixMode::leftOnly, 10.0f},
        {2, {-3}, DownmixMode::leftOnly, 0.0f},
        {3, {}, DownmixMode::leftOnly, 0.0f},
        {1, {0}, DownmixMode::rightOnly, 0.0f},
        {2, {0}, DownmixMode::rightOnly, 10.0f},
        {3, {}, DownmixMode::rightOnly, 10.0f},
        {4, {0, 3}, DownmixMode::rightOnly, 30.0f},
        {2, {0, 3}, DownmixMode::rightOnly, 10.0f},
        {4, {2, 0}, DownmixMode::rightOnly, 0.0f},
        {2, {0, 7}, DownmixMode::monoAverage, 0.0f},
        {2, {0, 1}, DownmixMode::preserveStereo, 5.0f},
        {3, {}, DownmixMode::monoAverage, 10.0f},
        {3, {9, -1}, DownmixMode::preserveStereo, 10.0f},
        {3, {1, 1, 2}, DownmixMode::monoAverage, 40.0f / 3.0f},
    };
    for (const Case& c : cases) {
        PlanarBuffer buffer(c.channels, 4);
        ingress.writeBuffer(buffer.view(), {c.indices, c.mode}, std::nullopt);
        const auto out = drain(*ring);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_NEAR(out[0], c.expected, 1e-5) << rawValue(c.mode) << " on " << c.channels << " channels";
        // Each channel rises by 0.001 per frame, so picks and averages alike must grow by 0.003
        // over three frames.
        EXPECT_NEAR(out[3] - out[0], 0.003f, 1e-5);
    }
}

TEST_F(IngressFixture, SplitsLongBuffersAndStampsEachPiece)
{
    PlanarBuffer buffer(2, 10000);
    ingress.writeBuffer(buffer.view(), AudioChannelSelection::stereo(), 50.0);
    EXPECT_EQ(ring->fillLevel(), 10000);
    // The position just past the last frame lies 10000 / 48000 = 0.2083 s after the stamp of the
    // first, so the later pieces must not reuse the start time of the buffer.
    EXPECT_DOUBLE_EQ(ring->hostTimeAtPosition(10000), 50.0 + 10000.0 / 48000.0);
    const auto out = drain(*ring);
    ASSERT_EQ(out.size(), 10000u);
    EXPECT_NEAR(out[9999], 5.0f + 9.999f, 1e-4);

    std::vector<float> interleaved(10000 * 2, 0.25f);
    ingress.writeInterleaved(interleaved.data(), 10000, 2, 48000, {}, 60.0);
    EXPECT_EQ(ring->fillLevel(), 10000);
    EXPECT_DOUBLE_EQ(ring->hostTimeAtPosition(ring->writePosition()), 60.0 + 10000.0 / 48000.0);
}

TEST_F(IngressFixture, IgnoresBuffersItCannotRead)
{
    PlanarBuffer empty(2, 0);
    ingress.writeBuffer(empty.view(), AudioChannelSelection::stereo(), 1.0);
    PlanarBuffer noChannels(0, 0);
    ingress.writeBuffer(noChannels.view(), AudioChannelSelection::stereo(), 1.0);
    ingress.writeBuffer({nullptr, 2, 100, 48000}, AudioChannelSelection::stereo(), 1.0);

    std::vector<float> data(64, 1.0f);
    // The block holds exactly 32 stereo frames, so the size is right and only the sample format
    // can cause the refusal.
    const AudioBufferView block{data.data(), data.size() * sizeof(float), 2};
    AudioStreamDescription integer{AudioStreamDescription::SampleFormat::other, 48000, 2, false};
    ingress.writeBufferList({&block, 1}, integer, 32, {}, 1.0);
    AudioStreamDescription planar{AudioStreamDescription::SampleFormat::float32, 48000, 2, true};
    ingress.writeBufferList({}, planar, 32, {}, 1.0);
    // Eight bytes are two floats, far short of the 32 frames asked for.
    const AudioBufferView tooSmall{data.data(), 8, 1};
    ingress.writeBufferList({&tooSmall, 1}, planar, 32, {}, 1.0);
    EXPECT_EQ(ring->writePosition(), 0);
}

TEST_F(IngressFixture, AveragesBufferListsInterleavedAndPlanar)
{
    // Four interleaved channels holding 1, 2, 3, 6: the average of all is 3.
    std::vector<float> frames;
    for (int f = 0; f < 16; ++f) frames.insert(frames.end(), {1.0f, 2.0f, 3.0f, 6.0f});
    const AudioBufferView block{frames.data(), frames.size() * sizeof(float), 4};
    const AudioStreamDescription four{AudioStreamDescription::SampleFormat::float32, 48000, 4, false};
    // Index 9 does not exist and is dropped, leaving channels 1 and 3: (2 + 6) / 2 = 4.
    const int oneAndThree[] = {1, 3, 9};
    ingress.writeBufferList({&block, 1}, four, 16, {}, std::nullopt);
    ingress.writeBufferList({&block, 1}, four, 16, oneAndThree, std::nullopt);
    auto out = drain(*ring);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[16], 4.0f);

    // Planar: one channel per block; a block too short for the frames does not qualify.
    std::vector<float> left(16, 1.0f), right(16, 3.0f), shortBlock(4, 100.0f);
    // Sixteen floats take 64 bytes; the third block has 16 bytes, enough for four frames only.
    const AudioBufferView blocks[] = {{left.data(), 64, 1}, {right.data(), 64, 1}, {shortBlock.data(), 16, 1}};
    const AudioStreamDescription planar{AudioStreamDescription::SampleFormat::float32, 48000, 3, true};
    const int second[] = {1};
    const int third[] = {2};
    ingress.writeBufferList(blocks, planar, 16, second, std::nullopt);
    // The one selected block is too short, so the average falls back to the two that qualify: (1 +
    // 3) / 2 = 2. The 100s must not leak in.
    ingress.writeBufferList(blocks, planar, 16, third, std::nullopt);
    ingress.writeBufferList(blocks, planar, 16, {}, std::nullopt);
    out = drain(*ring);
    ASSERT_EQ(out.size(), 48u);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[16], 2.0f);
    EXPECT_FLOAT_EQ(out[32], 2.0f);

    // An interleaved list whose block is too small for all channels is read as planar.
    const AudioStreamDescription two{AudioStreamDescription::SampleFormat::float32, 48000, 2, false};
    // Two interleaved channels of 16 frames would need 128 bytes, and the first block has 64.
    ingress.writeBufferList(blocks, two, 16, {}, std::nullopt);
    out = drain(*ring);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
}

TEST_F(IngressFixture, WritesNonFiniteSamplesAsSilence)
{
    const float samples[] = {0.5f, std::nanf(""), INFINITY, -0.5f};
    ingress.writeInterleaved(samples, 4, 1, 48000, {}, std::nullopt);
    const auto out = drain(*ring);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    // Infinity becomes 0 as well, rather than being clamped to full scale.
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], -0.5f);
}
