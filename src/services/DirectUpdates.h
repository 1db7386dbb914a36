#pragma once

// The update check, offer only: when the user asks, the signed update feed is
// fetched over HTTPS, its detached Ed25519 signature checked against the
// build's public key, and the caller told whether a newer Velorama is
// available, with the HTTPS page to open. Nothing is downloaded or installed,
// and no check runs unless the user asks. Main thread only; the fetch runs on
// the serial queue "local.velorama.updates".
//
// The feed is a JSON object {"version", "build", "url"} of at most 64 KiB; its
// signature, at the feed's address + ".sig", is the Base64 of the 64 signature
// bytes (one trailing line break allowed).

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/Url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    std::string message;       // localized, shown as it stands
    std::optional<Url> page;   // the HTTPS page of an available update
    std::string version;       // of an available update
};

class DirectUpdates {
public:
    struct Settings {
        std::string feedURL;
        std::optional<std::string> publicKey;  // standard Base64 of 32 bytes
        std::string currentVersion;
        std::string currentBuild;
        std::optional<std::string> caFile;     // tests trust their own CA
    };

    // The process's instance, from the build configuration.
    static DirectUpdates& shared();

    explicit DirectUpdates(Settings settings);

    // True only when the feed parses as a URL whose scheme is exactly "https"
    // and the key is strict standard Base64 of exactly 32 bytes. Fixed at construction.
    bool isConfigured() const { return isConfigured_; }
    static bool isConfiguredFor(const std::string& feedURL, const std::optional<std::string>& publicKey);

    // A user-requested check; the result is posted to `main`. Nothing happens
    // when updating is not configured.
    void checkForUpdates(MainExecutor& main, std::function<void(const UpdateCheckResult&)> completion);

    // Runs one check on the calling thread.
    UpdateCheckResult check() const;

private:
    Settings settings_;
    bool isConfigured_ = false;
    std::vector<uint8_t> key_;
    SerialQueue queue_{"local.velorama.updates"};
};

} // namespace velorama
