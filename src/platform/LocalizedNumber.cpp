/*
 * Puts a whole number into a localized text by scanning the format by hand, after checking that
 * the translation has the expected placeholder.
 */
#include "platform/LocalizedNumber.h"

#include "platform/Localization.h"

namespace velorama {

namespace {

// Exactly one "%lld" and otherwise only "%%".
bool isNumberFormat(std::string_view format)
{
    size_t placeholders = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // compare stops at the end of the text, so a lone "%" in last place matches neither form
        // and is refused.
        if (format.compare(i, 4, "%lld") == 0) {
            ++placeholders;
            i += 3;
        } else if (format.compare(i, 2, "%%") == 0) {
            // Skipping both characters keeps "%%lld" from counting as a placeholder.
            ++i;
        } else {
            return false;
        }
    }
    return placeholders == 1;
}

} // namespace

std::string localizedWithNumber(std::string_view english, long long number)
{
    std::string format = localized(english);
    if (!isNumberFormat(format)) format = std::string(english);
    const std::string digits = std::to_string(number);
    std::string text;
    for (size_t i = 0; i < format.size(); ++i) {
        // With 5, "%lld of 100%%" becomes "5 of 100%".
        if (format.compare(i, 4, "%lld") == 0) {
            text += digits;
            i += 3;
        } else if (format.compare(i, 2, "%%") == 0) {
            text += '%';
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

} // namespace velorama
