#pragma once

// The client of the station directory service. For one genre and the user's
// region it fetches the directory's list over HTTPS, keeps the stations the
// radio can play (progressive HTTPS streams in MP3 or AAC, at most eight, in
// the directory's order) and keeps the last accepted answer for each genre and
// region in a cache file, served (and flagged) whenever the live answer cannot
// be used. Every call makes exactly one request; nothing is retried.
//
// Calls run one at a time on the catalogue's own serial queue; their answers
// are posted to the main loop.

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/Url.h"
#include "radio/RadioGenre.h"
#include "radio/RadioStation.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// How the catalogue reaches the service: tests trust their own CA file.
struct RadioCatalogSession {
    std::optional<std::string> caFile;
};

class RadioCatalog final {
public:
    static constexpr size_t maxBodyBytes = 1'048'576;
    static constexpr size_t maxStations = 8;
    static constexpr double requestTimeoutSeconds = 20;

    struct Stations {
        std::vector<RadioStation> stations;  // one to eight
        bool fromCache = false;
    };
    // Either the stations or the failure: a RadioFailure, a RadioPlatformError
    // or, for a cancelled call, a TaskCancelledError.
    struct Answer {
        Stations value;
        std::exception_ptr failure;
    };

    // No cache folder means "Velorama/Radio" under the user's cache folder.
    // Creates no folder and does no input or output.
    explicit RadioCatalog(Url baseURL, RadioCatalogSession session = {},
                          std::optional<std::filesystem::path> cacheFolder = std::nullopt);

    const Url& baseURL() const { return baseURL_; }
    const std::filesystem::path& cacheFolder() const { return cacheFolder_; }

    // Fetches on the catalogue's queue and posts the answer to `main`.
    // `isCancelled` is asked from the queue; once true the call ends as
    // cancelled and the cache is neither read nor written.
    void stations(RadioGenre genre, std::optional<std::string> region, MainExecutor& main,
                  std::function<void(Answer)> completion, std::function<bool()> isCancelled = {});

    // One call run to its end on the calling thread; throws the failure.
    Stations fetchStations(RadioGenre genre, const std::optional<std::string>& region,
                           const std::function<bool()>& isCancelled = {}) const;

    // The address asked for: the base, "/v1/stations/<genre>", then
    // "?streamType=progressive" and "&region=XX" for a two-letter region.
    std::string requestURL(RadioGenre genre, const std::optional<std::string>& region) const;
    // "<genre>-<region part>.json" in the cache folder.
    std::filesystem::path cacheFile(RadioGenre genre, const std::optional<std::string>& region) const;

    // The region identifier upper-cased with everything but ASCII letters
    // removed (possibly empty), or "world" without one.
    static std::string regionPart(const std::optional<std::string>& region);
    // The accepted stations of a directory response. Throws the corrupt-data
    // error for a body that does not decode, the unknown-read error for an
    // apiVersion other than 1, and a RadioFailure when no station is playable.
    static std::vector<RadioStation> parse(std::string_view body);

    // The territory of the first non-empty of LC_ALL, LC_MESSAGES and LANG
    // ("en_US.UTF-8" gives "US", "es_419" gives "419"); none for "C", "POSIX",
    // "C.UTF-8" or a locale without a territory.
    static std::optional<std::string> regionFromEnvironment();
    static std::optional<std::string> regionOfLocale(std::string_view locale);

private:
    Url baseURL_;
    RadioCatalogSession session_;
    std::filesystem::path cacheFolder_;
    SerialQueue queue_{"local.velorama.radio.catalog"};  // last: joined before the fields go
};

} // namespace velorama
