#pragma once

// One HTTPS transfer over libcurl, run to its end on the calling thread (a
// serial queue, never the main loop). HTTPS only: redirects are followed only
// to HTTPS addresses and at most 5 times, certificates are always checked (a
// test hands its own CA file), no cookies are kept, and a response larger than
// the limit is refused rather than held.
//
// A transfer can be called off from another thread: `shouldContinue` is asked
// before the transfer starts and then at least every 50 ms while it runs (from
// libcurl's progress callback); the first false ends it as cancelled.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct HttpsRequest {
    std::string url;
    std::string method = "GET";          // "GET" or "POST"
    std::string body;                    // sent with POST
    std::vector<std::string> headers;    // "Name: value"
    size_t maxResponseBytes = 1 << 20;
    double timeoutSeconds = 30;
    std::optional<std::string> caFile;   // trust only this CA bundle
    std::function<bool()> shouldContinue;
};

struct HttpsResult {
    // tooLarge: the body passed maxResponseBytes, a refusal of our own and not
    // a transfer error. timedOut: timeoutSeconds passed.
    enum class Outcome { completed, cancelled, failed, tooLarge, timedOut };
    Outcome outcome = Outcome::failed;
    long status = 0;                     // HTTP status of the final response
    std::string body;
    std::string error;                   // readable reason when not completed
};

HttpsResult performHttps(const HttpsRequest& request);

} // namespace velorama
