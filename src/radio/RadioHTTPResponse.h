#pragma once

// A station's response head as the radio stream hands it on, and the rules by
// which the player accepts it: a 2xx status from a credential-free HTTPS
// address, a content type that is not a playlist, page or JSON, and a sane
// ICY metadata interval.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorama {

struct RadioHTTPResponse {
    long status = 0;
    std::string url;   // the final address, after redirects
    // In the order received; values trimmed of surrounding whitespace.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// What the decoder is told to expect; `none` lets it find out from the bytes.
enum class RadioFileTypeHint { none, adts };

struct RadioStreamFormat {
    int64_t metadataInterval = 0;  // 0: the station sends no metadata
    RadioFileTypeHint hint = RadioFileTypeHint::none;
};

// Throws RadioFailure for a refused status, address or content type, and the
// corrupt-data RadioPlatformError for an interval above 16,777,216 or below 0.
RadioStreamFormat acceptRadioResponse(const RadioHTTPResponse& response);

// "icy-metaint" read as an optional sign and decimal digits and nothing else;
// anything else, or a value that overflows, is 0.
int64_t parseMetadataInterval(std::string_view text);

} // namespace velorama
