#pragma once

// The sound path of one radio connection, built for the format of its first
// decoded buffer:
//   scheduled buffers (the player queue)
//   → analysis tap, in 256-frame blocks, before the delay
//   → delay line (wet only above 0 ms, at most 250 ms)
//   → gain
//   → interleaved float32 into a PulsePlaybackStream on the chosen sink
//     (decoded rate and channels; the server resamples).
// One writer thread pulls the queue and blocks while the server's buffer is
// full. It follows the stream's timing reports: a tap block goes to the
// ingress once the server plays its first frame, stamped with the monotonic
// time that frame is heard without the delay; a buffer counts as complete
// (RadioRenderProgress) once the server's read index has passed its end.
//
// schedule(), setVolume(), setDelayMilliseconds() and the accessors are for
// one owner thread; the writer never calls back. The tap path does not
// allocate: its blocks live in a ring made with the graph.

#include "audio/AudioPCMIngress.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulsePlaybackStream.h"
#include "radio/RadioRenderProgress.h"
#include "radio/RadioStreamDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorama {

class RadioPlaybackGraph {
public:
    static constexpr int64_t tapBlockFrames = 256;
    // Audio goes to the server in pieces of up to this many frames (four tap
    // blocks): every write wakes the sound connection's thread, so fewer,
    // larger writes cost less. Tap blocks still go on as each is heard, at the
    // latest one piece (23 ms at 44.1 kHz) after, stamped as before.
    static constexpr int64_t writeBlockFrames = 4 * tapBlockFrames;

    struct Settings {
        double targetLatencySeconds = 0.4;   // the server-side buffer: room for a busy machine
        double idlePollSeconds = 0.005;      // how often an idle writer looks at the timing
    };

    // Connects a stream to `sinkName` on `client` and starts the writer.
    // Throws PulseError when the server refuses the stream.
    RadioPlaybackGraph(std::unique_ptr<PulseClient> client, const std::string& sinkName, RadioPCMFormat format,
                       std::shared_ptr<AudioPCMIngress> ingress, std::shared_ptr<RadioRenderProgress> progress,
                       float volume, double delayMilliseconds, Settings settings);
    // Stops the writer, removes the stream from the server and closes the connection.
    ~RadioPlaybackGraph();
    RadioPlaybackGraph(const RadioPlaybackGraph&) = delete;
    RadioPlaybackGraph& operator=(const RadioPlaybackGraph&) = delete;

    void schedule(RadioPCMBuffer buffer);
    void setVolume(float volume) { gain_.store(volume, std::memory_order_relaxed); }
    void setDelayMilliseconds(double ms);

    const RadioPCMFormat& format() const { return format_; }
    PulseClient& client() { return *client_; }
    uint32_t sinkInputIndex() const { return stream_->serverIndex(); }

private:
    struct TapBlock {
        uint64_t firstFrame = 0;
        int64_t frames = 0;
    };
    struct PendingCompletion {
        uint64_t endFrame = 0;
        uint64_t frames = 0;
    };

    void writerLoop();
    bool writeBuffer(const RadioPCMBuffer& buffer);
    void holdTap(const RadioPCMBuffer& buffer, int64_t offset, int64_t frames, uint64_t firstFrame);
    void deliverTap(size_t slot, double stamp);
    void observe();

    std::unique_ptr<PulseClient> client_;
    std::unique_ptr<PulsePlaybackStream> stream_;
    RadioPCMFormat format_;
    std::shared_ptr<AudioPCMIngress> ingress_;
    std::shared_ptr<RadioRenderProgress> progress_;
    Settings settings_;
    std::atomic<float> gain_;
    std::atomic<int64_t> delayFrames_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RadioPCMBuffer> queue_;
    bool stopping_ = false;

    // Writer-thread state.
    uint64_t writtenFrames_ = 0;
    bool needsTrigger_ = true;
    std::vector<std::vector<float>> delayLines_;   // per channel, a ring
    int64_t delayPosition_ = 0;
    std::vector<float> interleaved_;
    std::vector<float> tapSamples_;                // slots × channels × 256
    std::vector<TapBlock> tapBlocks_;
    size_t tapHead_ = 0, tapCount_ = 0;
    double nextTapStamp_ = 0;   // the earliest stamp the next block handed on may have
    std::vector<PendingCompletion> completions_;   // a ring
    size_t completionHead_ = 0, completionCount_ = 0;

    std::thread writer_;
};

} // namespace velorama
