/*
 * Decides whether a station's response head can be played and what the decoder is told about it.
 * The status and address are checked first, then the content type, then the metadata interval, and
 * the first failure is thrown.
 */
#include "radio/RadioHTTPResponse.h"

#include "platform/Localization.h"
#include "platform/Url.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"
#include "radio/RadioStation.h"

#include <cctype>
#include <limits>

namespace velorama {

namespace {

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    // The cast is needed because tolower is undefined for a negative char, which a byte above 127
    // can be.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

constexpr int64_t kMaxMetadataInterval = 16'777'216;

} // namespace

std::optional<std::string> RadioHTTPResponse::header(std::string_view name) const
{
    const std::string wanted = lowerCase(name);
    for (const auto& [key, value] : headers)
        if (lowerCase(key) == wanted) return value;
    return std::nullopt;
}

int64_t parseMetadataInterval(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tested before multiplying, so the sum below cannot overflow. At the last digit of
        // 9223372036854775808 the value is 922337203685477580 and the bound 922337203685477579, so
        // the result is 0.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

RadioStreamFormat acceptRadioResponse(const RadioHTTPResponse& response)
{
    const auto url = Url::parse(response.url);
    if (response.status < 200 || response.status > 299 || !url || !isCredentialFreeHTTPSURL(*url))
        throw RadioFailure::message(localized("The station returned an invalid response."));

    const std::string contentType = lowerCase(response.header("Content-Type").value_or(""));
    for (const char* refused : {"mpegurl", "text/html", "json"})
        if (contentType.find(refused) != std::string::npos)
            throw RadioFailure::message(localized("This URL is a playlist or webpage. Use its direct MP3/AAC stream."));

    RadioStreamFormat format;
    format.metadataInterval = parseMetadataInterval(response.header("icy-metaint").value_or("0"));
    // The parser passes "-5" on as -5, which is refused here, while "5x" has already become 0 and
    // counts as no metadata.
    if (format.metadataInterval < 0 || format.metadataInterval > kMaxMetadataInterval)
        throw RadioPlatformError::corruptData();
    // A substring match, so "audio/aacp" gets the hint too, while "audio/mpeg" keeps none.
    if (contentType.find("aac") != std::string::npos) format.hint = RadioFileTypeHint::adts;
    return format;
}

} // namespace velorama
