#pragma once

// One internet radio station, as the station directory lists it, as the
// preferences keep it (current station, favourites, setups) and as a user's
// own stream address becomes one. Identity is `id` (lists and selections key
// stations by it); equality and hashing take all ten fields, so a renamed
// station is the same station but not an equal record.

#include "platform/JsonCoding.h"
#include "platform/JsonWriter.h"
#include "platform/Url.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

struct RadioStation {
    std::string id;        // for a custom station the absolute string of its URL
    std::string name;      // for a custom station the URL's host
    Url streamUrl;
    std::string streamType; // "progressive" for a custom station
    std::optional<Url> homepageUrl;
    std::optional<Url> artworkUrl;
    std::string codec;     // as the directory gives it; empty for a custom station
    double bitrateKbps = 0;
    std::optional<std::string> country;
    std::optional<std::string> countryCode;

    bool operator==(const RadioStation&) const = default;

    // A station from an address typed by the user: trimmed of spaces and line
    // breaks, credential-free HTTPS, and not an HLS playlist (".m3u8" at the end
    // of the decoded path, any letter case). Throws RadioFailure with one
    // sentence for every refusal.
    static RadioStation customStation(std::string_view text);
};

// True for an https URL (scheme in any letter case) with a host and neither a
// user nor a password. Stream addresses, their redirects and responses must pass it.
bool isCredentialFreeHTTPSURL(const Url& url);

// Member names are the field names; absent optionals are left out, in field
// order. Encoding throws EncodingError for a non-finite bit rate.
// Decoding throws DecodingError for a missing, null or mistyped required member
// or a URL that does not parse; unknown members are ignored.
void writeJson(JsonWriter& writer, const RadioStation& station);
void from_json(const Json& j, RadioStation& station);

size_t hashValue(const RadioStation& station);

} // namespace velorama

template <> struct std::hash<velorama::RadioStation> {
    size_t operator()(const velorama::RadioStation& s) const noexcept { return velorama::hashValue(s); }
};
