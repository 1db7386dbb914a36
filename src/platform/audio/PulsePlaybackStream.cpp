/*
 * Feeds audio from a caller's thread into a playback stream on the sound server, blocking while
 * the server has no room. The constructor creates the stream, connect() only sends the request,
 * waitUntilPlaying() waits for its outcome, and write() then queues data piece by piece. The two
 * callbacks carry no data: they signal the main loop, and the waiting thread checks the stream
 * again for itself. Stream calls are made under the client's lock, while cancelled_ is atomic so
 * it can be read without it.
 */
#include "platform/audio/PulsePlaybackStream.h"

#include "platform/Clock.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

namespace velorama {

PulsePlaybackStream::PulsePlaybackStream(PulseClient& client, const std::string& streamName, PulseStreamFormat format)
    : client_(client), format_(format)
{
    PulseClient::Lock lock(client_);
    stream_ = client_.newFloatStreamLocked(streamName, format.sampleRate, format.channelCount);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
}

PulsePlaybackStream::~PulsePlaybackStream()
{
    // Called before this scope takes the lock, because it waits for the server and the loop thread
    // needs the lock to handle the answer.
    disconnect();
    PulseClient::Lock lock(client_);
    // Unref gives up only our reference; if the library still holds one, a late callback would
    // reach a destroyed object.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_unref(stream_);
}

void PulsePlaybackStream::connect(const std::string& sinkName, double targetLatencySeconds)
{
    PulseClient::Lock lock(client_);
    client_.throwIfDisconnectedLocked();
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
    // 0.001 becomes 0.005, 10 becomes 2.0, and NaN or infinity becomes 0.1, so the integer cast
    // below is always defined. At 48 kHz stereo, 0.1 s gives 4800 frames of 8 bytes, a tlength of
    // 38400.
    double latency = std::isfinite(targetLatencySeconds) ? std::clamp(targetLatencySeconds, 0.005, 2.0) : 0.1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(latency * 1e6), sampleSpec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
    if (pa_stream_connect_playback(stream_, sinkName.empty() ? nullptr : sinkName.c_str(), &attr,
                                   static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0) {
        throw PulseError(pa_context_errno(client_.context()));
    }
    // Set only once the request is accepted, so disconnect() after a failed connect() does not
    // wait for a stream the server never had.
    connected_ = true;
}

void PulsePlaybackStream::waitUntilPlaying()
{
    PulseClient::Lock lock(client_);
    client_.waitForStreamReadyLocked(stream_);
}

size_t PulsePlaybackStream::write(const float* interleaved, size_t frames)
{
    const size_t frameBytes = static_cast<size_t>(format_.channelCount) * sizeof(float);
    const auto* bytes = reinterpret_cast<const uint8_t*>(interleaved);
    size_t total = frames * frameBytes;
    size_t done = 0;
    PulseClient::Lock lock(client_);
    while (done < total && !isCancelled()) {
        // Checked on every pass, since the wait below releases the lock and the stream may end
        // meanwhile.
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            break;
        }
        size_t room = pa_stream_writable_size(stream_);
        if (room == static_cast<size_t>(-1)) {
            break;
        }
        // Only whole frames are queued: with 8-byte frames, 1003 bytes of room count as 1000.
        room -= room % frameBytes;
        if (room == 0) {
            // Woken by the server asking for more, by a state change or by cancel().
            pa_threaded_mainloop_wait(client_.mainloop());
            continue;
        }
        size_t chunk = std::min(room, total - done);
        // With no free callback the library copies the data, so the caller may reuse its buffer
        // after write() returns.
        if (pa_stream_write(stream_, bytes + done, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            break;
        }
        done += chunk;
    }
    return done / frameBytes;
}

void PulsePlaybackStream::cancel()
{
    // The flag is set before the signal. A writer holds the lock from its check until it waits, so
    // it either sees the flag or gets the signal.
    cancelled_.store(true, std::memory_order_release);
    PulseClient::Lock lock(client_);
    pa_threaded_mainloop_signal(client_.mainloop(), 0);
}

bool PulsePlaybackStream::isPlaying() const
{
    PulseClient::Lock lock(client_);
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

double PulsePlaybackStream::latencySeconds() const
{
    PulseClient::Lock lock(client_);
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0) {
        return 0.0;
    }
    return negative ? -static_cast<double>(latency) / 1e6 : static_cast<double>(latency) / 1e6;
}

std::optional<PulsePlaybackStream::Position> PulsePlaybackStream::position() const
{
    PulseClient::Lock lock(client_);
    if (!connected_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
    const double now = monotonicNow();
    // The automatic reports come about once a second; callers that follow the
    // read index closely ask for fresh ones, at most every 10 ms.
    if (now - lastTimingRequest_ >= 0.01) {
        lastTimingRequest_ = now;
        if (pa_operation* operation = pa_stream_update_timing_info(stream_, nullptr, nullptr))
            pa_operation_unref(operation);
    }
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    pa_usec_t played = 0;
    if (!timing || pa_stream_get_time(stream_, &played) != 0) return std::nullopt;
    Position position;
    position.observedAt = now;
    const size_t frameBytes = static_cast<size_t>(format_.channelCount) * sizeof(float);
    // The index counts bytes and is signed; zero or less reads as no frames taken.
    position.readFrames = timing->read_index > 0 ? static_cast<uint64_t>(timing->read_index) / frameBytes : 0;
    position.playedSeconds = static_cast<double>(played) / 1e6;
    return position;
}

void PulsePlaybackStream::trigger()
{
    PulseClient::Lock lock(client_);
    if (!connected_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (pa_operation* operation = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulsePlaybackStream::disconnect()
{
    // Comes first so that a writer blocked for room wakes up and stops queuing.
    cancel();
    PulseClient::Lock lock(client_);
    if (!connected_) {
        return;
    }
    connected_ = false;
    client_.disconnectStreamLocked(stream_);
}

uint32_t PulsePlaybackStream::serverIndex() const
{
    PulseClient::Lock lock(client_);
    return pa_stream_get_index(stream_);
}

// Runs on the loop thread, which already holds the lock.
void PulsePlaybackStream::onState(pa_stream*, void* userdata)
{
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    pa_threaded_mainloop_signal(self->client_.mainloop(), 0);
}

void PulsePlaybackStream::onWrite(pa_stream*, size_t, void* userdata)
{
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    pa_threaded_mainloop_signal(self->client_.mainloop(), 0);
}

} // namespace velorama
