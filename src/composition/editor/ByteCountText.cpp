/*
 * Turns a byte count into short localized text in decimal units, where 1 KB is 1000 bytes. Small
 * counts are handled first; larger ones are divided by 1000 until the rounded value fits a unit,
 * then trimmed and given the locale's decimal separator.
 */
#include "composition/editor/ByteCountText.h"

#include "platform/Localization.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace velorama::editor {

namespace {

// Falls back to a point when ICU has no symbols for the default locale.
std::string decimalSeparator()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return ".";
    std::string separator;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
    return separator.empty() ? "." : separator;
}

// The value with `digits` decimals, trailing zeros (and a bare separator) dropped.
std::string trimmedDecimal(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string result(text);
    // Trims only behind a point, so "100" keeps its zeros while "1.50" becomes "1.5" and "2.00"
    // becomes "2".
    if (const auto dot = result.find('.'); dot != std::string::npos) {
        while (!result.empty() && result.back() == '0') result.pop_back();
        if (result.back() == '.') result.pop_back();
        else result.replace(dot, 1, decimalSeparator());
    }
    return result;
}

} // namespace

std::string byteCountText(int64_t bytes)
{
    // Negative counts read as zero.
    if (bytes <= 0) return localized("Zero KB");
    if (bytes == 1) return localized("1 byte");
    if (bytes < 1000) return std::to_string(bytes) + " " + localized("bytes");
    struct Unit {
        const char* name;
        int digits;
    };
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = double(bytes) / 1000.0;
    for (size_t i = 0; i < units.size(); ++i) {
        const double scale = std::pow(10.0, units[i].digits);
        const double rounded = std::round(value * scale) / scale;
        // Tests the rounded value: 999,999 bytes round to 1000 KB and so become "1 MB". The last
        // unit takes whatever remains, at most about 9.22 EB for an int64_t.
        if (rounded < 1000.0 || i + 1 == units.size())
            return trimmedDecimal(rounded, units[i].digits) + " " + localized(units[i].name);
        value /= 1000.0;
    }
    return {};
}

} // namespace velorama::editor
