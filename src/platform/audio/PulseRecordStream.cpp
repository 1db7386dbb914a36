#include "platform/audio/PulseRecordStream.h"

#include "platform/Clock.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace velorama {

namespace {
// A device latency above this is a wrong report, not a buffer.
constexpr pa_usec_t kMaximumDeviceLatencyUsec = 500000;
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
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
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
    attr.fragsize = static_cast<uint32_t>(fragmentFrames * pa_frame_size(sampleSpec));
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE;
    if (followDevice) {
        flags |= PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS;
    }
    if (!sourceName.empty()) {
        flags |= PA_STREAM_DONT_MOVE;
    }
    if (pa_stream_connect_record(stream_, sourceName.empty() ? nullptr : sourceName.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
        throw PulseError(pa_context_errno(client_.context()));
    }
    connected_ = true;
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
    disconnecting_ = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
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
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data && self->frameBytes_ > 0 && self->consumer_) {
            // Everything still queued for us, this block included, was captured before now; the
            // device's own buffering comes on top. The server's interpolated stream clock is not
            // used: on monitors and virtual devices it drifts by tens of milliseconds.
            const double rate = self->deliveredFormat_.sampleRate;
            const size_t queued = std::max(pa_stream_readable_size(stream), bytes);
            double captureTime = monotonicNow() - static_cast<double>(queued / self->frameBytes_) / rate;
            const pa_timing_info* timing = pa_stream_get_timing_info(stream);
            if (timing && timing->source_usec < kMaximumDeviceLatencyUsec) {
                captureTime -= static_cast<double>(timing->source_usec) / 1e6;
            }
            size_t frames = bytes / self->frameBytes_;
            if (frames > 0) {
                self->consumer_(static_cast<const float*>(data), frames, self->deliveredFormat_, captureTime);
            }
        }
        // A hole (no data) is dropped as well; the ring simply sees the next block.
        pa_stream_drop(stream);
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
    }
    if (!PA_STREAM_IS_GOOD(state) && state != PA_STREAM_UNCONNECTED && !self->disconnecting_ &&
        !self->failureReported_ && self->frameBytes_ > 0) {
        // Only a stream that was recording reports; a failed start is thrown by waitUntilRecording.
        self->failureReported_ = true;
        if (self->failureHandler_) {
            int error = pa_context_errno(pa_stream_get_context(stream));
            self->failureHandler_(error == 0 ? PA_ERR_KILLED : error);
        }
    }
    pa_threaded_mainloop_signal(self->client_.mainloop(), 0);
}

} // namespace velorama
