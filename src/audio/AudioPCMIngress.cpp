/*
 * Mixes captured audio of several layouts down to one channel and writes it to a ring buffer with
 * its host time. Planar buffers come in through writeBuffer(), buffer lists through
 * writeBufferList(), and writeInterleaved() wraps its samples as a list of one block. Long input
 * is cut into pieces of at most kScratchCapacity frames; each is mixed into scratch_ and committed
 * before the next overwrites it. All entry points share scratch_, so calls must not overlap.
 */
#include "audio/AudioPCMIngress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velorama {

namespace {

// Host time of a piece that starts `offset` frames into a buffer.
std::optional<double> pieceHostTime(std::optional<double> hostTime, int64_t offset, double sampleRate)
{
    // The first piece keeps the given time. A piece 4800 frames in, at 48000 Hz, is stamped 0.1 s
    // later. An unusable time or rate is passed on unchanged, not turned into a made-up time.
    if (!hostTime || offset == 0) return hostTime;
    if (!std::isfinite(*hostTime) || *hostTime <= 0.0 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
        return hostTime;
    return *hostTime + static_cast<double>(offset) / sampleRate;
}

// Adds one channel onto out, which must be cleared beforehand. The stride is 1 for planar data and
// the channel count for interleaved data.
void accumulate(float* out, const float* in, int64_t frames, size_t stride)
{
    for (int64_t i = 0; i < frames; ++i) out[i] += in[static_cast<size_t>(i) * stride];
}

// Turns a sum of count channels into their average, so the level does not grow with the number of
// channels mixed.
void scale(float* out, int64_t frames, int count)
{
    if (count <= 1) return;
    const float k = 1.0f / static_cast<float>(count);
    for (int64_t i = 0; i < frames; ++i) out[i] *= k;
}

} // namespace

AudioPCMIngress::AudioPCMIngress(std::shared_ptr<PCMFloatRingBuffer> ring)
    : ring_(std::move(ring)), scratch_(new float[kScratchCapacity]())
{
}

void AudioPCMIngress::writeBuffer(const AudioPCMBufferView& buffer, const AudioChannelSelection& selection,
                                  std::optional<double> captureHostTime)
{
    if (!buffer.channelData || buffer.channelCount <= 0 || buffer.frameLength <= 0) return;
    // One missing channel rejects the whole buffer, because the mix may fall back to all channels
    // and would then read through the null pointer.
    for (int c = 0; c < buffer.channelCount; ++c)
        if (!buffer.channelData[c]) return;
    for (int64_t offset = 0; offset < buffer.frameLength; offset += kScratchCapacity) {
        const int64_t frames = std::min(kScratchCapacity, buffer.frameLength - offset);
        writePlanarPiece(buffer, selection, offset, frames);
        commit(frames, pieceHostTime(captureHostTime, offset, buffer.sampleRate), buffer.sampleRate);
    }
}

// Fills the first frames samples of scratch_ from the planar channels, starting at firstFrame.
// Every mode yields one channel; preserveStereo averages just as monoAverage does.
void AudioPCMIngress::writePlanarPiece(const AudioPCMBufferView& buffer, const AudioChannelSelection& selection,
                                       int64_t firstFrame, int64_t frames)
{
    const int channelCount = buffer.channelCount;
    const auto& indices = selection.channelIndices;
    float* out = scratch_.get();
    auto channel = [&](int c) { return buffer.channelData[c] + firstFrame; };
    auto copy = [&](int c) { std::memcpy(out, channel(c), static_cast<size_t>(frames) * sizeof(float)); };

    switch (selection.downmix) {
    case DownmixMode::preserveStereo:
    case DownmixMode::monoAverage: {
        std::fill(out, out + frames, 0.0f);
        int used = 0;
        // Indices outside the buffer are skipped and not counted: {0, 5} on a stereo buffer gives
        // channel 0 at full level, not at half. A repeated index counts each time, so {0, 0, 1}
        // weights channel 0 by two thirds.
        for (int c : indices) {
            if (c < 0 || c >= channelCount) continue;
            accumulate(out, channel(c), frames, 1);
            ++used;
        }
        // When no index fits, all channels are averaged, so a selection that does not match the
        // source still gives sound.
        if (used == 0) {
            for (int c = 0; c < channelCount; ++c) accumulate(out, channel(c), frames, 1);
            used = channelCount;
        }
        scale(out, frames, used);
        break;
    }
    case DownmixMode::leftOnly:
        // An index out of range moves to the nearest channel, so 7 on a stereo buffer reads
        // channel 1; an empty selection reads channel 0.
        copy(indices.empty() ? 0 : std::clamp(indices[0], 0, channelCount - 1));
        break;
    case DownmixMode::rightOnly:
        // The second index names the right channel, limited to the last one present; on a mono
        // buffer {0, 1} therefore reads channel 0. With fewer than two indices it takes channel 1
        // if there is one.
        if (indices.size() > 1)
            copy(indices[1] >= 1 ? std::min(indices[1], channelCount - 1) : 0);
        else
            copy(channelCount >= 2 ? 1 : 0);
        break;
    }
}

void AudioPCMIngress::writeBufferList(std::span<const AudioBufferView> buffers,
                                      const AudioStreamDescription& description, int64_t frameCount,
                                      std::span<const int> channelIndices, std::optional<double> captureHostTime)
{
    // Samples in other formats are dropped, since the code below reads the blocks as floats.
    if (frameCount <= 0 || description.format != AudioStreamDescription::SampleFormat::float32) return;
    const uint32_t channels = description.channelsPerFrame == 0 ? 1 : description.channelsPerFrame;

    bool interleaved = false;
    // Data counts as interleaved only if the first block can hold every channel: 512 stereo frames
    // need 512 * 2 * 4 = 4096 bytes. A smaller block is handled as planar, whatever the
    // description says. The product is 64-bit so that it cannot wrap at 32 bits.
    if (!description.isNonInterleaved && !buffers.empty() && buffers[0].data) {
        const uint64_t needed = static_cast<uint64_t>(frameCount) * channels * sizeof(float);
        interleaved = buffers[0].byteSize >= needed;
    }
    for (int64_t offset = 0; offset < frameCount; offset += kScratchCapacity) {
        const int64_t frames = std::min(kScratchCapacity, frameCount - offset);
        // A piece without usable data ends the whole list; pieces already committed stay in the
        // ring.
        if (!writeListPiece(buffers, channels, interleaved, offset, frames, channelIndices)) return;
        commit(frames, pieceHostTime(captureHostTime, offset, description.sampleRate), description.sampleRate);
    }
}

// Mixes one piece into scratch_ and returns false if no block could supply it. Both layouts skip
// unusable indices and fall back to all channels when none is left, like the averaging in
// writePlanarPiece().
bool AudioPCMIngress::writeListPiece(std::span<const AudioBufferView> buffers, uint32_t channels, bool interleaved,
                                     int64_t firstFrame, int64_t frames, std::span<const int> channelIndices)
{
    float* out = scratch_.get();
    std::fill(out, out + frames, 0.0f);
    int used = 0;

    if (interleaved) {
        // Interleaved frames are channels floats apart, so the piece starts at firstFrame *
        // channels, and channel c lies c floats further on.
        const float* base = static_cast<const float*>(buffers[0].data) + static_cast<size_t>(firstFrame) * channels;
        for (int c : channelIndices) {
            if (c < 0 || static_cast<uint32_t>(c) >= channels) continue;
            accumulate(out, base + c, frames, channels);
            ++used;
        }
        if (used == 0) {
            for (uint32_t c = 0; c < channels; ++c) accumulate(out, base + c, frames, channels);
            used = static_cast<int>(channels);
        }
        scale(out, frames, used);
        return true;
    }

    // Planar: the first min(buffers, channels) blocks, one channel each; a block
    // qualifies when it holds data for every frame (of the whole list, not just
    // this piece).
    const size_t usable = std::min<size_t>(buffers.size(), channels);
    // The size test reaches to the end of the current piece, so a short block can take part in
    // early pieces and drop out of later ones. This keeps reads inside the block.
    const int64_t totalFrames = firstFrame + frames;
    auto qualifies = [&](size_t b) {
        return b < usable && buffers[b].data &&
               buffers[b].byteSize >= static_cast<uint64_t>(totalFrames) * sizeof(float);
    };
    auto block = [&](size_t b) { return static_cast<const float*>(buffers[b].data) + firstFrame; };
    for (int c : channelIndices) {
        if (c < 0 || !qualifies(static_cast<size_t>(c))) continue;
        accumulate(out, block(static_cast<size_t>(c)), frames, 1);
        ++used;
    }
    if (used == 0) {
        for (size_t b = 0; b < usable; ++b) {
            if (!qualifies(b)) continue;
            accumulate(out, block(b), frames, 1);
            ++used;
        }
    }
    // Returning here keeps an unfilled piece from being written as silence.
    if (used == 0) return false;
    scale(out, frames, used);
    return true;
}

void AudioPCMIngress::writeInterleaved(const float* samples, int64_t frameCount, uint32_t channelCount,
                                       double sampleRate, std::span<const int> channelIndices,
                                       std::optional<double> captureHostTime)
{
    if (!samples || channelCount == 0) return;
    // The byte size is computed from the same frame and channel counts that writeBufferList()
    // checks, so the block passes its interleaved test. A negative frame count becomes 0 here,
    // which keeps the unsigned size from wrapping, and is then rejected there.
    const AudioBufferView block{samples, static_cast<size_t>(std::max<int64_t>(frameCount, 0)) * channelCount *
                                             sizeof(float),
                                channelCount};
    const AudioStreamDescription description{AudioStreamDescription::SampleFormat::float32, sampleRate,
                                             channelCount, false};
    writeBufferList(std::span<const AudioBufferView>(&block, 1), description, frameCount, channelIndices,
                    captureHostTime);
}

void AudioPCMIngress::commit(int64_t frames, std::optional<double> hostTime, double sampleRate)
{
    // One NaN or infinity from a misbehaving source would poison every tracker of
    // the analysis for good (noise floor, energies, baselines); it becomes silence.
    float* out = scratch_.get();
    // The check comes after mixing, so a bad sample in any mixed channel silences that one frame
    // of the mix and leaves its neighbours alone.
    for (int64_t i = 0; i < frames; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
    ring_->write(scratch_.get(), frames, hostTime, sampleRate);
}

} // namespace velorama
