#pragma once

#include "audio/AudioChannelSelection.h"
#include "audio/PCMFloatRingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velorama {

// A planar buffer: one float array per channel (decoders, the calibration
// player, the radio's playback tap).
struct AudioPCMBufferView {
    const float* const* channelData = nullptr;  // channelCount pointers, or null
    int channelCount = 0;
    int64_t frameLength = 0;
    double sampleRate = 0.0;
};

// The sample layout of a capture stream, as the capture backend reports it.
struct AudioStreamDescription {
    enum class SampleFormat {
        float32,  // native-endian 32-bit float linear PCM: the only one the ingress reads
        other,
    };
    SampleFormat format = SampleFormat::float32;
    double sampleRate = 0.0;
    uint32_t channelsPerFrame = 0;
    bool isNonInterleaved = false;
};

// One block of a capture buffer list: a PulseAudio fragment holds all channels
// interleaved in one block; a planar list holds one channel per block.
struct AudioBufferView {
    const void* data = nullptr;
    size_t byteSize = 0;
    uint32_t numberOfChannels = 0;
};

// Reduces whatever a source delivers to mono, by the source's channel
// selection, and writes it into the ring together with the capture host time of
// its first frame. Called on the source's capture thread: one thread at a time,
// since the scratch block is the writer's. No allocation, no lock.
//
// A buffer longer than the scratch block is written in consecutive pieces, each
// stamped with the host time of its own first frame. Buffers the ingress cannot
// read (no data, zero frames or channels, a format other than 32-bit float) are
// ignored; a write the ring refuses is counted there as an overrun. Samples
// that are not finite are written as silence.
class AudioPCMIngress {
public:
    static constexpr int64_t kScratchCapacity = 8192;

    explicit AudioPCMIngress(std::shared_ptr<PCMFloatRingBuffer> ring);
    AudioPCMIngress(const AudioPCMIngress&) = delete;
    AudioPCMIngress& operator=(const AudioPCMIngress&) = delete;

    const std::shared_ptr<PCMFloatRingBuffer>& ringBuffer() const { return ring_; }

    void writeBuffer(const AudioPCMBufferView& buffer, const AudioChannelSelection& selection,
                     std::optional<double> captureHostTime);

    // An empty index list averages every channel.
    void writeBufferList(std::span<const AudioBufferView> buffers, const AudioStreamDescription& description,
                         int64_t frameCount, std::span<const int> channelIndices,
                         std::optional<double> captureHostTime);

    // One interleaved float block, as PulseAudio delivers it.
    void writeInterleaved(const float* samples, int64_t frameCount, uint32_t channelCount, double sampleRate,
                          std::span<const int> channelIndices, std::optional<double> captureHostTime);

private:
    void writePlanarPiece(const AudioPCMBufferView& buffer, const AudioChannelSelection& selection,
                          int64_t firstFrame, int64_t frames);
    bool writeListPiece(std::span<const AudioBufferView> buffers, uint32_t channels, bool interleaved,
                        int64_t firstFrame, int64_t frames, std::span<const int> channelIndices);
    void commit(int64_t frames, std::optional<double> hostTime, double sampleRate);

    std::shared_ptr<PCMFloatRingBuffer> ring_;
    std::unique_ptr<float[]> scratch_;
};

} // namespace velorama
