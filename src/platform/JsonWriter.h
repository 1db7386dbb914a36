#pragma once

// Writes compact JSON text straight into a string, for documents that are
// rewritten whole on the main thread and must stay cheap when large. Members
// come out in the order they are written. Strings must be UTF-8 and numbers
// finite: anything else throws EncodingError, so a document is written whole
// or not at all. Numbers use the shortest form that reads back the same value
// ("0.7", "250", never "250.0").

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class JsonWriter {
public:
    // Reserving about the expected size spares a large document its regrowth.
    explicit JsonWriter(size_t reserveBytes = 0) { text_.reserve(reserveBytes); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text);
    // The identifier's text form, without a temporary string.
    void uuid(const Uuid& id);
    void number(double value, std::string_view what = "value");
    // The float's own shortest form: 0.7f writes "0.7".
    void number(float value, std::string_view what = "value");
    void integer(int64_t value);
    void boolean(bool value);
    // Text that is already one complete JSON value.
    void raw(std::string_view json);

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    void beforeValue();
    template <class T> void shortest(T value, std::string_view what);

    std::string text_;
    std::vector<uint8_t> first_; // per open container: nothing written in it yet (bytes, not bits: read per value)
    bool afterKey_ = false;
};

} // namespace velorama
