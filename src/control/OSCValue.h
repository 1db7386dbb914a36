#pragma once

// One parsed OSC argument: an "i" (signed 32-bit), "f" (single float, any bit
// pattern), "s" (UTF-8 text) or "T"/"F" (bool) tag. Two values are equal when
// their case and payload are equal; a float compares as a float, so NaN never
// equals itself.

#include <cstdint>
#include <string>
#include <variant>

namespace velorama {

struct OSCValue {
    std::variant<int32_t, float, std::string, bool> value;

    static OSCValue int32(int32_t v) { return {v}; }
    static OSCValue float32(float v) { return {v}; }
    static OSCValue string(std::string v) { return {std::move(v)}; }
    static OSCValue boolean(bool v) { return {v}; }

    bool operator==(const OSCValue&) const = default;
};

} // namespace velorama
