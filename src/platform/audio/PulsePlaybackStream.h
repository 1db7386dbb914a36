#pragma once

#include "platform/audio/PulseRecordStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct pa_stream;

namespace velorama {

class PulseClient;

// A playback stream to one sink of the server, fed interleaved float frames by a
// writer thread that blocks while the server's buffer is full. Steps mirror
// PulseRecordStream: construct, connect, waitUntilPlaying, write…, disconnect.
class PulsePlaybackStream {
public:
    // Throws PulseError.
    PulsePlaybackStream(PulseClient& client, const std::string& streamName, PulseStreamFormat format);
    ~PulsePlaybackStream();   // disconnects
    PulsePlaybackStream(const PulsePlaybackStream&) = delete;
    PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

    // Asks to play on `sinkName` (empty: the default sink) with about
    // `targetLatencySeconds` of buffering. Throws PulseError.
    void connect(const std::string& sinkName, double targetLatencySeconds);
    // Blocks until the server accepts audio; throws PulseError on failure or timeout.
    void waitUntilPlaying();

    // Queues `frames` frames, waiting for room as the server plays. Returns the
    // frames queued: all of them, or fewer when cancel() was called or the stream
    // ended. Called from one writer thread at a time.
    size_t write(const float* interleaved, size_t frames);
    // Wakes a blocked write and makes further writes return at once. Any thread.
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // False once the stream has ended (the sink went away or the server died).
    bool isPlaying() const;
    // Seconds until a frame written now is heard, or 0 when not yet known.
    double latencySeconds() const;

    // Where the server is in this stream, from its latest timing report
    // (interpolated): frames it has taken from our buffer, and the stream
    // position in seconds that is being heard at monotonic time `observedAt`.
    // Nothing before the first report. Asks the server for a fresh report.
    struct Position {
        uint64_t readFrames = 0;
        double playedSeconds = 0;
        double observedAt = 0;
    };
    std::optional<Position> position() const;
    // Starts playback of what is queued even though less than the server's
    // start threshold is there (the tail before an underrun). Any thread.
    void trigger();

    // Ends playback at once (queued audio is dropped) and waits until the server
    // has removed the stream. Never throws.
    void disconnect();

    uint32_t serverIndex() const;
    PulseStreamFormat format() const { return format_; }

private:
    static void onState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, size_t bytes, void* userdata);

    PulseClient& client_;
    pa_stream* stream_ = nullptr;
    PulseStreamFormat format_;
    std::atomic<bool> cancelled_{false};
    bool connected_ = false;
    mutable double lastTimingRequest_ = 0;   // under the client's lock
};

} // namespace velorama
