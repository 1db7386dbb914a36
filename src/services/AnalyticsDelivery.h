#pragma once

// Our own analytics client. Signals are held in memory (at most 500, the
// oldest dropped first) and POSTed as one JSON batch to the configured HTTPS
// endpoint every transmit interval (30 s) from the serial queue
// "local.velorama.analytics". Each signal carries its name, its parameters plus
// "distribution": "direct", the application identifier, a session identifier
// (new at every switch-on) and its time; nothing identifies the user and no
// cookies are kept.
//
// The client is made at the first switch-on and kept. Switching off clears
// `deliveryAllowed()`, which refuses a transfer before it starts and aborts one
// in flight, both as cancelled, and forgets the signals not yet sent.

#include "services/DirectAnalyticsDelivery.h"

#include <memory>
#include <optional>
#include <string>

namespace velorama {

class AnalyticsDelivery : public DirectAnalyticsDelivery {
public:
    struct Settings {
        std::string endpoint;                // https address receiving the batches
        std::string applicationID;
        double transmitIntervalSeconds = 30;
        size_t signalCacheLimit = 500;
        std::optional<std::string> caFile;   // tests trust their own CA
    };

    explicit AnalyticsDelivery(Settings settings);
    ~AnalyticsDelivery() override;
    AnalyticsDelivery(const AnalyticsDelivery&) = delete;
    AnalyticsDelivery& operator=(const AnalyticsDelivery&) = delete;

    void setEnabled(bool on) override;
    void send(const std::string& signal, const std::map<std::string, std::string>& parameters) override;

    bool isEnabled() const { return isEnabled_; }
    // True once the client has been made (at the first switch-on).
    bool hasClient() const { return client_ != nullptr; }

    // Process-wide, read by transfers on their own threads under a lock.
    static bool deliveryAllowed();

private:
    struct Client;

    Settings settings_;
    bool isEnabled_ = false;
    std::unique_ptr<Client> client_;
};

} // namespace velorama
