#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velorama {

// Why an audio file could not be read.
class AudioFileError : public std::runtime_error {
public:
    enum class Kind {
        noSuchFile,    // nothing at that path
        corruptFile,   // not a file we can decode, or no usable audio in it
        readFailed,    // decoding broke off part-way
    };
    AudioFileError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Decodes the first audio stream of a file (AAC in MP4/M4A, MP3, WAV, FLAC … as
// FFmpeg reads them) into interleaved 32-bit float frames at the file's own
// sample rate and channel count. One reader belongs to one thread at a time.
class AudioFileReader {
public:
    // Limits checked from the stream's header, before any buffer is sized by it.
    static constexpr int kMaxChannels = 256;
    static constexpr double kMaxSampleRate = 768000.0;

    // Throws AudioFileError.
    explicit AudioFileReader(const std::filesystem::path& file);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    double sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    // The length the container gives, in frames; 0 when it gives none.
    int64_t lengthFrames() const { return lengthFrames_; }

    // Moves the read position to `frame` (sample-exact). Throws AudioFileError.
    void seek(int64_t frame);
    // Reads up to `maxFrames` frames into `interleaved` (room for maxFrames ×
    // channelCount floats); fewer only at the end of the file, 0 after it.
    // Throws AudioFileError (readFailed).
    int64_t read(float* interleaved, int64_t maxFrames);

private:
    bool decodeMore();

    struct Codec;
    std::unique_ptr<Codec> codec_;
    double sampleRate_ = 0;
    int channelCount_ = 0;
    int64_t lengthFrames_ = 0;
    std::vector<float> pending_;   // decoded frames not handed out yet
    size_t pendingOffset_ = 0;     // in floats
    int64_t skipTo_ = -1;          // after a seek: frames before this are dropped
    bool draining_ = false;
    bool finished_ = false;
};

// Sends FFmpeg's errors to our log and drops its warnings, for every user of
// libavcodec in the program (files, the radio's AAC). Idempotent.
void routeFFmpegLogging();

} // namespace velorama
