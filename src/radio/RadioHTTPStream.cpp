/*
 * Carries a station's HTTPS response from a libcurl transfer to the player as a stream of events.
 * start checks the station, creates the shared Core and launches a thread that runs one exchange
 * for each address in the redirect chain. The libcurl callbacks push the head and then the body
 * through Core, while watch stops a silent or closed transfer. Core holds the producer end of the
 * stream, and the first close takes it away, so the stream is finished once, whichever side ends
 * it.
 */
#include "radio/RadioHTTPStream.h"

#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"
#include "platform/Url.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"

#include <pthread.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace velorama {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::exception_ptr bufferLimit()
{
    return std::make_exception_ptr(
        RadioFailure::message(localized("The station exceeded the audio buffer limit.")));
}

std::exception_ptr refusedRedirect()
{
    return std::make_exception_ptr(
        RadioFailure::message(localized("The station redirected to an insecure or unsupported URL.")));
}

std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Shared by the RadioHTTPStream object and its transfer thread, and reached weakly from the
// termination callback. The mutex guards continuation, which is empty before the stream is made
// and after it is closed; closed is atomic so that the transfer can poll it without the lock.
struct RadioHTTPStream::Core {
    std::mutex mutex;
    std::optional<StreamContinuation<RadioStreamEvent>> continuation;
    std::atomic<bool> closed{false};

    // The first call to find a producer decides the error the consumer gets; later calls find none
    // and do nothing. The producer is finished after the lock is released, so a termination
    // callback that calls close again cannot deadlock on the mutex.
    void close(std::exception_ptr error)
    {
        std::optional<StreamContinuation<RadioStreamEvent>> taken;
        {
            std::lock_guard lock(mutex);
            taken = std::exchange(continuation, std::nullopt);
            closed = true;
        }
        if (taken) taken->finish(error);
    }

    // Hands out a copy so that yield can use the producer without holding the mutex, which close
    // takes in turn.
    std::optional<StreamContinuation<RadioStreamEvent>> current()
    {
        std::lock_guard lock(mutex);
        return continuation;
    }

    bool yield(RadioStreamEvent event)
    {
        const auto target = current();
        if (!target) return false;
        // A refused event would leave a gap in the audio, so it ends the whole stream with the
        // buffer-limit failure. A terminated one means the consumer has gone and counts as a
        // cancellation.
        switch (target->yield(std::move(event))) {
        case StreamYieldResult::enqueued:
        case StreamYieldResult::droppedOldest: return true;
        case StreamYieldResult::refused: close(bufferLimit()); return false;
        case StreamYieldResult::terminated: close(std::make_exception_ptr(TaskCancelledError())); return false;
        }
        return false;
    }

    bool yieldBytes(std::span<const uint8_t> delivery)
    {
        if (delivery.size() > maxDeliveryBytes) {
            close(bufferLimit());
            return false;
        }
        // A delivery of 40,000 bytes becomes events of 16,384, 16,384 and 7,232 bytes, each a
        // copy, since the span only borrows the caller's buffer. The first event that fails drops
        // the rest.
        for (size_t at = 0; at < delivery.size(); at += chunkBytes) {
            const auto piece = delivery.subspan(at, std::min(chunkBytes, delivery.size() - at));
            if (!yield(std::vector<uint8_t>(piece.begin(), piece.end()))) return false;
        }
        return true;
    }

    SubscriberStream<RadioStreamEvent> makeStream(const std::shared_ptr<Core>& self)
    {
        auto [stream, producer] = makeSubscriberStream<RadioStreamEvent>(StreamBufferPolicy::oldest(bufferedEvents));
        {
            std::lock_guard lock(mutex);
            continuation = producer;
        }
        // A consumer that stops reading or drops its end ends the transfer.
        std::weak_ptr<Core> weak = self;
        // The callback holds Core weakly: Core owns the producer, so a strong reference here could
        // form a cycle that keeps both alive.
        producer.onTermination([weak] {
            if (auto core = weak.lock()) core->close(std::make_exception_ptr(TaskCancelledError()));
        });
        // A structured binding is not moved implicitly on return, so the move is spelled out.
        return std::move(stream);
    }
};

namespace {

// One HTTP exchange of the transfer: a request to one address and its answer.
struct Exchange {
    RadioHTTPStream::Core* core;
    const RadioHTTPStreamSettings* settings;
    CURL* easy = nullptr;
    // When the last header line or body bytes arrived; watch measures the silence from here.
    SteadyClock::time_point lastData;
    RadioHTTPResponse head;
    bool headComplete = false;
    bool isRedirect = false;   // a 3xx with a Location: never handed on
    bool timedOut = false;
    // Set when the stream was found closed during the transfer, so runExchange leaves without
    // reporting an error of its own.
    bool stopped = false;
};

// Receives one header line per call, including the status line and the blank line that ends a
// head. The head is handed on at that blank line, before body bytes arrive. Returning 0 for a
// non-empty line makes libcurl abort the transfer.
size_t receiveHeader(char* data, size_t size, size_t count, void* context)
{
    auto* x = static_cast<Exchange*>(context);
    const size_t bytes = size * count;
    x->lastData = SteadyClock::now();
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        x->head.headers.clear(); // a new head: an interim 1xx went before
        x->headComplete = false;
        return bytes;
    }
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
        // An interim head ends with a blank line too; it is passed over so that the player gets
        // the final status.
        if (status >= 100 && status < 200) return bytes;
        x->head.status = status;
        const char* url = nullptr;
        curl_easy_getinfo(x->easy, CURLINFO_EFFECTIVE_URL, &url);
        x->head.url = url ? url : "";
        x->headComplete = true;
        // A 3xx without a Location cannot be followed, so it goes to the player as an ordinary
        // head, where acceptRadioResponse refuses its status.
        x->isRedirect = status >= 300 && status < 400 && x->head.header("Location");
        if (!x->isRedirect && !x->core->yield(x->head)) {
            x->stopped = true;
            return 0;
        }
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        x->head.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return bytes;
}

size_t receiveBody(char* data, size_t size, size_t count, void* context)
{
    auto* x = static_cast<Exchange*>(context);
    const size_t bytes = size * count;
    x->lastData = SteadyClock::now();
    if (x->isRedirect) return bytes; // the body of a redirect is nobody's audio
    if (!x->core->yieldBytes({reinterpret_cast<const uint8_t*>(data), bytes})) {
        x->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// libcurl's own low-speed limit would also end a station that trickles a byte
// every few seconds; only a peer that sends nothing at all is given up on.
int watch(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Called both by libcurl as its progress callback and directly by the loop in runExchange; a
    // non-zero result means stop for both.
    auto* x = static_cast<Exchange*>(context);
    // Asked before the silence test, so a stream that is already closed is not taken for a
    // time-out.
    if (x->core->closed) {
        x->stopped = true;
        return 1;
    }
    // With the default of 10 seconds, a station that sends one byte every 9 seconds goes on, since
    // each arrival resets lastData.
    if (std::chrono::duration<double>(SteadyClock::now() - x->lastData).count() >= x->settings->noDataTimeoutSeconds) {
        x->timedOut = true;
        return 1;
    }
    return 0;
}

// Frees the handles in the order libcurl needs: the easy handle leaves the multi handle before
// either is cleaned up, and the header list goes last because the easy handle points to it.
struct CurlHandles {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    ~CurlHandles()
    {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

// Runs one exchange to its end. Returns the address of a redirect to follow,
// or nothing when the stream has been closed (normally or not).
std::optional<std::string> runExchange(RadioHTTPStream::Core& core, const RadioHTTPStreamSettings& settings,
                                       const std::string& url, SteadyClock::time_point transferStart)
{
    CurlHandles handles;
    if (!handles.easy || !handles.multi) {
        core.close(std::make_exception_ptr(RadioPlatformError::transfer("the network library could not start")));
        return std::nullopt;
    }
    handles.headers = curl_slist_append(handles.headers, "Icy-MetaData: 1");
    handles.headers = curl_slist_append(handles.headers, "User-Agent: Velorama/1.0");

    Exchange x{&core, &settings, handles.easy};
    x.lastData = SteadyClock::now();
    CURL* e = handles.easy;
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - transferStart).count();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // each redirect is checked by hand
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.caFile) curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile->c_str());
    // Keeps libcurl from using signals for its time-outs, which would not be thread-safe on a
    // transfer thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, handles.headers);
    // The limit covers the whole redirect chain, so time already spent is subtracted: 2 seconds
    // into the default limit leaves 604,798,000 ms. The floor of 1 ms matters because libcurl
    // reads 0 as no limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::max(1.0, (settings.transferLimitSeconds - elapsed) * 1000)));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    // libcurl calls the progress callback only while progress reporting is switched on.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, watch);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    curl_multi_add_handle(handles.multi, e);

    // Woken at least every 50 ms, so a close acts at once even on a silent peer.
    int running = 1;
    CURLcode code = CURLE_OK;
    while (running) {
        if (curl_multi_perform(handles.multi, &running) != CURLM_OK) break;
        // A finished transfer leaves before the checks below, so its result is still collected.
        if (!running) break;
        if (core.closed) return std::nullopt;
        // Asked on each round as well, so the silence test does not depend on how often libcurl
        // calls its progress callback.
        if (watch(&x, 0, 0, 0, 0)) break;
        curl_multi_poll(handles.multi, nullptr, 0, 50, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handles.multi, &queued))
        if (message->msg == CURLMSG_DONE) code = message->data.result;

    // The order of these checks decides the reason reported. A closed stream already has one, and
    // timedOut must come before code, because an abort by watch reaches code as a general callback
    // failure.
    if (core.closed || x.stopped) return std::nullopt;
    if (x.timedOut) {
        core.close(std::make_exception_ptr(RadioPlatformError::timedOut()));
        return std::nullopt;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        core.close(std::make_exception_ptr(RadioPlatformError::timedOut()));
        return std::nullopt;
    }
    // When running is still set, the loop broke off on an error of the multi handle, for which
    // code holds no text.
    if (running || code != CURLE_OK) {
        core.close(std::make_exception_ptr(
            RadioPlatformError::transfer(running ? "the transfer stopped" : curl_easy_strerror(code))));
        return std::nullopt;
    }
    if (x.isRedirect) {
        const char* target = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &target);
        const auto parsed = target ? Url::parse(target) : std::nullopt;
        if (!parsed || !isCredentialFreeHTTPSURL(*parsed)) {
            core.close(refusedRedirect());
            return std::nullopt;
        }
        // Copied because target points into the easy handle, which is freed on return.
        return std::string(target);
    }
    core.close(nullptr);
    return std::nullopt;
}

} // namespace

void RadioHTTPStream::checkStation(const RadioStation& station)
{
    if (!isCredentialFreeHTTPSURL(station.streamUrl) || station.streamType != "progressive")
        throw RadioFailure::message(localized("Choose a progressive HTTPS MP3 or AAC station."));
}

RadioHTTPStream::~RadioHTTPStream()
{
    // Closing must come before joining: the thread notices closed within about one 50 ms poll,
    // whereas joining first would wait for as long as the station keeps sending.
    if (core_) core_->close(std::make_exception_ptr(TaskCancelledError()));
    if (transfer_.joinable()) transfer_.join();
}

SubscriberStream<RadioStreamEvent> RadioHTTPStream::startWithoutTransfer()
{
    core_ = std::make_shared<Core>();
    return core_->makeStream(core_);
}

SubscriberStream<RadioStreamEvent> RadioHTTPStream::start(const RadioStation& station, RadioHTTPStreamSettings settings)
{
    checkStation(station);
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The stream is made before the thread starts, so the first event already has a producer to go
    // to.
    auto stream = startWithoutTransfer();
    transfer_ = std::thread([core = core_, settings = std::move(settings), url = station.streamUrl.absoluteString()] {
        pthread_setname_np(pthread_self(), "radio.transfer");
        const auto transferStart = SteadyClock::now();
        std::string next = url;
        for (int redirects = 0;; ++redirects) {
            auto target = runExchange(*core, settings, next, transferStart);
            if (!target) return;
            // With maxRedirects at 5, five redirects are followed and a sixth is refused, so at
            // most six requests are sent.
            if (redirects == settings.maxRedirects) {
                core->close(refusedRedirect());
                return;
            }
            next = std::move(*target);
        }
    });
    return stream;
}

void RadioHTTPStream::close(std::exception_ptr error)
{
    if (core_) core_->close(std::move(error));
}

bool RadioHTTPStream::yieldBytes(std::span<const uint8_t> delivery)
{
    return core_ && core_->yieldBytes(delivery);
}

bool RadioHTTPStream::yieldResponse(RadioHTTPResponse response)
{
    return core_ && core_->yield(std::move(response));
}

} // namespace velorama
