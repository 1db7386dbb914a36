#pragma once

// The one error type of every world renderer and asset reader. what() is the
// user-facing message in the current language; kind() and payload() say what
// failed, for logs and tests.

#include <stdexcept>
#include <string>

namespace velorama {

class GeneratedVisualBackendError : public std::runtime_error {
public:
    enum class Kind {
        missingShader,        // payload: the library, function or world identifier
        resourceAllocation,   // payload: the GPU resource
        encoderCreation,      // payload: what was to be encoded
    };

    static GeneratedVisualBackendError missingShader(std::string name);
    static GeneratedVisualBackendError resourceAllocation(std::string resource);
    static GeneratedVisualBackendError encoderCreation(std::string work);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    // The message of a kind and payload, in the current language.
    static std::string message(Kind kind, const std::string& payload);

private:
    GeneratedVisualBackendError(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
};

} // namespace velorama
