/*
 * Pairs a numeric server error with readable text, so an exception built from a bare code still
 * has a message in what().
 */
#include "platform/audio/PulseError.h"

#include <pulse/error.h>

namespace velorama {

PulseError::PulseError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}

PulseError::PulseError(int code) : PulseError(code, pulseErrorText(code)) {}

std::string pulseErrorText(int code)
{
    const char* text = pa_strerror(code);
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

} // namespace velorama
