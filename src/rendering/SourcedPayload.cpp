/*
 * Reads a payload file into memory and hands back its plain bytes. The first bytes decide the
 * path: a raw file is read straight through, while a container is decoded, its byte planes joined
 * if its method asks for it, and its digest compared last. Lengths are checked against the
 * caller's limits before the buffers they size are allocated. Content that breaks a rule raises
 * SourcedMeshError, and a failing system call raises filesystem_error.
 */
#include "rendering/SourcedPayload.h"

#include "platform/LzfseDecoder.h"
#include "platform/LittleEndian.h"
#include "platform/Sha256.h"
#include "rendering/SourcedMeshError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velorama {

namespace {

using littleEndian::load32;
using littleEndian::load64;


// Takes the error number by value, so building the exception cannot disturb the errno it reports.
[[noreturn]] void fileError(const char* what, const std::filesystem::path& file, int error)
{
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

// Owns the descriptor for one reading. Copies are forbidden because two owners would close the
// same descriptor twice. When opening fails the constructor throws, so the destructor never runs
// on a negative descriptor.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& file) : file_(file)
    {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fileError("cannot open sourced payload", file, errno);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    uint64_t size() const
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fileError("cannot inspect sourced payload", file_, errno);
        // A size of zero or below becomes 0, which the caller then refuses as shorter than 16
        // bytes.
        return st.st_size > 0 ? uint64_t(st.st_size) : 0;
    }

    // Reads exactly `count` bytes; false when the file ended first (it shrank
    // after its size was taken).
    bool read(uint8_t* into, size_t count)
    {
        // One read call may deliver less than asked, so the loop advances until `count` is used
        // up; a call interrupted by a signal is simply repeated.
        while (count > 0) {
            const ssize_t n = ::read(fd_, into, count);
            if (n < 0) {
                if (errno == EINTR) continue;
                fileError("cannot read sourced payload", file_, errno);
            }
            if (n == 0) return false;
            into += n;
            count -= size_t(n);
        }
        return true;
    }

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

// Plane k of the decoded bytes holds byte k of every four-byte word.
void joinBytePlanes(const uint8_t* planes, uint8_t* payload, size_t length)
{
    // With 8 bytes n is 2: word 0 is made from decoded bytes 0, 2, 4 and 6, and word 1 from bytes
    // 1, 3, 5 and 7. The length must be a multiple of 4.
    const size_t n = length / 4;
    const uint8_t* p0 = planes;
    const uint8_t* p1 = planes + n;
    const uint8_t* p2 = planes + 2 * n;
    const uint8_t* p3 = planes + 3 * n;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t word = uint32_t(p0[i]) | uint32_t(p1[i]) << 8 | uint32_t(p2[i]) << 16 | uint32_t(p3[i]) << 24;
        std::memcpy(payload + 4 * i, &word, 4);
    }
}

} // namespace

std::vector<uint8_t> readSourcedPayload(const std::filesystem::path& file, int64_t expectedLength, bool anyLength,
                                        int64_t maximumLength)
{
    const auto reject = [&] { return SourcedMeshError::invalidPayload(file.filename().string()); };
    if (maximumLength < 16) throw reject();
    // The expected length is checked only in exact mode, the only mode that uses it. A negative
    // value is stopped here, before the casts to unsigned below could turn it into a huge one.
    if (!anyLength && (expectedLength < 16 || expectedLength > maximumLength)) throw reject();
    const uint64_t maximum = uint64_t(maximumLength);

    OpenFile input(file);
    const uint64_t fileLength = input.size();
    if (fileLength < 16) throw reject();
    uint8_t header[SourcedPayload::containerHeaderSize] = {};
    // A raw file may be shorter than the 48-byte container header: one of 20 bytes reads 20 here
    // and leaves the rest of `header` zero.
    const size_t headerBytes = size_t(std::min<uint64_t>(fileLength, sizeof header));
    if (!input.read(header, headerBytes)) throw reject();
    const uint32_t magic = load32(header);

    if (magic == SourcedPayload::vam1 || magic == SourcedPayload::vam2 || magic == SourcedPayload::jel1) {
        if (fileLength > maximum || (!anyLength && fileLength != uint64_t(expectedLength))) throw reject();
        std::vector<uint8_t> payload(static_cast<size_t>(fileLength));
        // The file position is already past the header bytes, so they are copied to the front and
        // only the remainder is read. For a raw file of 48 bytes or fewer that remainder is empty.
        std::memcpy(payload.data(), header, headerBytes);
        if (!input.read(payload.data() + headerBytes, payload.size() - headerBytes)) throw reject();
        return payload;
    }
    if (magic != SourcedPayload::vac1) throw reject();

    // Demands at least one stream byte, which also keeps the subtraction for `streamLength` from
    // wrapping.
    if (fileLength < SourcedPayload::containerHeaderSize + 1) throw reject();
    const uint32_t method = load32(header + 4);
    if (method != SourcedPayload::methodPlain && method != SourcedPayload::methodBytePlanes) throw reject();
    const uint64_t payloadLength = load64(header + 8);
    if (payloadLength < 16 || payloadLength > maximum || (!anyLength && payloadLength != uint64_t(expectedLength)))
        throw reject();
    // Four planes of equal length need a multiple of 4; joinBytePlanes would leave out a
    // remainder.
    if (method == SourcedPayload::methodBytePlanes && payloadLength % 4 != 0) throw reject();
    // A stream of raw blocks of a payload at the maximum needs a few bytes per
    // mebibyte; anything much longer than that is not worth reading.
    const uint64_t streamLength = fileLength - SourcedPayload::containerHeaderSize;
    // With a maximum of 1,000,000 the stream may take up to 1,014,096 bytes.
    if (streamLength > maximum + maximum / 100 + 4096) throw reject();

    std::vector<uint8_t> stream(static_cast<size_t>(streamLength));
    if (!input.read(stream.data(), stream.size())) throw reject();
    std::vector<uint8_t> payload(static_cast<size_t>(payloadLength));
    const size_t decoded = LzfseDecoder::decodeBuffer(stream.data(), stream.size(), payload.data(), payload.size());
    stream = {};
    if (decoded != payload.size()) throw reject();

    if (method == SourcedPayload::methodBytePlanes) {
        std::vector<uint8_t> joined(payload.size());
        joinBytePlanes(payload.data(), joined.data(), joined.size());
        payload = std::move(joined);
    }
    // The digest at header bytes 16 to 47 belongs to the final payload, so it can be compared only
    // after the planes are joined.
    if (std::memcmp(Sha256::digest(payload.data(), payload.size()).data(), header + 16, 32) != 0) throw reject();
    return payload;
}

} // namespace velorama
