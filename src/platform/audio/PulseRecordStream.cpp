/*
 * Records audio on the main loop's thread, stamps each block with an estimated capture time and
 * hands it to a consumer. Once the stream is ready, onState stores the delivered format, which
 * onRead needs to turn bytes into frames before stampPiece advances the clock. A stream that
 * follows the default output also runs a chain of asynchronous queries: followDefaultOutputLocked
 * asks for the default sink, onServerInfo looks that sink up, and onSinkInfo moves the stream to
 * its monitor. The callbacks and the public methods share their state under the client's lock.
 */
#include "platform/audio/PulseRecordStream.h"

#include "platform/Clock.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

namespace {
// A device latency above this is a wrong report, not a buffer.
constexpr pa_usec_t kMaximumDeviceLatencyUsec = 500000;
// How long the capture clock waits before it concludes that it runs early.
constexpr double kClockWindowSeconds = 0.5;
} // namespace

PulseRecordStream::PulseRecordStream(PulseClient& client, const std::string& streamName, PulseStreamFormat format)
    : client_(client)
{
    PulseClient::Lock lock(client_);
    stream_ = client_.newFloatStreamLocked(streamName, format.sampleRate, format.channelCount);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);
}

PulseRecordStream::~PulseRecordStream()
{
    disconnect();
    PulseClient::Lock lock(client_);
    if (followsDefaultOutput_) {
        client_.setServerChangeHandler(nullptr);
    }
    // Needed here as well, because disconnect() returns early when the stream is not connected.
    cancelOperationsLocked();
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_unref(stream_);
}

void PulseRecordStream::connect(const std::string& sourceName, uint32_t fragmentFrames, bool followDevice)
{
    PulseClient::Lock lock(client_);
    client_.throwIfDisconnectedLocked();
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // The amount the server should send at a time: 480 frames of stereo float make 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(fragmentFrames * pa_frame_size(sampleSpec));
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE;
    // The device's own rate and channel count replace those given to the constructor, so format()
    // reads them back from the stream instead of keeping the requested ones.
    if (followDevice) {
        flags |= PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS;
    }
    // Pins the stream to the source the caller named. A following stream must stay movable, or the
    // move in onSinkInfo would be refused.
    if (!sourceName.empty() && !followsDefaultOutput_) {
        flags |= PA_STREAM_DONT_MOVE;
    }
    if (followsDefaultOutput_) {
        pa_stream_set_moved_callback(stream_, onMoved, this);
    }
    if (pa_stream_connect_record(stream_, sourceName.empty() ? nullptr : sourceName.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
        throw PulseError(pa_context_errno(client_.context()));
    }
    connected_ = true;
    clockSet_ = false;
    if (followsDefaultOutput_) {
        // The handler runs on the loop thread with the lock held, hence the Locked method. It
        // captures this, so disconnect() and the destructor remove it.
        client_.setServerChangeHandler([this] { followDefaultOutputLocked(); });
    }
}

void PulseRecordStream::waitUntilRecording()
{
    PulseClient::Lock lock(client_);
    client_.waitForStreamReadyLocked(stream_);
}

void PulseRecordStream::disconnect()
{
    PulseClient::Lock lock(client_);
    if (!connected_) {
        return;
    }
    connected_ = false;
    // Set before the stream goes down, so onState does not report a requested end as a failure and
    // query answers still on their way are ignored.
    disconnecting_ = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (followsDefaultOutput_) {
        client_.setServerChangeHandler(nullptr);
        cancelOperationsLocked();
    }
    client_.disconnectStreamLocked(stream_);
}

bool PulseRecordStream::isRecording() const
{
    PulseClient::Lock lock(client_);
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

PulseStreamFormat PulseRecordStream::format() const
{
    PulseClient::Lock lock(client_);
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
    return {sampleSpec->rate, sampleSpec->channels};
}

uint32_t PulseRecordStream::serverIndex() const
{
    PulseClient::Lock lock(client_);
    return pa_stream_get_index(stream_);
}

std::string PulseRecordStream::deviceName() const
{
    PulseClient::Lock lock(client_);
    const char* name = pa_stream_get_device_name(stream_);
    return name ? std::string(name) : std::string();
}

void PulseRecordStream::onRead(pa_stream* stream, size_t, void* userdata)
{
    // Realtime path: peek, stamp, hand on, drop. Nothing here allocates or waits.
    auto* self = static_cast<PulseRecordStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means the queue is empty and there is nothing to drop. A hole is different:
        // it has a length but null data, and goes on to be timed and dropped.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        // frameBytes_ is zero until the stream has been ready, so this also guards the divisions
        // below.
        const size_t frames = self->frameBytes_ > 0 ? bytes / self->frameBytes_ : 0;
        if (frames > 0) {
            // Everything still queued for us, this block included, was captured before now; the
            // device's own buffering comes on top. The server's interpolated stream clock is not
            // used: on monitors and virtual devices it drifts by tens of milliseconds.
            const double now = monotonicNow();
            const double rate = self->deliveredFormat_.sampleRate;
            // The readable size normally includes the peeked block; max keeps it from counting as
            // less. At 48 kHz with 8-byte frames, 7680 queued bytes are 960 frames or 20 ms, so at
            // 10.000 the block began by 9.980, or 9.975 with 5 ms of device latency.
            const size_t queued = std::max(pa_stream_readable_size(stream), bytes);
            double latestStart = now - static_cast<double>(queued / self->frameBytes_) / rate;
            const pa_timing_info* timing = pa_stream_get_timing_info(stream);
            if (timing && timing->source_usec < kMaximumDeviceLatencyUsec) {
                latestStart -= static_cast<double>(timing->source_usec) / 1e6;
            }
            // A hole and sound from wherever the server parked a following stream are
            // not handed on, but they take their time on the clock.
            self->stampPiece(frames, latestStart, now);
            const bool onWantedSource =
                !self->followsDefaultOutput_ || pa_stream_get_device_index(stream) == self->wantedSource_;
            if (data && self->consumer_ && onWantedSource) {
                self->consumer_(static_cast<const float*>(data), frames, self->deliveredFormat_, self->lastStamp_);
            }
        }
        // Holes and skipped blocks must be dropped too, or the next peek would return the same
        // block and the loop would not end.
        pa_stream_drop(stream);
    }
}

// Keeps a capture clock by counting frames and corrects it against latestStart, the latest moment
// the piece can have begun. A clock past that bound is pulled back at once. A clock behind it may
// only mean that this delivery was late, so it moves forward only at the end of a window, by the
// smallest margin seen.
void PulseRecordStream::stampPiece(size_t frames, double latestStart, double now)
{
    const double rate = deliveredFormat_.sampleRate;
    if (!clockSet_) {
        clockSet_ = true;
        nextCaptureTime_ = latestStart;
        windowStart_ = now;
        windowMargin_ = std::numeric_limits<double>::infinity();
    } else if (latestStart < nextCaptureTime_) {
        nextCaptureTime_ = latestStart;
    }
    // With margins of 4, 3 and 9 ms in one window, the clock later moves forward by 3 ms, which
    // keeps it within every bound seen in that window.
    windowMargin_ = std::min(windowMargin_, latestStart - nextCaptureTime_);
    // Stamps strictly increase even when the clock was pulled back. If the last stamp was 5.000
    // and the clock now says 4.998, this piece gets about 5.00002 at 48 kHz, while the clock
    // itself goes on from 4.998.
    lastStamp_ = std::max(nextCaptureTime_, lastStamp_ + 1.0 / rate);
    nextCaptureTime_ += static_cast<double>(frames) / rate;
    if (now - windowStart_ >= kClockWindowSeconds) {
        if (windowMargin_ > 0 && std::isfinite(windowMargin_)) nextCaptureTime_ += windowMargin_;
        windowStart_ = now;
        windowMargin_ = std::numeric_limits<double>::infinity();
    }
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream);
        self->deliveredFormat_ = {sampleSpec->rate, sampleSpec->channels};
        self->frameBytes_ = pa_frame_size(sampleSpec);
        if (self->followsDefaultOutput_) {
            // The monitor we were connected to; the default may have changed since it was looked up.
            self->wantedSource_ = pa_stream_get_device_index(stream);
            self->followDefaultOutputLocked();
        }
    }
    // Leaves a stream that failed or ended without being asked to. The context may hold no error
    // in that case, so PA_ERR_KILLED stands in for zero.
    if (!PA_STREAM_IS_GOOD(state) && state != PA_STREAM_UNCONNECTED && !self->disconnecting_) {
        int error = pa_context_errno(pa_stream_get_context(stream));
        self->reportFailureLocked(error == 0 ? PA_ERR_KILLED : error);
    }
    pa_threaded_mainloop_signal(self->client_.mainloop(), 0);
}

void PulseRecordStream::reportFailureLocked(int error)
{
    // Only a stream that was recording reports; a failed start is thrown by waitUntilRecording.
    if (failureReported_ || frameBytes_ == 0) {
        return;
    }
    // Set before the handler runs, so losing the output and then the stream gives one report, not
    // two.
    failureReported_ = true;
    if (failureHandler_) {
        failureHandler_(error);
    }
}

void PulseRecordStream::onMoved(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    self->clockSet_ = false;   // another device: its own clock and buffering
    // When a move requested by onSinkInfo arrives, the device matches wantedSource_ and no new
    // query starts, which ends the cycle.
    if (pa_stream_get_device_index(stream) != self->wantedSource_) {
        self->followDefaultOutputLocked();   // the server moved us: back to the default output
    }
}

// Only sends the question; the answer comes to onServerInfo later on the loop thread. A request
// that could not be sent yields null, which keepOperationLocked accepts.
void PulseRecordStream::followDefaultOutputLocked()
{
    if (!followsDefaultOutput_ || !connected_ || disconnecting_) {
        return;
    }
    keepOperationLocked(pa_context_get_server_info(client_.context(), onServerInfo, this));
}

void PulseRecordStream::onServerInfo(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    if (!info || self->disconnecting_) {
        return;
    }
    const std::string sink = info->default_sink_name ? info->default_sink_name : "";
    if (sink.empty()) {
        self->reportFailureLocked(PA_ERR_NOENTITY);   // no output left to listen to
        return;
    }
    // Both tests are needed: the default sink may be unchanged while the server has moved the
    // stream to another source.
    if (sink == self->followedSink_ && pa_stream_get_device_index(self->stream_) == self->wantedSource_) {
        return;
    }
    self->followedSink_ = sink;
    self->keepOperationLocked(pa_context_get_sink_info_by_name(context, sink.c_str(), onSinkInfo, self));
}

void PulseRecordStream::onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    // The library calls once for the sink and again with a nonzero eol to end the list or report
    // an error; only the first kind carries data.
    if (eol != 0 || !info || self->disconnecting_) {
        return;   // a sink that vanished meanwhile: its removal brings another server event
    }
    // Updated before the move is requested, so onRead holds back blocks from the old source until
    // the stream arrives, and onMoved recognises the arrival.
    self->wantedSource_ = info->monitor_source;
    if (pa_stream_get_device_index(self->stream_) != info->monitor_source) {
        if (pa_operation* move = pa_context_move_source_output_by_index(context, pa_stream_get_index(self->stream_),
                                                                        info->monitor_source, nullptr, nullptr)) {
            // The move has no callback pointing at this object, so it need not be kept for
            // cancelling; releasing the handle does not stop it.
            pa_operation_unref(move);
        }
    }
}

// Holds a reference to each query that may still call back, so it can be cancelled. Finished ones
// are released on each call, which keeps the list from growing with every server event.
void PulseRecordStream::keepOperationLocked(pa_operation* operation)
{
    std::erase_if(operations_, [](pa_operation* o) {
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) {
            return false;
        }
        pa_operation_unref(o);
        return true;
    });
    if (operation) {
        operations_.push_back(operation);
    }
}

void PulseRecordStream::cancelOperationsLocked()
{
    // Cancelled under the lock, so no answer reaches this stream once it is gone.
    for (pa_operation* operation : operations_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations_.clear();
}

} // namespace velorama
