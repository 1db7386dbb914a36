#pragma once

#include <stdexcept>
#include <string>

namespace velorama {

// Why a source could not start. The two text cases carry their message as is;
// the others have fixed, localized descriptions.
class AudioSourceFailure {
public:
    enum class Case {
        unavailable,
        startFailed,
        permissionDenied,
        invalidFormat,
    };

    static AudioSourceFailure unavailable(std::string text) { return {Case::unavailable, std::move(text)}; }
    static AudioSourceFailure startFailed(std::string text) { return {Case::startFailed, std::move(text)}; }
    static AudioSourceFailure permissionDenied() { return {Case::permissionDenied, {}}; }
    static AudioSourceFailure invalidFormat() { return {Case::invalidFormat, {}}; }

    Case kind() const { return case_; }
    // The carried text of unavailable and startFailed; empty for the others.
    const std::string& text() const { return text_; }
    // What the interface shows.
    std::string errorDescription() const;

    bool operator==(const AudioSourceFailure&) const = default;

private:
    AudioSourceFailure(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

// The exception a source's start fails with.
class AudioSourceError : public std::runtime_error {
public:
    explicit AudioSourceError(AudioSourceFailure failure)
        : std::runtime_error(failure.errorDescription()), failure_(std::move(failure)) {}
    const AudioSourceFailure& failure() const { return failure_; }

private:
    AudioSourceFailure failure_;
};

} // namespace velorama
