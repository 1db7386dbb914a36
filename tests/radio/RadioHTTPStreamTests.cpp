/*
 * Exercises RadioHTTPStream from the consumer's side: a transfer puts one response head and then
 * body chunks into a bounded queue, and the tests drain that queue and compare what arrived and
 * how it ended. Some tests feed the queue by hand, without a network; others use local HTTPS
 * servers that stream, redirect, stall or trickle. The check that decides whether a response is
 * playable is tested separately, on plain values. Failures found after the start reach the
 * consumer as the stream's error, while an unplayable station makes the start itself throw.
 */
#include "radio/RadioHTTPStream.h"

#include "platform/TaskCancelledError.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

using namespace velorama;
using velorama::testing::HttpsTestServer;

namespace {

const char* kBufferLimit = "The station exceeded the audio buffer limit.";
// Also the message for a chain of redirects that is too long, even when all its targets are
// acceptable.
const char* kRedirect = "The station redirected to an insecure or unsupported URL.";
const char* kTimedOut = "The request timed out.";

// What a consumer saw, in total. An empty error isn't proof of a normal end: it is also empty when
// the stream was cancelled or when the reader ran out of time, so finished and cancelled have to
// be looked at too.
struct Collected {
    std::vector<RadioHTTPResponse> responses;
    std::vector<size_t> chunkSizes;
    std::string body;
    bool finished = false;
    std::string error;  // empty for a normal end
    bool cancelled = false;
};

// Reads until the stream ends, at most `seconds`.
Collected collect(SubscriberStream<RadioStreamEvent>& stream, double seconds = 20)
{
    Collected out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The short wait lets the loop look at its deadline again while the stream is quiet.
        auto event = stream.next(0.05);
        if (event) {
            if (auto* response = std::get_if<RadioHTTPResponse>(&*event)) {
                out.responses.push_back(*response);
            } else {
                const auto& bytes = std::get<std::vector<uint8_t>>(*event);
                out.chunkSizes.push_back(bytes.size());
                out.body.append(bytes.begin(), bytes.end());
            }
            continue;
        }
        // Looked at only when no event came, so events queued before a failure are collected first
        // and the error is read last.
        if (stream.isFinished()) {
            out.finished = true;
            if (auto error = stream.error()) {
                try {
                    // The cancellation handler comes first, since a handler for std::exception
                    // placed before it would catch any type derived from that.
                    std::rethrow_exception(error);
                } catch (const TaskCancelledError&) {
                    out.cancelled = true;
                } catch (const std::exception& e) {
                    out.error = e.what();
                }
            }
            break;
        }
    }
    return out;
}

RadioStation station(const std::string& url)
{
    RadioStation s = RadioStation::customStation(url);
    return s;
}

// With stallAfter the server keeps the connection open after the last piece, so the stream doesn't
// end by itself.
HttpsTestServer::Response streamed(std::vector<std::string> headers, std::vector<std::string> pieces,
                                   double interval = 0, bool stallAfter = false)
{
    HttpsTestServer::Response r;
    r.streamed = true;
    r.headers = std::move(headers);
    r.pieces = std::move(pieces);
    r.pieceIntervalSeconds = interval;
    r.stallAfterPieces = stallAfter;
    return r;
}

HttpsTestServer::Response redirectTo(const std::string& location)
{
    HttpsTestServer::Response r;
    r.status = 302;
    // The body is there on purpose: if it were passed on, it would show up in the text the
    // redirect test compares.
    r.body = "moved";
    r.headers = {"Location: " + location};
    return r;
}

// Accepts the test server's own certificate authority; the other settings keep their defaults.
RadioHTTPStreamSettings trusting(const HttpsTestServer& server)
{
    RadioHTTPStreamSettings settings;
    settings.caFile = server.caFile().string();
    return settings;
}

} // namespace

// Feeds hand-made responses to acceptRadioResponse, which returns the stream's format or throws
// with the reason.
TEST(RadioHTTPResponse, Acceptance)
{
    struct Case {
        long status;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string failure;  // empty: accepted
        int64_t interval = 0;
        RadioFileTypeHint hint = RadioFileTypeHint::none;
    };
    // The URL is judged as well as the status: it must be https, without a user name, and not
    // empty. Any status from 200 to 299 will do, even 204 with no headers.
    const std::string ok = "https://radio.example/live";
    const std::string webpage = "This URL is a playlist or webpage. Use its direct MP3/AAC stream.";
    const std::string invalid = "The station returned an invalid response.";
    const std::string corrupt = "The data couldn’t be read because it isn’t in the correct format.";
    // Header names and content types ignore case. The metadata interval may have a sign and may be
    // at most 16777216: one more, or -1, is corrupt. Text that isn't a whole number, such as
    // "abc", " 16000" with its leading blank, a lone "+" or a value too long for an integer,
    // counts as 0 instead of failing. The AAC types give the adts hint; audio/mpeg gives none.
    const std::vector<Case> cases = {
        {200, ok, {{"Content-Type", "audio/mpeg"}}, ""},
        {204, ok, {}, ""},
        {299, ok, {{"content-type", "AUDIO/AACP"}}, "", 0, RadioFileTypeHint::adts},
        {200, ok, {{"CONTENT-TYPE", "audio/aac"}, {"Icy-MetaInt", "16000"}}, "", 16000, RadioFileTypeHint::adts},
        {404, ok, {}, invalid},
        {500, ok, {}, invalid},
        {199, ok, {}, invalid},
        {200, "http://radio.example/live", {}, invalid},
        {200, "https://me@radio.example/live", {}, invalid},
        {200, "", {}, invalid},
        {200, ok, {{"Content-Type", "audio/x-mpegurl"}}, webpage},
        {200, ok, {{"Content-Type", "application/vnd.apple.mpegurl"}}, webpage},
        {200, ok, {{"Content-Type", "text/html; charset=utf-8"}}, webpage},
        {200, ok, {{"Content-Type", "application/json"}}, webpage},
        {200, ok, {{"icy-metaint", "+16000"}}, "", 16000},
        {200, ok, {{"icy-metaint", "16777216"}}, "", 16777216},
        {200, ok, {{"icy-metaint", "16777217"}}, corrupt},
        {200, ok, {{"icy-metaint", "-1"}}, corrupt},
        {200, ok, {{"icy-metaint", "-0"}}, "", 0},
        {200, ok, {{"icy-metaint", "abc"}}, "", 0},
        {200, ok, {{"icy-metaint", " 16000"}}, "", 0},
        {200, ok, {{"icy-metaint", "+"}}, "", 0},
        {200, ok, {{"icy-metaint", "99999999999999999999999"}}, "", 0},
    };
    for (const auto& c : cases) {
        RadioHTTPResponse response{c.status, c.url, c.headers};
        SCOPED_TRACE(std::to_string(c.status) + " " + c.url + " " +
                     (c.headers.empty() ? "" : c.headers[0].first + ": " + c.headers[0].second));
        try {
            const auto format = acceptRadioResponse(response);
            // Reached only if nothing was thrown, so a case that expected a failure fails here. In
            // the same way, an unexpected exception fails against the empty text in the handler.
            EXPECT_EQ("", c.failure);
            EXPECT_EQ(format.metadataInterval, c.interval);
            EXPECT_EQ(format.hint, c.hint);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.failure);
        }
    }
}

TEST(RadioHTTPStream, DeliveriesBecomeChunksWithinTheBufferLimit)
{
    struct Case {
        size_t delivery;
        std::vector<size_t> chunks;
        std::string failure;
    };
    // A delivery is cut into chunks of 16,384 bytes, and 1,048,576 bytes make exactly 64 of them.
    // One byte more is refused whole: no chunk of it is queued. 16,385 bytes leave a last chunk of
    // one byte, and an empty delivery queues nothing.
    const std::vector<Case> cases = {
        {1'048'576, std::vector<size_t>(64, 16'384), ""},
        {16'385, {16'384, 1}, ""},
        {0, {}, ""},
        {1'048'577, {}, kBufferLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delivery);
        RadioHTTPStream radio;
        // No network is involved; the test plays the transfer's part by calling yieldBytes and
        // close.
        auto stream = radio.startWithoutTransfer();
        std::vector<uint8_t> bytes(c.delivery);
        // Neighbouring bytes differ, so bytes that slipped out of place inside a chunk would show
        // in the comparison.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31);
        EXPECT_EQ(radio.yieldBytes(bytes), c.failure.empty());
        // A refused delivery has already ended the stream with its error, so only an accepted one
        // needs closing before it can be collected.
        if (c.failure.empty()) radio.close();
        const auto got = collect(stream, 5);
        EXPECT_EQ(got.chunkSizes, c.chunks);
        EXPECT_EQ(got.error, c.failure);
        if (c.failure.empty()) { EXPECT_EQ(got.body, std::string(bytes.begin(), bytes.end())); }
    }

    // A 65th waiting event is refused and ends the stream; what waits is still read.
    RadioHTTPStream radio;
    auto stream = radio.startWithoutTransfer();
    EXPECT_TRUE(radio.yieldResponse({200, "https://radio.example/", {}}));
    // The size alone would be allowed, but the head already takes one of the 64 places. 63 chunks
    // go in and the 64th is refused, so unlike an oversized delivery this one is partly kept.
    EXPECT_FALSE(radio.yieldBytes(std::vector<uint8_t>(64 * 16'384, 1)));
    EXPECT_FALSE(radio.yieldBytes(std::vector<uint8_t>(10, 1))); // closed: dropped silently
    radio.close();                                               // a second close does nothing
    const auto got = collect(stream, 5);
    EXPECT_EQ(got.responses.size(), 1u);
    EXPECT_EQ(got.chunkSizes.size(), 63u);
    EXPECT_EQ(got.error, kBufferLimit);
}

TEST(RadioHTTPStream, StreamsAStationsHeadAndBody)
{
    // The first and last pieces are larger than a chunk and have to be split.
    const std::vector<std::string> pieces = {std::string(20'000, 'a'), "b", std::string(40'000, 'c')};
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        // The odd spacing and capitals are deliberate: values must arrive trimmed, and lookups
        // must find a header whatever its case.
        return streamed({"Content-Type:  audio/mpeg ", "ICY-METAINT: 16000", "icy-name: Test FM"}, pieces, 0.05);
    });
    RadioHTTPStream radio;
    auto stream = radio.start(station(server.url("/live.mp3")), trusting(server));
    const auto got = collect(stream);
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.responses.size(), 1u);
    const auto& head = got.responses[0];
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.url, server.url("/live.mp3"));
    EXPECT_EQ(head.header("content-type"), "audio/mpeg");
    EXPECT_EQ(head.header("Icy-MetaInt"), "16000");
    EXPECT_EQ(acceptRadioResponse(head).metadataInterval, 16000);
    // The body comes through untouched even though the head announces a metadata interval; this
    // layer doesn't take metadata out.
    EXPECT_EQ(got.body, pieces[0] + pieces[1] + pieces[2]);
    // Just an upper bound, because the network decides how the bytes are grouped.
    for (size_t size : got.chunkSizes) EXPECT_LE(size, 16'384u);

    ASSERT_EQ(server.requests().size(), 1u);
    const auto sent = server.requests()[0].headers;
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Icy-MetaData: 1"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "User-Agent: Velorama/1.0"), sent.end());
    // Counted as well as found, so that a second, default User-Agent header would be noticed.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& h) { return h.starts_with("User-Agent"); }), 1);
}

TEST(RadioHTTPStream, RefusesUnplayableStationsBeforeAnyRequest)
{
    HttpsTestServer server([](const HttpsTestServer::Request&) { return streamed({}, {"x"}); });
    RadioStation hls = station(server.url("/live.mp3"));
    hls.streamType = "hls";
    RadioStation plain = station(server.url("/live.mp3"));
    // Set directly on the station, with the real port, so that a request sent by mistake would
    // reach the server and be seen.
    plain.streamUrl = *Url::parse("http://127.0.0.1:" + std::to_string(server.port()) + "/live.mp3");
    for (const auto& s : {hls, plain}) {
        RadioHTTPStream radio;
        try {
            // The refusal has to be thrown by start itself and not delivered through the stream.
            radio.start(s, trusting(server));
            ADD_FAILURE() << "started";
        } catch (const RadioFailure& failure) {
            EXPECT_STREQ(failure.what(), "Choose a progressive HTTPS MP3 or AAC station.");
        }
    }
    // Leaves time for a stray request to arrive before the server is found to have had none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.requests().empty());
}

TEST(RadioHTTPStream, RedirectsAreCheckedAndCounted)
{
    HttpsTestServer second([](const HttpsTestServer::Request& request) {
        // Echoes the path, so the body proves which server and which address finally answered.
        return streamed({"Content-Type: audio/aac"}, {"from " + request.path});
    });
    HttpsTestServer first([&](const HttpsTestServer::Request& request) {
        const std::string& p = request.path;
        if (p == "/insecure") return redirectTo("http://127.0.0.1:" + std::to_string(second.port()) + "/x");
        if (p == "/user") return redirectTo("https://me:pw@127.0.0.1:" + std::to_string(second.port()) + "/x");
        if (p == "/away") return redirectTo(second.url("/there"));
        if (p.starts_with("/hop")) {
            // Counts down through relative redirects: /hop2 leads to /hop1, then to /hop0, which
            // answers with audio.
            const int left = std::stoi(p.substr(4));
            return left == 0 ? streamed({}, {"landed"}) : redirectTo("/hop" + std::to_string(left - 1));
        }
        return HttpsTestServer::Response{404, "", {}};
    });
    // Both servers' authorities in one file.
    velorama::testing::TempDir dir;
    {
        std::ofstream out(dir / "cas.pem");
        // Trusting both authorities matters for /away: with the first one alone, the jump would
        // fail on the certificate and say nothing about redirects. The inner block closes the file
        // before it is used.
        out << std::ifstream(first.caFile()).rdbuf() << std::ifstream(second.caFile()).rdbuf();
    }
    RadioHTTPStreamSettings settings;
    settings.caFile = (dir / "cas.pem").string();

    struct Case {
        std::string path;
        std::string failure;
        std::string body;
        std::string finalUrl;
    };
    // Five redirects are followed and the sixth is refused, so /hop5 lands on /hop0 while /hop6
    // fails. A redirect to another https host is fine; one to http or to a URL with a user name is
    // not.
    const std::vector<Case> cases = {
        {"/insecure", kRedirect, "", ""},
        {"/user", kRedirect, "", ""},
        {"/away", "", "from /there", second.url("/there")},
        {"/hop5", "", "landed", first.url("/hop0")},
        {"/hop6", kRedirect, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RadioHTTPStream radio;
        auto stream = radio.start(station(first.url(c.path)), settings);
        const auto got = collect(stream);
        EXPECT_TRUE(got.finished);
        EXPECT_EQ(got.error, c.failure);
        EXPECT_EQ(got.body, c.body); // a redirect's own body is never handed on
        if (c.failure.empty()) {
            ASSERT_EQ(got.responses.size(), 1u);
            EXPECT_EQ(got.responses[0].url, c.finalUrl);
            EXPECT_EQ(got.responses[0].status, 200);
        } else {
            // No head is delivered for a refused redirect, so a consumer never sees the 302.
            EXPECT_TRUE(got.responses.empty());
        }
    }
}

TEST(RadioHTTPStream, AConsumerThatStopsReadingGetsTheBufferLimit)
{
    HttpsTestServer server([](const HttpsTestServer::Request&) {
        // 200 pieces of 16,384 bytes are about 3.3 million, far more than the 64 waiting events
        // can hold at 16,384 bytes each.
        return streamed({"Content-Type: audio/mpeg"}, std::vector<std::string>(200, std::string(16'384, 'z')));
    });
    RadioHTTPStream radio;
    auto stream = radio.start(station(server.url("/live")), trusting(server));
    // Waits for the request first, so that the pause that follows is spent with the transfer under
    // way.
    ASSERT_TRUE(server.waitForRequests(1, 10));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // not reading
    const auto got = collect(stream);
    EXPECT_EQ(got.error, kBufferLimit);
    // The head counts as an event too, and a chunk may be smaller than the maximum, so the test
    // checks a bound and not a number of bytes.
    EXPECT_LE(got.chunkSizes.size() + got.responses.size(), RadioHTTPStream::bufferedEvents);
}

TEST(RadioHTTPStream, DroppingTheStreamEndsTheTransferAtOnce)
{
    HttpsTestServer server([](const HttpsTestServer::Request&) {
        // The server stalls after "abc" and would keep the connection open, so a departure has to
        // come from the client.
        return streamed({"Content-Type: audio/mpeg"}, {"abc"}, 0, true);
    });
    for (bool dropConsumer : {true, false}) {
        SCOPED_TRACE(dropConsumer ? "the consumer's end" : "the stream itself");
        // Both ends are held by pointer so that one can be destroyed while the other stays alive.
        auto radio = std::make_unique<RadioHTTPStream>();
        auto stream = std::make_unique<SubscriberStream<RadioStreamEvent>>(
            radio->start(station(server.url("/live")), trusting(server)));
        // Seeing the head proves that the transfer is running before one end is dropped.
        ASSERT_TRUE(stream->next(10)); // the head
        const auto dropped = std::chrono::steady_clock::now();
        if (dropConsumer)
            stream.reset();
        else
            radio.reset();
        // The server counts departures over both rounds, hence 1 in the first and 2 in the second.
        EXPECT_TRUE(server.waitForDepartures(dropConsumer ? 1 : 2, 1.0));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - dropped).count(), 1.0);
    }
}

TEST(RadioHTTPStream, SilenceTimesOut)
{
    for (double timeout : {0.5, 10.0}) {
        SCOPED_TRACE(timeout);
        HttpsTestServer server([](const HttpsTestServer::Request&) {
            return streamed({"Content-Type: audio/mpeg"}, {}, 0, true); // a head, then nothing
        });
        RadioHTTPStreamSettings settings = trusting(server);
        // Tried short and long, to show that the setting governs the wait and not some fixed
        // limit.
        settings.noDataTimeoutSeconds = timeout;
        RadioHTTPStream radio;
        auto stream = radio.start(station(server.url("/live")), settings);
        // Taken after start has returned, so the measured time can fall slightly short of the
        // timeout; the lower bound allows 0.1 s for that.
        const auto started = std::chrono::steady_clock::now();
        // The reader waits 10 s longer than the stream should, so the stream's own timeout ends
        // the wait.
        const auto got = collect(stream, timeout + 10);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(got.responses.size(), 1u);
        EXPECT_EQ(got.error, kTimedOut);
        EXPECT_GE(took, timeout - 0.1);
        EXPECT_LT(took, timeout + 3);
    }

    // A trickle of a byte every 300 ms is not silence.
    HttpsTestServer trickle([](const HttpsTestServer::Request&) {
        // Six bytes with 0.3 s between them take about 1.5 s, three times the 0.5 s limit. The
        // stream must still end normally, because the limit applies to the gap between data and
        // not to the whole transfer.
        return streamed({"Content-Type: audio/mpeg"}, std::vector<std::string>(6, "t"), 0.3);
    });
    RadioHTTPStreamSettings settings = trusting(trickle);
    settings.noDataTimeoutSeconds = 0.5;
    RadioHTTPStream radio;
    auto stream = radio.start(station(trickle.url("/live")), settings);
    const auto got = collect(stream);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.body, "tttttt");
}
