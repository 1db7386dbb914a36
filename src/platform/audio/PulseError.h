#pragma once

#include <stdexcept>
#include <string>

namespace velorama {

// An error reported by the sound server or by our talk with it. `code` is one of
// PulseAudio's error numbers (PA_ERR_*), so callers can tell a refused permission,
// a missing device or a dead server apart and word the failure for the user.
class PulseError : public std::runtime_error {
public:
    PulseError(int code, const std::string& what);
    explicit PulseError(int code);

    int code() const { return code_; }

private:
    int code_;
};

// The server library's own text for an error number ("Connection refused").
std::string pulseErrorText(int code);

} // namespace velorama
