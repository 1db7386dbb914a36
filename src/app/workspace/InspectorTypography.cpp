/*
 * Puts short texts and percentages into the locale's form through ICU, and measures and draws text
 * with extra space between characters. The ICU functions go from UTF-8 to UTF-16 and back, and
 * return a plain fallback when a step fails. The two tracking functions walk the text by the same
 * character lengths, so a measured width agrees with what is drawn.
 */
#include "app/workspace/InspectorTypography.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace velorama::ui {

namespace {

struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

// Works in two passes: the first call has no buffer and only reports the length. ICU flags that as
// an overflow, which must be cleared, as ICU functions do nothing when handed a failed status. On
// a real error the result is empty and the status tells why.
std::u16string toUtf16(const std::string& text, UErrorCode& status)
{
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), int32_t(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    if (U_FAILURE(status)) return {};
    std::u16string wide(size_t(length), u'\0');
    // The buffer counts no room for a terminator; ICU marks this with a warning, which U_FAILURE
    // does not take for an error.
    u_strFromUTF8(wide.data(), length, nullptr, text.data(), int32_t(text.size()), &status);
    return wide;
}

std::string toUtf8(const UChar* text, int32_t length, UErrorCode& status)
{
    int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, text, length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    if (U_FAILURE(status)) return {};
    std::string narrow(size_t(size), '\0');
    u_strToUTF8(narrow.data(), size, nullptr, text, length, &status);
    return narrow;
}

size_t utf8Length(const char* at, const char* end)
{
    const unsigned char lead = static_cast<unsigned char>(*at);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE,
    // so 3. Any other byte counts as 1, which keeps the callers' loops moving on malformed text.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the text is shortened to the bytes left, so callers do not
    // read past it.
    return std::min(length, size_t(end - at));
}

} // namespace

std::string localizedUppercase(const std::string& text)
{
    if (text.empty()) return text;
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string wide = toUtf16(text, status);
    if (U_FAILURE(status)) return text;
    // Upper case may be longer than the text ("ß" → "SS"): measure first.
    const int32_t length = u_strToUpper(nullptr, 0, wide.data(), int32_t(wide.size()), uloc_getDefault(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    if (U_FAILURE(status)) return text;
    std::vector<UChar> upper(size_t(length) + 1);
    u_strToUpper(upper.data(), length + 1, wide.data(), int32_t(wide.size()), uloc_getDefault(), &status);
    if (U_FAILURE(status)) return text;
    const std::string result = toUtf8(upper.data(), length, status);
    return U_FAILURE(status) ? text : result;
}

std::string localizedPercent(double fraction)
{
    // Must come before the lround below, which has no defined result for infinities and NaN.
    if (!std::isfinite(fraction)) return std::to_string(fraction * 100.0) + "%";
    // Opening a formatter costs more than a frame's other work: keep the locale's last one.
    thread_local std::string locale;
    thread_local std::unique_ptr<UNumberFormat, FormatCloser> format;
    const char* current = uloc_getDefault();
    const std::string fallback = std::to_string(std::lround(fraction * 100.0)) + "%";
    // The locale is noted only after a successful opening. After a failure the formatter is empty,
    // so the next call tries again.
    if (!format || locale != current) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(unum_open(UNUM_PERCENT, nullptr, 0, current, nullptr, &status));
        if (U_FAILURE(status)) {
            format.reset();
            return fallback;
        }
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
        locale = current;
    }
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    // Output longer than the buffer sets a failing status and so ends in the fallback.
    const int32_t length = unum_formatDouble(format.get(), fraction, buffer, 64, nullptr, &status);
    if (U_FAILURE(status)) return fallback;
    const std::string text = toUtf8(buffer, length, status);
    return U_FAILURE(status) ? fallback : text;
}

float trackedTextWidth(ImFont* font, const std::string& text, float tracking)
{
    const char* at = text.c_str();
    const char* end = at + text.size();
    float width = 0;
    int characters = 0;
    while (at < end) {
        const size_t length = utf8Length(at, end);
        width += font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, at, at + length).x;
        ++characters;
        at += length;
    }
    // Three characters have two gaps, 2 × 1.1 = 2.2 at a tracking of 1.1; the max keeps an empty
    // text at 0 rather than one gap below it.
    return width + tracking * float(std::max(0, characters - 1));
}

void drawTrackedText(ImDrawList& list, ImFont* font, ImVec2 at, const std::string& text, float tracking, ImU32 ink)
{
    const char* c = text.c_str();
    const char* end = c + text.size();
    while (c < end) {
        const size_t length = utf8Length(c, end);
        list.AddText(font, font->FontSize, at, ink, c, c + length);
        at.x += font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, c, c + length).x + tracking;
        c += length;
    }
}

} // namespace velorama::ui
