#include "platform/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace velorama {

namespace {

// Length of the UTF-8 sequence starting at p, or 0 when it is not well formed
// (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    size_t length;
    uint32_t min, codePoint;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) length = 2, min = 0x80, codePoint = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800, codePoint = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000, codePoint = c & 0x07;
    else return 0;
    if (size_t(end - p) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

} // namespace

void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) text_.push_back(',');
        first_.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    text_.push_back('{');
    first_.push_back(true);
}

void JsonWriter::endObject()
{
    text_.push_back('}');
    first_.pop_back();
}

void JsonWriter::beginArray()
{
    beforeValue();
    text_.push_back('[');
    first_.push_back(true);
}

void JsonWriter::endArray()
{
    text_.push_back(']');
    first_.pop_back();
}

void JsonWriter::key(std::string_view name)
{
    string(name);
    text_.push_back(':');
    afterKey_ = true;
}

void JsonWriter::string(std::string_view value)
{
    beforeValue();
    static constexpr char hex[] = "0123456789abcdef";
    text_.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = p + value.size();
    while (p < end) {
        // Copy the longest run that needs no escape in one go.
        const auto* run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        text_.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(p, end);
            if (length == 0) throw EncodingError("text that is not UTF-8");
            text_.append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\b': text_ += "\\b"; break;
        case '\f': text_ += "\\f"; break;
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        default:
            text_ += "\\u00";
            text_.push_back(hex[c >> 4]);
            text_.push_back(hex[c & 0x0F]);
        }
        ++p;
    }
    text_.push_back('"');
}

void JsonWriter::number(double value, std::string_view what) { shortest(value, what); }

void JsonWriter::number(float value, std::string_view what) { shortest(value, what); }

template <class T> void JsonWriter::shortest(T value, std::string_view what)
{
    if (!std::isfinite(value)) throw EncodingError(std::string(what) + " is not a finite number");
    beforeValue();
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, result.ptr);
}

void JsonWriter::integer(int64_t value)
{
    beforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, result.ptr);
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    text_ += value ? "true" : "false";
}

void JsonWriter::raw(std::string_view json)
{
    beforeValue();
    text_.append(json);
}

} // namespace velorama
