#pragma once

// The error of the Custom Visual model: raised by the library's gate, the
// library itself and the media inspection. Its description is the message the
// user sees, looked up in the string table with the English text as key.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velorama {

class CompositionError : public std::runtime_error {
public:
    enum class Case {
        unsupportedVersion,     // detail: the required reader version
        invalidLayer,           // detail: the layer's name or a fixed text
        invalidMediaPath,       // detail: the path as stored
        resourceLimitExceeded,  // detail: what was too large
        packageMissing,         // detail: what is missing
        unsupportedFormat,
        invalidCanvas,
        archiveFailure,
    };

    static CompositionError unsupportedVersion(int64_t version);
    static CompositionError invalidLayer(std::string name);
    static CompositionError invalidMediaPath(std::string path);
    static CompositionError resourceLimitExceeded(std::string detail);
    static CompositionError packageMissing(std::string detail);
    static CompositionError unsupportedFormat();
    static CompositionError invalidCanvas();
    static CompositionError archiveFailure();

    // The fixed details the gate and the library put in the string cases.
    static constexpr const char* tooManyLayers = "too many layers";
    static constexpr const char* oneGeneratedVisual = "A composition can contain only one generated visual";
    static constexpr const char* documentSettings = "Document settings";
    static constexpr const char* modulationMapping = "Modulation mapping";
    static constexpr const char* mediaFileTooLarge = "a media file is too large";
    static constexpr const char* builtInCannotBeDeleted = "built-in visuals cannot be deleted";
    static constexpr const char* mediaSizeChanged = "media size changed during import";
    static constexpr const char* mediaIsTooLarge = "media is too large";

    Case kind() const { return kind_; }
    int64_t version() const { return version_; }
    const std::string& detail() const { return detail_; }

    // The localized message.
    std::string errorDescription() const;

    // Same case and equal payload.
    friend bool operator==(const CompositionError& a, const CompositionError& b)
    {
        return a.kind_ == b.kind_ && a.version_ == b.version_ && a.detail_ == b.detail_;
    }

private:
    CompositionError(Case kind, int64_t version, std::string detail);

    Case kind_;
    int64_t version_ = 0;
    std::string detail_;
};

} // namespace velorama
