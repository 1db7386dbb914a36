/*
 * Builds compact JSON by appending to one string, with a stack of flags, one per open container,
 * that decides where commas go. A value first passes through beforeValue, which adds the comma if
 * one is due. A key does the same on behalf of its member and sets afterKey_, so the value that
 * follows adds no comma of its own. A begin call must be paired with its end call. An
 * EncodingError can leave half a string in the text, so the caller must then discard the document.
 */
#include "platform/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace velorama {

namespace {

// Length of the UTF-8 sequence starting at p, or 0 when it is not well formed
// (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    // The first byte is read unchecked, so p must be below end.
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
    // The minimum for the length catches overlong forms: C0 80 decodes to 0, below 0x80, and is
    // refused. E2 82 AC decodes to 0x20AC and passes.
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
    // A top-level value has no container and gets no comma. In [1,2] the flag is true before 1 and
    // false before 2, so one comma comes out.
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
    // The parent's flag is on top again. beginObject already cleared it through beforeValue, so
    // the parent's next entry gets its comma.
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

namespace {

// Bytes that go out as they are: printable ASCII other than the quote and
// the backslash. Everything else is escaped or checked as UTF-8.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

} // namespace

void JsonWriter::string(std::string_view value)
{
    beforeValue();
    static constexpr char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = p + value.size();
    // Most texts (identifiers, names, addresses) need no escape at all: one append.
    const auto* run = p;
    while (run < end && plainBytes[*run]) ++run;
    if (run == end) {
        text_.push_back('"');
        text_.append(value);
        text_.push_back('"');
        return;
    }
    text_.push_back('"');
    while (p < end) {
        // Copy the longest run that needs no escape in one go.
        run = p;
        while (p < end && plainBytes[*p]) ++p;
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

void JsonWriter::uuid(const Uuid& id)
{
    beforeValue();
    char quoted[Uuid::textLength + 2];
    quoted[0] = '"';
    id.writeText(quoted + 1);
    quoted[Uuid::textLength + 1] = '"';
    // The buffer has no terminator, so it is appended by its size.
    text_.append(quoted, sizeof quoted);
}

void JsonWriter::number(double value, std::string_view what) { shortest(value, what); }

void JsonWriter::number(float value, std::string_view what) { shortest(value, what); }

template <class T> void JsonWriter::shortest(T value, std::string_view what)
{
    // Tested before beforeValue, so a refused number leaves no stray comma behind.
    if (!std::isfinite(value)) throw EncodingError(std::string(what) + " is not a finite number");
    beforeValue();
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same T. That is
    // why T stays float for floats: 0.7f widened to double would come out as 0.699999988079071.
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
    // The text is not parsed, so a malformed piece would spoil the whole document.
    text_.append(json);
}

} // namespace velorama
