#include "composition/editor/EditorValueText.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velorama::editor {

namespace {

// The two-digit formatter of the default locale. Making one reads the locale's
// data, far more than a frame should spend per row, so the last one is kept
// together with the name of the locale it was made for.
icu::NumberFormat* twoDigitFormat()
{
    thread_local char localeName[ULOC_FULLNAME_CAPACITY] = {};
    thread_local std::unique_ptr<icu::NumberFormat> format;
    const char* current = icu::Locale::getDefault().getName();
    if (!format || std::strncmp(localeName, current, sizeof localeName) != 0) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !format) {
            format.reset();
            return nullptr;
        }
        format->setMinimumFractionDigits(2);
        format->setMaximumFractionDigits(2);
        format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
        std::strncpy(localeName, current, sizeof localeName - 1);
    }
    return format.get();
}

} // namespace

std::string_view EditorValueText::operator()(double value, std::string_view suffix)
{
    constexpr size_t capacity = sizeof buffer_;
    size_t length = 0;
    const double whole = std::round(value);
    if (std::isfinite(value) && std::fabs(whole - value) < 0.005 && std::fabs(whole) < 9.2e18) {
        // Whole numbers never show a sign on zero or a grouping separator.
        const long long n = static_cast<long long>(whole);
        const int written = std::snprintf(buffer_, capacity, "%lld", n == 0 ? 0LL : n);
        length = written > 0 ? size_t(written) : 0;
    } else if (icu::NumberFormat* format = twoDigitFormat()) {
        icu::UnicodeString text;
        format->format(value, text);
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = 0;
        u_strToUTF8(buffer_, int32_t(capacity - 1), &written, text.getBuffer(), text.length(), &status);
        length = U_SUCCESS(status) ? size_t(written) : 0;
    }
    if (length == 0) {
        const int written = std::snprintf(buffer_, capacity, "%.2f", value);
        length = written > 0 ? std::min(size_t(written), capacity - 1) : 0;
    }
    const size_t room = capacity - length;
    const size_t taken = std::min(suffix.size(), room);
    std::memcpy(buffer_ + length, suffix.data(), taken);
    return {buffer_, length + taken};
}

std::string editorValueText(double value, std::string_view suffix)
{
    EditorValueText text;
    return std::string(text(value, suffix));
}

} // namespace velorama::editor
