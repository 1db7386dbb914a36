#pragma once

// The network side of radio playback: one progressive HTTPS GET of a
// station's stream, asking for ICY metadata, turned into a bounded stream of
// events for the player (one response head, then body chunks of at most
// 16,384 bytes). Each stream runs its transfer on a thread of its own over
// libcurl and is started once; the player makes a new one per connection.
//
// Safety at the edge: the station must be a progressive, credential-free HTTPS
// stream before anything is sent; certificates are always checked; every
// redirect is checked the same way (at most 5) and a redirect response is never
// handed on. The event buffer keeps the oldest 64 events: a consumer that falls
// further behind, or a single delivery over 1 MiB, ends the stream with the
// buffer-limit failure. No data at all for the no-data time-out ends it with
// the time-out error; the whole transfer is capped at seven days.
//
// The stream ends with: nothing (the body ended), a RadioFailure, a
// RadioPlatformError (time-out, or libcurl's message for a transfer failure)
// or a TaskCancelledError (the consumer left, or the stream was destroyed).

#include "platform/SubscriberStream.h"
#include "radio/RadioHTTPResponse.h"
#include "radio/RadioStation.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace velorama {

using RadioStreamEvent = std::variant<RadioHTTPResponse, std::vector<uint8_t>>;

struct RadioHTTPStreamSettings {
    std::optional<std::string> caFile;          // tests trust their own CA
    double noDataTimeoutSeconds = 10;
    double transferLimitSeconds = 604'800;
    int maxRedirects = 5;
};

class RadioHTTPStream {
public:
    static constexpr size_t chunkBytes = 16'384;
    static constexpr size_t bufferedEvents = 64;
    static constexpr size_t maxDeliveryBytes = 1'048'576;

    // Throws RadioFailure "Choose a progressive HTTPS MP3 or AAC station." for a
    // station that is not a progressive credential-free HTTPS stream; no request is made.
    static void checkStation(const RadioStation& station);

    RadioHTTPStream() = default;
    // Closes the stream and waits for its transfer thread.
    ~RadioHTTPStream();
    RadioHTTPStream(const RadioHTTPStream&) = delete;
    RadioHTTPStream& operator=(const RadioHTTPStream&) = delete;

    // Checks the station, then starts the transfer. Call once.
    SubscriberStream<RadioStreamEvent> start(const RadioStation& station, RadioHTTPStreamSettings settings = {});

    // Ends the transfer at once and finishes the event stream with `error`
    // (none: a normal end). Idempotent and thread-safe. The consumer dropping
    // or cancelling its end closes the stream too.
    void close(std::exception_ptr error = nullptr);

    // The event stream alone, without a transfer, and the chunker that feeds
    // it: what the transfer does with one delivery of body bytes. False once
    // the stream is closed (the delivery, or the rest of it, was dropped).
    SubscriberStream<RadioStreamEvent> startWithoutTransfer();
    bool yieldBytes(std::span<const uint8_t> delivery);
    bool yieldResponse(RadioHTTPResponse response);

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::thread transfer_;
};

} // namespace velorama
