#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velorama {

// Why a WAV file could not be read; the message is meant for the user.
class WavFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A streaming reader of RIFF/WAVE files holding 16- or 24-bit integer PCM or
// 32-bit float samples, any channel count (plain or extensible format chunk).
// The header is checked before anything is allocated; the sample data is read
// block by block, so a file's size never decides an allocation. A data chunk
// that claims more bytes than the file holds (as streaming writers leave it)
// is read up to the end of the file.
class WavFile {
public:
    static constexpr uint32_t kMaxChannels = 256;

    // Throws WavFileError.
    explicit WavFile(const std::filesystem::path& path);

    double sampleRate() const { return sampleRate_; }
    uint32_t channelCount() const { return channels_; }
    uint32_t bitsPerSample() const { return bits_; }
    bool isFloat() const { return isFloat_; }
    int64_t frameCount() const { return frameCount_; }

    // Reads up to maxFrames frames as interleaved floats in -1…1 into
    // `interleaved` (resized as needed); returns the frames read, 0 at the end.
    // Throws WavFileError when the file breaks off.
    int64_t read(std::vector<float>& interleaved, int64_t maxFrames);

private:
    std::ifstream in_;
    double sampleRate_ = 0.0;
    uint32_t channels_ = 0;
    uint32_t bits_ = 0;
    bool isFloat_ = false;
    uint32_t blockAlign_ = 0;
    int64_t frameCount_ = 0;
    int64_t framesLeft_ = 0;
    std::vector<unsigned char> raw_;
};

} // namespace velorama
