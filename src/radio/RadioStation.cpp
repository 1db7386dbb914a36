/*
 * Builds RadioStation records from a typed address or a JSON object, and writes and hashes them. A
 * typed address is trimmed, parsed, checked and then copied into a station whose optional fields
 * stay absent. The JSON writer and reader name the same ten members and the hash takes the same
 * ten fields, each listed by hand, so a new field needs a line in all three.
 */
#include "radio/RadioStation.h"

#include "platform/Localization.h"
#include "radio/RadioFailure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// The cast matters: std::tolower is undefined for negative values, which bytes above 127 become
// where char is signed.
std::string lowerCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The length test has to come first: for a suffix longer than the text the subtraction would
    // wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Spaces, tabs and line breaks, including the Unicode ones a paste can bring along.
size_t whitespaceLengthAt(std::string_view text, size_t at, bool backwards)
{
    static constexpr std::string_view kMultiByte[] = {
        "\u00A0", "\u0085", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    // Backwards, `at` is the offset just past the character to test; forwards it is the
    // character's first byte. The result is a length in bytes.
    if (backwards) {
        if (at == 0) return 0;
        const char c = text[at - 1];
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        for (auto ws : kMultiByte)
            if (endsWith(text.substr(0, at), ws)) return ws.size();
        return 0;
    }
    if (at >= text.size()) return 0;
    const char c = text[at];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto ws : kMultiByte)
        if (text.substr(at).starts_with(ws)) return ws.size();
    return 0;
}

// Returns a view into the caller's text, which has to outlive it. For a no-break space, a space,
// "x" and a line feed (5 bytes), begin moves by 2 and 1 to 3, end moves from 5 to 4, and "x" is
// left. Text of nothing but whitespace gives an empty view.
std::string_view trimmed(std::string_view text)
{
    size_t begin = 0;
    while (size_t n = whitespaceLengthAt(text, begin, false)) begin += n;
    size_t end = text.size();
    while (end > begin) {
        const size_t n = whitespaceLengthAt(text, end, true);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

Url decodeUrl(const Json& value, std::string_view key)
{
    const std::string text = json::decodeString(value, key);
    auto url = Url::parse(text);
    if (!url) throw DecodingError(std::string(key) + ": not a valid URL");
    return *url;
}

// An address that is present but does not parse throws, so a bad optional URL fails the whole
// station.
std::optional<Url> optionalUrl(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return decodeUrl(*value, key);
    return std::nullopt;
}

void hashCombine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

} // namespace

bool isCredentialFreeHTTPSURL(const Url& url)
{
    return lowerCase(url.scheme()) == "https" && url.host() && !url.user() && !url.password();
}

RadioStation RadioStation::customStation(std::string_view text)
{
    auto refuse = [] {
        return RadioFailure::message(
            localized("Enter a direct HTTPS MP3 or AAC stream URL. Playlists and HLS aren’t supported."));
    };
    auto url = Url::parse(trimmed(text));
    if (!url || !isCredentialFreeHTTPSURL(*url)) throw refuse();
    // Testing the decoded path also catches an escaped dot: "/live%2Em3u8" decodes to
    // "/live.m3u8".
    if (endsWith(lowerCase(url->decodedPath()), ".m3u8")) throw refuse();

    RadioStation station;
    station.id = url->absoluteString();
    // host() has a value here because isCredentialFreeHTTPSURL has just required one.
    station.name = *url->host();
    station.streamUrl = *url;
    station.streamType = "progressive";
    station.codec = "";
    station.bitrateKbps = 0;
    return station;
}

void writeJson(JsonWriter& w, const RadioStation& s)
{
    w.beginObject();
    w.key("id");
    w.string(s.id);
    w.key("name");
    w.string(s.name);
    w.key("streamUrl");
    w.string(s.streamUrl.absoluteString());
    w.key("streamType");
    w.string(s.streamType);
    if (s.homepageUrl) {
        w.key("homepageUrl");
        w.string(s.homepageUrl->absoluteString());
    }
    if (s.artworkUrl) {
        w.key("artworkUrl");
        w.string(s.artworkUrl->absoluteString());
    }
    w.key("codec");
    w.string(s.codec);
    w.key("bitrateKbps");
    w.number(s.bitrateKbps, "bitrateKbps");
    if (s.country) {
        w.key("country");
        w.string(*s.country);
    }
    if (s.countryCode) {
        w.key("countryCode");
        w.string(*s.countryCode);
    }
    w.endObject();
}

void from_json(const Json& j, RadioStation& s)
{
    if (!j.is_object()) throw DecodingError(std::string("station: expected an object, found ") + j.type_name());
    // Decoding into a local leaves the caller's station untouched when a member throws.
    RadioStation decoded;
    decoded.id = json::requireString(j, "id");
    decoded.name = json::requireString(j, "name");
    decoded.streamUrl = decodeUrl(json::requireMember(j, "streamUrl"), "streamUrl");
    decoded.streamType = json::requireString(j, "streamType");
    decoded.homepageUrl = optionalUrl(j, "homepageUrl");
    decoded.artworkUrl = optionalUrl(j, "artworkUrl");
    decoded.codec = json::requireString(j, "codec");
    decoded.bitrateKbps = json::requireDouble(j, "bitrateKbps");
    decoded.country = json::optionalString(j, "country");
    decoded.countryCode = json::optionalString(j, "countryCode");
    s = std::move(decoded);
}

size_t hashValue(const RadioStation& s)
{
    std::hash<std::string> h;
    // An absent optional gives 0 and a present one h × 31 + 1, so that absent and empty, which are
    // unequal, normally hash apart.
    auto optional = [&](const std::optional<std::string>& v) { return v ? h(*v) * 31 + 1 : 0; };
    auto optionalUrlHash = [&](const std::optional<Url>& v) { return v ? h(v->absoluteString()) * 31 + 1 : 0; };
    size_t seed = 0;
    hashCombine(seed, h(s.id));
    hashCombine(seed, h(s.name));
    hashCombine(seed, h(s.streamUrl.absoluteString()));
    hashCombine(seed, h(s.streamType));
    hashCombine(seed, optionalUrlHash(s.homepageUrl));
    hashCombine(seed, optionalUrlHash(s.artworkUrl));
    hashCombine(seed, h(s.codec));
    // -0.0 equals 0.0 under operator==, so both have to reach the hash as the same value.
    hashCombine(seed, std::hash<double>{}(s.bitrateKbps == 0 ? 0.0 : s.bitrateKbps));
    hashCombine(seed, optional(s.country));
    hashCombine(seed, optional(s.countryCode));
    return seed;
}

} // namespace velorama
