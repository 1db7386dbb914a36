/*
 * Gets a genre's station list over HTTPS and falls back to the last good answer on disk. stations
 * queues the work; fetchStations runs on that queue, and its list or exception goes to the main
 * executor as one Answer. Live and cached bodies pass through the same parse, and a body is
 * written to the cache only after parse has accepted it, so a bad answer cannot replace a good
 * one. Cancellation ends the fetch without a look at the cache.
 */
#include "radio/RadioCatalog.h"

#include "platform/AtomicFile.h"
#include "platform/HttpsClient.h"
#include "platform/JsonCoding.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/TaskCancelledError.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace velorama {

namespace {

RadioFailure unavailable()
{
    return RadioFailure::message(localized("The station directory is unavailable. Try again shortly."));
}

std::string upperCase(std::string_view text)
{
    std::string out(text);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The stream type must match exactly, the codec in any letter case: aac+ passes, OGG does not.
bool isPlayable(const RadioStation& station)
{
    if (station.streamType != "progressive" || !isCredentialFreeHTTPSURL(station.streamUrl)) return false;
    const std::string codec = upperCase(station.codec);
    return codec == "MP3" || codec == "AAC" || codec == "AAC+";
}

// The cache file's bytes, or nothing when it is missing, unreadable or too large.
std::optional<std::string> readCache(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read is usually short and ends the stream; gcount still gives its bytes, so
        // they are added before the loop stops.
        bytes.append(buffer, size_t(in.gcount()));
        if (bytes.size() > RadioCatalog::maxBodyBytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

} // namespace

RadioCatalog::RadioCatalog(Url baseURL, RadioCatalogSession session, std::optional<std::filesystem::path> cacheFolder)
    : baseURL_(std::move(baseURL)),
      session_(std::move(session)),
      cacheFolder_(cacheFolder ? *cacheFolder : paths::caches() / "Velorama" / "Radio")
{
}

void RadioCatalog::stations(RadioGenre genre, std::optional<std::string> region, MainExecutor& main,
                            std::function<void(Answer)> completion, std::function<bool()> isCancelled)
{
    // The task holds this and main without owning them, so both must outlive the queued work.
    queue_.async([this, genre, region = std::move(region), &main, completion = std::move(completion),
                  isCancelled = std::move(isCancelled)]() mutable {
        Answer answer;
        try {
            answer.value = fetchStations(genre, region, isCancelled);
        } catch (...) {
            answer.failure = std::current_exception();
        }
        main.post([completion = std::move(completion), answer = std::move(answer)]() mutable {
            completion(std::move(answer));
        });
    });
}

RadioCatalog::Stations RadioCatalog::fetchStations(RadioGenre genre, const std::optional<std::string>& region,
                                                   const std::function<bool()>& isCancelled) const
{
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    HttpsRequest request;
    request.url = requestURL(genre, region);
    request.maxResponseBytes = maxBodyBytes;
    request.timeoutSeconds = requestTimeoutSeconds;
    request.caFile = session_.caFile;
    if (isCancelled) request.shouldContinue = [&] { return !isCancelled(); };

    std::exception_ptr liveFailure;
    const HttpsResult result = performHttps(request);
    try {
        switch (result.outcome) {
        case HttpsResult::Outcome::cancelled: throw TaskCancelledError();
        case HttpsResult::Outcome::tooLarge: throw unavailable();
        case HttpsResult::Outcome::timedOut: throw RadioPlatformError::timedOut();
        case HttpsResult::Outcome::failed: throw RadioPlatformError::transfer(result.error);
        case HttpsResult::Outcome::completed: break;
        }
        if (cancelled()) throw TaskCancelledError();
        if (result.status != 200) throw unavailable();
        Stations live{parse(result.body), false};
        std::string ignored;
        // The outcome of the write is not looked at: the list is good without a cache file.
        writeFileAtomically(cacheFile(genre, region), result.body, ignored);
        return live;
    } catch (...) {
        liveFailure = std::current_exception();
    }

    // The catch above also caught TaskCancelledError; throwing it anew keeps a cancelled request
    // from being answered from the cache.
    if (cancelled() || result.outcome == HttpsResult::Outcome::cancelled) throw TaskCancelledError();
    if (const auto cached = readCache(cacheFile(genre, region))) {
        try {
            return Stations{parse(*cached), true};
        } catch (...) {
            // The live failure is the one to report, not the cache's own.
        }
    }
    std::rethrow_exception(liveFailure);
}

std::string RadioCatalog::requestURL(RadioGenre genre, const std::optional<std::string>& region) const
{
    std::string url = baseURL_.absoluteString();
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/v1/stations/";
    url += rawValue(genre);
    url += "?streamType=progressive";
    if (region) {
        const std::string part = regionPart(region);
        // Only two letters make a region: de is sent as DE, while 419 leaves nothing and the
        // request goes out without one.
        if (part.size() == 2) url += "&region=" + part;
    }
    return url;
}

std::filesystem::path RadioCatalog::cacheFile(RadioGenre genre, const std::optional<std::string>& region) const
{
    return cacheFolder_ / (std::string(rawValue(genre)) + "-" + regionPart(region) + ".json");
}

std::string RadioCatalog::regionPart(const std::optional<std::string>& region)
{
    if (!region) return "world";
    std::string part;
    // Keeping letters alone also means the region adds no path separator to the cache file's name.
    for (char c : *region)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) part += char(std::toupper(static_cast<unsigned char>(c)));
    return part;
}

std::vector<RadioStation> RadioCatalog::parse(std::string_view body)
{
    int64_t apiVersion = 0;
    std::vector<RadioStation> stations;
    try {
        const Json document = Json::parse(body.begin(), body.end());
        if (!document.is_object()) throw DecodingError("the response is not an object");
        apiVersion = json::requireInt(document, "apiVersion");
        const Json& list = json::requireMember(document, "stations");
        if (!list.is_array()) throw DecodingError("stations is not an array");
        stations.reserve(list.size());
        // One station that cannot be decoded throws and rejects the whole list.
        for (const Json& element : list) stations.push_back(element.get<RadioStation>());
    } catch (const Json::exception&) {
        throw RadioPlatformError::corruptData();
    } catch (const DecodingError&) {
        throw RadioPlatformError::corruptData();
    }
    // Checked after the stations are decoded, so another version's body reaches this line only if
    // its list still has the expected form.
    if (apiVersion != 1) throw RadioPlatformError::unknownRead();

    std::vector<RadioStation> playable;
    for (auto& station : stations) {
        // The limit counts playable stations, not those passed over, and keeps the directory's
        // order.
        if (playable.size() == maxStations) break;
        if (isPlayable(station)) playable.push_back(std::move(station));
    }
    // An empty result is an error, so a returned list holds at least one station, and a live
    // answer without any leads fetchStations to the cache.
    if (playable.empty())
        throw RadioFailure::message(localized("No supported stations are available in this genre."));
    return playable;
}

std::optional<std::string> RadioCatalog::regionFromEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even if it names no region:
        // LC_ALL=C hides LANG=de_DE.
        if (value && *value) return regionOfLocale(value);
    }
    return std::nullopt;
}

std::optional<std::string> RadioCatalog::regionOfLocale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    // de_DE.UTF-8 is down to de_DE here and gives DE; C.UTF-8 is down to C, has no underscore and
    // gives nothing.
    const size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos || underscore + 1 == locale.size()) return std::nullopt;
    return std::string(locale.substr(underscore + 1));
}

} // namespace velorama
