#pragma once

// The failures the radio meets below its own rules: data in the wrong format,
// an answer it does not know how to read, a peer that sends nothing for too
// long, and any other transfer failure (with libcurl's own message). The first
// three have fixed, localized sentences; a caller shows `what()` as it stands.

#include <stdexcept>
#include <string>

namespace velorama {

class RadioPlatformError : public std::runtime_error {
public:
    enum class Kind { corruptData, unknownRead, timedOut, transfer };

    static RadioPlatformError corruptData();
    static RadioPlatformError unknownRead();
    static RadioPlatformError timedOut();
    static RadioPlatformError transfer(const std::string& message);

    Kind kind() const { return kind_; }

private:
    RadioPlatformError(Kind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind) {}
    Kind kind_;
};

} // namespace velorama
