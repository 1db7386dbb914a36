/*
 * The constructor walks the chunks of a WAV file and stops with the stream at the first byte of
 * the sample data; read() carries on from there and turns the raw little-endian bytes into floats.
 * Both depend on the stream's position, so nothing may seek in between. read() makes no format
 * checks of its own: it relies on the walk having let through just the three sample layouts it
 * decodes and a block size equal to the bytes it consumes per frame. The count of frames left only
 * falls, so a reader passes through its file once.
 */
#include "WavFile.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace velorama {

namespace {

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

WavFile::WavFile(const std::filesystem::path& path)
{
    // With an error code, a file that is missing gives a WavFileError like the other failures
    // here, not a filesystem exception.
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error) throw WavFileError("cannot read " + path.string() + ": " + error.message());
    in_.open(path, std::ios::binary);
    if (!in_) throw WavFileError("cannot open " + path.string());

    std::array<unsigned char, 12> riff{};
    // Bytes 4 to 7, the size the file states for itself, are left unchecked; the chunks are
    // measured against the real file size instead.
    if (!in_.read(reinterpret_cast<char*>(riff.data()), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        throw WavFileError(path.string() + " is not a RIFF/WAVE file");

    bool haveFormat = false;
    uint16_t formatTag = 0;
    // Follows the stream's offset by hand, so every seek or read in the loop needs its matching
    // addition.
    uint64_t position = 12;
    for (;;) {
        std::array<unsigned char, 8> header{};
        if (!in_.read(reinterpret_cast<char*>(header.data()), header.size()))
            throw WavFileError(path.string() + " has no data chunk");
        position += 8;
        const uint32_t size = le32(header.data() + 4);
        // The comparison keeps the unsigned subtraction from wrapping round to a huge number.
        const uint64_t available = fileSize > position ? fileSize - position : 0;

        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            // 16 bytes hold the fields read below, and 1024 is the capacity of the buffer they are
            // read into.
            if (size < 16 || size > 1024 || size > available)
                throw WavFileError(path.string() + " has a malformed format chunk");
            std::array<unsigned char, 1024> fmt{};
            if (!in_.read(reinterpret_cast<char*>(fmt.data()), size))
                throw WavFileError(path.string() + " breaks off in its format chunk");
            formatTag = le16(fmt.data());
            channels_ = le16(fmt.data() + 2);
            const uint32_t rate = le32(fmt.data() + 4);
            blockAlign_ = le16(fmt.data() + 12);
            bits_ = le16(fmt.data() + 14);
            if (formatTag == kFormatExtensible) {
                // The sub-format GUID starts at byte 24 and is 16 bytes long, hence 40.
                if (size < 40) throw WavFileError(path.string() + " has a malformed extensible format chunk");
                formatTag = le16(fmt.data() + 24);  // first two bytes of the sub-format GUID
            }
            if (channels_ == 0 || channels_ > kMaxChannels)
                throw WavFileError(path.string() + ": unsupported channel count " + std::to_string(channels_));
            if (rate < 1000 || rate > 768000)
                throw WavFileError(path.string() + ": unsupported sample rate " + std::to_string(rate));
            sampleRate_ = rate;
            isFloat_ = formatTag == kFormatFloat;
            const bool supported = (formatTag == kFormatPCM && (bits_ == 16 || bits_ == 24)) ||
                                   (formatTag == kFormatFloat && bits_ == 32);
            if (!supported)
                throw WavFileError(path.string() + ": only 16- or 24-bit PCM and 32-bit float samples are supported");
            // Stereo 24-bit must give 2 * 3 = 6. Samples padded to 4 bytes would give 8 and are
            // refused, because read() steps 3 bytes per sample. With the channel count above zero,
            // this also keeps the division for the data chunk from dividing by zero.
            if (blockAlign_ != channels_ * (bits_ / 8))
                throw WavFileError(path.string() + " has an inconsistent block size");
            haveFormat = true;
            position += size;
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!haveFormat) throw WavFileError(path.string() + " has its data before its format chunk");
            // If the chunk claims 0xFFFFFFFF bytes and 1002 are left, 1002 count; at 4 bytes per
            // frame that makes 250 frames, and the 2 bytes over are dropped.
            const uint64_t bytes = std::min<uint64_t>(size, available);
            frameCount_ = framesLeft_ = static_cast<int64_t>(bytes / blockAlign_);
            return;
        } else {
            if (size > available) throw WavFileError(path.string() + " has a chunk larger than the file");
            in_.seekg(size, std::ios::cur);
            position += size;
        }
        if (size % 2 == 1) {  // chunks are padded to an even length
            in_.seekg(1, std::ios::cur);
            position += 1;
        }
    }
}

int64_t WavFile::read(std::vector<float>& interleaved, int64_t maxFrames)
{
    // A negative maxFrames counts as 0. When 0 is returned, `interleaved` keeps its old contents,
    // so callers must go by the return value and not by the vector's size.
    const int64_t frames = std::min(std::max<int64_t>(maxFrames, 0), framesLeft_);
    if (frames == 0) return 0;
    raw_.resize(static_cast<size_t>(frames) * blockAlign_);
    if (!in_.read(reinterpret_cast<char*>(raw_.data()), static_cast<std::streamsize>(raw_.size())))
        throw WavFileError("the WAV file breaks off in its data");
    framesLeft_ -= frames;

    const size_t samples = static_cast<size_t>(frames) * channels_;
    interleaved.resize(samples);
    const unsigned char* p = raw_.data();
    for (size_t i = 0; i < samples; ++i) {
        float value = 0.0f;
        if (isFloat_) {
            // The bits are copied, not converted, and NaN or infinity becomes silence so that it
            // can't spread through later sums.
            const uint32_t bits = le32(p);
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) value = 0.0f;
            p += 4;
        } else if (bits_ == 16) {
            // The cast to a signed type restores negative values: bytes 00 80 give 0x8000, thus
            // -32768 and -1.0, while the largest value, 32767, stays just below 1.
            value = static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
            p += 2;
        } else {
            // The three bytes go into the top of the word so that shifting back down by 8 copies
            // the sign: 00 00 80 becomes 0x80000000, then -8388608, then -1.0.
            const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                                   (static_cast<uint32_t>(p[1]) << 16) |
                                                   (static_cast<uint32_t>(p[2]) << 24)) >> 8;
            value = static_cast<float>(v) / 8388608.0f;
            p += 3;
        }
        interleaved[i] = value;
    }
    return frames;
}

} // namespace velorama
