#pragma once

// The one error of the Craft model, compiler, store, media library,
// repositories and coordinator. Each case carries what its message needs: the
// format version a file asks for, or a short reason in plain words.

#include <cstdint>
#include <exception>
#include <string>

namespace velorama {

class CraftError : public std::exception {
public:
    enum class Kind {
        unsupportedVersion,
        invalidGraph,
        resourceLimit,
        missingMedia,
        invalidMediaPath,
        legacyPackage,
        archiveFailure,
        rendererUnavailable,
    };

    static CraftError unsupportedVersion(int64_t version);
    static CraftError invalidGraph(std::string reason);
    static CraftError resourceLimit(std::string limit);
    static CraftError missingMedia(std::string what);
    static CraftError invalidMediaPath(std::string path);
    static CraftError legacyPackage();
    static CraftError archiveFailure();
    static CraftError rendererUnavailable();

    Kind kind() const { return kind_; }
    // The payload of unsupportedVersion; 0 for the other cases.
    int64_t version() const { return version_; }
    // The payload of the text cases; empty for the others.
    const std::string& text() const { return text_; }

    // The message the user sees, in their language; the payload goes in by
    // hand, never through printf.
    std::string errorDescription() const;
    const char* what() const noexcept override { return message_.c_str(); }

    // Same case and equal payload (texts by their characters).
    friend bool operator==(const CraftError& a, const CraftError& b);

private:
    CraftError(Kind kind, int64_t version, std::string text);

    Kind kind_;
    int64_t version_ = 0;
    std::string text_;
    std::string message_;
};

} // namespace velorama
