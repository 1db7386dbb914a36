#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct pa_stream;
struct pa_operation;
struct pa_context;
struct pa_server_info;
struct pa_sink_info;

namespace velorama {

class PulseClient;

// The format of a stream of this layer: always interleaved 32-bit float.
struct PulseStreamFormat {
    uint32_t sampleRate = 0;
    int channelCount = 0;
};

// A recording stream from one source of the server, delivering interleaved
// float frames with the monotonic host time at which their first frame was
// captured. Steps are separate calls so a caller can tell the user which one
// failed: construct (the stream object), connect (ask the server to record),
// waitUntilRecording. Every call but the consumer runs off the loop thread.
class PulseRecordStream {
public:
    // Runs on the loop thread for every block of frames: it must not block,
    // lock or allocate. `captureHostTime` (of the first frame) is monotonic seconds.
    using Consumer = std::function<void(const float* interleaved, size_t frames, const PulseStreamFormat& format,
                                        double captureHostTime)>;
    // Runs once on the loop thread when the stream ends without being asked to
    // (source removed, server gone); the argument is the server's error.
    using FailureHandler = std::function<void(int error)>;

    // Throws PulseError. `format` is what we ask for (see connect's `followDevice`).
    PulseRecordStream(PulseClient& client, const std::string& streamName, PulseStreamFormat format);
    ~PulseRecordStream();   // disconnects
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Asks to record from `sourceName` (empty: the default source, following the
    // user's choice of default) in fragments of about `fragmentFrames`. With
    // `followDevice` the stream takes the source's own rate and channel count
    // instead of having the server convert. A named
    // source is never swapped for another (unless the stream follows the
    // default output): when it goes away the stream fails.
    // Set the consumer and failure handler before. Throws PulseError.
    void connect(const std::string& sourceName, uint32_t fragmentFrames, bool followDevice);
    // Keeps the stream on the monitor of the server's default output: when the
    // user picks another output (headphones, a USB or Bluetooth device), or the
    // followed one goes away and the server picks another, the stream moves to
    // the new output's monitor without a gap and without failing. Call before
    // connect(), which then names a monitor; the stream takes over its client's
    // server-change handler. While the server has the stream anywhere else (it
    // rescues streams of a removed output to an input) what arrives is dropped;
    // with no output left the stream fails as if its device was removed.
    void followDefaultOutput() { followsDefaultOutput_ = true; }

    // Blocks until the server records into the stream; throws PulseError on failure or timeout.
    void waitUntilRecording();
    // Ends recording and waits until the server has removed the stream. Never throws.
    void disconnect();

    void setConsumer(Consumer consumer) { consumer_ = std::move(consumer); }
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

    // True while the server records into the stream (false before, and once it has ended).
    bool isRecording() const;
    // The format the server delivers; valid once recording.
    PulseStreamFormat format() const;
    // The stream's index on the server (a "source output"), once recording.
    uint32_t serverIndex() const;
    // Name of the source the stream records from, once recording.
    std::string deviceName() const;

private:
    static void onRead(pa_stream* stream, size_t bytes, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    static void onMoved(pa_stream* stream, void* userdata);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    // On the loop thread: asks where the default output's monitor is, and moves there.
    void followDefaultOutputLocked();
    void keepOperationLocked(pa_operation* operation);
    void cancelOperationsLocked();
    void reportFailureLocked(int error);

    PulseClient& client_;
    pa_stream* stream_ = nullptr;
    Consumer consumer_;
    FailureHandler failureHandler_;
    size_t frameBytes_ = 0;   // set once the server records, with deliveredFormat_
    PulseStreamFormat deliveredFormat_;
    bool connected_ = false;
    bool disconnecting_ = false;
    bool failureReported_ = false;
    // Following the default output; loop thread only, once connected.
    bool followsDefaultOutput_ = false;
    uint32_t wantedSource_ = UINT32_MAX;   // the monitor the stream belongs on
    std::string followedSink_;
    std::vector<pa_operation*> operations_;   // queries that call back into this stream

    // The capture clock, kept on the loop thread (connect and a move reset it
    // under the client's lock). The server hands over one burst of
    // audio in several pieces, each readable only when it lands, so a piece's
    // own arrival tells only the latest its frames can have been captured. The
    // clock counts frames from the earliest such bound seen: every piece
    // continues where the previous one ended, and a piece that lands earlier
    // than the clock allows pulls it back at once. Once a window has passed in
    // which every piece landed later than the clock allows, the clock moves on
    // by the least of those margins: that follows a device clock that runs
    // slower than ours, and audio the server dropped.
    void stampPiece(size_t frames, double latestStart, double now);
    bool clockSet_ = false;
    double nextCaptureTime_ = 0;   // capture time of the next frame
    double lastStamp_ = 0;         // stamps never go back, even when the clock does
    double windowStart_ = 0;       // arrival time that opened the current window
    double windowMargin_ = 0;      // least margin of the current window
};

} // namespace velorama
