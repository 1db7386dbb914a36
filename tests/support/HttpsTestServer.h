#pragma once

// A small HTTPS/1.1 server on 127.0.0.1 for tests of our HTTPS clients. It
// makes its own certificate authority and a server certificate for 127.0.0.1
// with OpenSSL at start-up and writes the authority to caFile() for the client
// to trust. Every request (method, path, header lines, body) is logged; a
// handler decides the answer. A stalled answer holds the connection open until
// the client leaves, the server stops or 10 s pass, and counts the client's
// departure.
//
// A streamed answer is what a radio station sends: the head (after an optional
// delay) without Content-Length, then the body pieces one by one with a pause
// between them, then either the connection closes or it stalls as above
// (for at most 30 s).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace velorama::testing {

class HttpsTestServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        std::vector<std::string> headers; // "Name: value" as the client sent them
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // "Name: value"
        bool stall = false;
        // Streamed answers.
        bool streamed = false;
        double headDelaySeconds = 0;
        std::vector<std::string> pieces;
        double pieceIntervalSeconds = 0;
        bool stallAfterPieces = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpsTestServer(Handler handler);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" + path
    std::string url(const std::string& path) const;
    const std::filesystem::path& caFile() const { return caFile_; }

    std::vector<Request> requests() const;
    // Waits at most timeoutSeconds for at least count requests.
    bool waitForRequests(size_t count, double timeoutSeconds) const;
    // Waits at most timeoutSeconds for a client to leave a stalled answer;
    // returns the seconds it took from the call, or a negative value.
    double waitForStallDeparture(double timeoutSeconds) const;
    // Waits at most timeoutSeconds until `count` clients in all have left stalled answers.
    bool waitForDepartures(int count, double timeoutSeconds) const;

private:
    void acceptLoop();
    void serve(int fd);
    void holdUntilDeparture(void* ssl, int fd, double seconds);
    void stream(void* ssl, int fd, const Response& response);

    struct Tls;
    Handler handler_;
    TempDir dir_;
    std::filesystem::path caFile_;
    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
    int stallDepartures_ = 0;
    std::vector<std::thread> connections_;
};

} // namespace velorama::testing
