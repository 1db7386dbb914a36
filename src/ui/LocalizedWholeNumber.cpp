/*
 * Formats through an ICU decimal formatter cached per thread by locale name, then converts the
 * UTF-16 result to UTF-8. When ICU reports a failure, the lround() value is written as plain
 * digits without grouping.
 */
#include "ui/LocalizedWholeNumber.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <memory>

namespace velorama::ui {

namespace {

struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

} // namespace

std::string localizedWholeNumber(double value)
{
    if (!std::isfinite(value)) return std::to_string(value);
    // Opening a formatter costs more than a frame's worth of other work: keep
    // the one of the locale last asked for.
    thread_local std::string locale;
    thread_local std::unique_ptr<UNumberFormat, FormatCloser> format;
    const char* current = uloc_getDefault();
    if (!format || locale != current) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(unum_open(UNUM_DECIMAL, nullptr, 0, current, nullptr, &status));
        if (U_FAILURE(status)) {
            // Left empty, so the next call tries to open one again.
            format.reset();
            return std::to_string(std::lround(value));
        }
        // ICU does the rounding while formatting, by default half to even, so 2.5 is written as 2.
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
        locale = current;
    }
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDouble(format.get(), value, buffer, 64, nullptr, &status);
    if (U_FAILURE(status)) return std::to_string(std::lround(value));
    // Large enough for a full buffer: 64 UTF-16 units take at most 192 bytes in UTF-8.
    char utf8[256];
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &written, buffer, length, &status);
    if (U_FAILURE(status)) return std::to_string(std::lround(value));
    return std::string(utf8, size_t(written));
}

} // namespace velorama::ui
