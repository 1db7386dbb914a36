/*
 * Runs a small HTTPS server on the loopback address, with a certificate signed by an authority
 * made afresh for each instance. One thread accepts connections and starts another for each, which
 * reads one request, asks the handler for a response, records the request and then answers, stalls
 * or streams. `mutex_` guards the recorded requests, the departure count and the list of
 * connection threads; `changed_` wakes the waiting methods when a request or a departure is added.
 * `stopping_` is polled by the loops that wait, so that the destructor can join the threads.
 */
#include "support/HttpsTestServer.h"

#include <pthread.h>
#include <csignal>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace velorama::testing {

namespace {

using Clock = std::chrono::steady_clock;

EVP_PKEY* makeKey() { return EVP_EC_gen("P-256"); }

// The context names both certificates because values such as "hash" and "keyid" are computed from
// their keys. The certificate takes a copy of the extension, so this one is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate. The caller owns the result.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca)
{
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day from now, which leaves room for a clock slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // Must come before the extensions: the subject key identifier is a hash of this key.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (ca) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host they asked for against these names, and `url` uses 127.0.0.1.
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Names its own authority's key, so a client trusting several test
        // authorities (all named alike) picks the right one.
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signed last, since the signature covers everything set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Owns the TLS context the connection threads share. As a member it goes after the destructor's
// body, when those threads have been joined.
struct HttpsTestServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls()
    {
        if (ctx) SSL_CTX_free(ctx);
    }
};

HttpsTestServer::HttpsTestServer(Handler handler) : handler_(std::move(handler)), tls_(std::make_unique<Tls>())
{
    // A streamed answer written to a client that has left must end that
    // answer, not the test process.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* caKey = makeKey();
    EVP_PKEY* serverKey = makeKey();
    X509* ca = makeCertificate(caKey, "Velorama Test Authority", nullptr, nullptr, 1, true);
    X509* server = makeCertificate(serverKey, "127.0.0.1", ca, caKey, 2, false);

    // Only the authority's certificate is written out; a client that loads it as a trusted root
    // accepts this server.
    caFile_ = dir_ / "ca.pem";
    if (FILE* f = std::fopen(caFile_.c_str(), "w")) {
        PEM_write_X509(f, ca);
        std::fclose(f);
    }
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls_->ctx, server);
    SSL_CTX_use_PrivateKey(tls_->ctx, serverKey);
    // The context holds its own references to the certificate and key, so these can be released
    // now.
    X509_free(ca);
    X509_free(server);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(serverKey);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, read back below, so several servers can run side
    // by side.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Named, so a measurement of the client's threads can leave the station out.
    acceptor_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "test.https");
        acceptLoop();
    });
}

// The acceptor is joined first, so that no connection can be added afterwards. The list is then
// moved out and joined without the lock, because `serve` takes the same mutex and would otherwise
// deadlock. The listener is closed once nothing polls it.
HttpsTestServer::~HttpsTestServer()
{
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    ::close(listener_);
}

std::string HttpsTestServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpsTestServer::Request> HttpsTestServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts from the server's start, so it returns true at once if enough requests have already come,
// and false when the time runs out.
bool HttpsTestServer::waitForRequests(size_t count, double timeoutSeconds) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return requests_.size() >= count; });
}

// Returns the seconds until the next departure, or -1 if none comes in time. Departures before the
// call do not count, unlike in `waitForDepartures`, which compares the total.
double HttpsTestServer::waitForStallDeparture(double timeoutSeconds) const
{
    const auto start = Clock::now();
    std::unique_lock lock(mutex_);
    const int before = stallDepartures_;
    if (!changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return stallDepartures_ > before; }))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool HttpsTestServer::waitForDepartures(int count, double timeoutSeconds) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return stallDepartures_ >= count; });
}

void HttpsTestServer::acceptLoop()
{
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // Wakes every 50 ms to look at `stopping_`; a blocking accept would hold up the destructor
        // until another client came.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A thread that has finished stays in the list until the destructor joins it.
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            pthread_setname_np(pthread_self(), "test.https");
            serve(fd);
        });
    }
}

void HttpsTestServer::serve(int fd)
{
    // A read that gets nothing for 5 seconds fails, so a silent client cannot hold the thread, and
    // with it the destructor, for long.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // Every return below must go through this, or the socket and TLS state leak. SSL_shutdown
    // still needs the socket, so close comes last.
    auto finish = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    };
    if (SSL_accept(ssl) != 1) {
        finish();
        return;
    }

    std::string data;
    char buffer[16384];
    size_t headerEnd;
    // Searches all the data again after each read, so a blank line split between two reads is
    // still found.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0 || data.size() > (1 << 20)) {
            finish();
            return;
        }
        data.append(buffer, size_t(n));
    }
    Request request;
    const std::string head = data.substr(0, headerEnd);
    const size_t space = head.find(' ');
    request.method = head.substr(0, space);
    // The text between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, so 2
    // characters from 4 give "/a".
    request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    size_t contentLength = 0;
    // Starts at the break that ends the request line, which is thereby skipped. The last header
    // has no break after it; the length then becomes huge and substr stops at the end of `head`.
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        // Lowers only the name, for the comparison below, since header names ignore case. The list
        // keeps the line as it was sent.
        for (size_t i = 0; i < line.size() && line[i] != ':'; ++i) line[i] = char(std::tolower(line[i]));
        request.headers.push_back(head.substr(at + 2, head.find("\r\n", at + 2) - at - 2));
        if (line.rfind("content-length:", 0) == 0) contentLength = std::stoul(line.substr(15));
    }
    // The read that completed the headers may have brought some of the body too, so the loop
    // fetches only what is still lacking.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < contentLength) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            finish();
            return;
        }
        request.body.append(buffer, size_t(n));
    }

    // Runs without the lock on this connection's thread, so with several clients the handler can
    // be called concurrently.
    const Response response = handler_(request);
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer will find its request
        // in `requests`.
        requests_.push_back(request);
    }
    changed_.notify_all();

    // Sends nothing at all: the client waits up to 10 seconds for an answer or leaves.
    if (response.stall) {
        holdUntilDeparture(ssl, fd, 10);
        finish();
        return;
    }
    if (response.streamed) {
        stream(ssl, fd, response);
        finish();
        return;
    }

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& header : response.headers) out += header + "\r\n";
    out += "\r\n" + response.body;
    SSL_write(ssl, out.data(), int(out.size()));
    finish();
}

void HttpsTestServer::holdUntilDeparture(void* handle, int fd, double seconds)
{
    SSL* ssl = static_cast<SSL*>(handle);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping_ && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char byte;
        // Bytes that do arrive are dropped; a read that fails counts as the client's departure.
        // Reaching the deadline or stopping the server adds nothing to the count.
        if (SSL_read(ssl, &byte, 1) <= 0) {
            {
                std::lock_guard lock(mutex_);
                ++stallDepartures_;
            }
            changed_.notify_all();
            return;
        }
    }
}

void HttpsTestServer::stream(void* handle, int fd, const Response& response)
{
    SSL* ssl = static_cast<SSL*>(handle);
    // A client that stops reading must not hold this thread for ever.
    timeval sendTimeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    // Sleeps in steps of 5 ms, so that a long pause does not delay the destructor.
    const auto pause = [&](double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    pause(response.headDelaySeconds);
    // Adds no Content-Length: unless the response's own headers give one, the body ends when the
    // connection closes.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& header : response.headers) head += header + "\r\n";
    head += "\r\n";
    if (stopping_ || SSL_write(ssl, head.data(), int(head.size())) <= 0) return;
    for (size_t i = 0; i < response.pieces.size(); ++i) {
        // The interval lies between pieces, so the first follows the head at once.
        if (i > 0) pause(response.pieceIntervalSeconds);
        const auto& piece = response.pieces[i];
        // An empty piece adds only its pause; writing zero bytes could be mistaken for a failed
        // write.
        if (stopping_ || (!piece.empty() && SSL_write(ssl, piece.data(), int(piece.size())) <= 0)) return;
    }
    // Longer than the stream's own 10 s no-data watch, which tests wait out.
    if (response.stallAfterPieces) holdUntilDeparture(ssl, fd, 30);
}

} // namespace velorama::testing
