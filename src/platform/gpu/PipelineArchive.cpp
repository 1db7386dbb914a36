/*
 * Stores linked program binaries on disk, one file per key, so that a later run can look them up
 * instead of compiling. keyFor hashes the driver identity with the source digests, store writes a
 * header and the payload, and load checks that header step by step before returning anything. A
 * file that fails a check counts as a plain miss, so callers need a way to build the program
 * without it.
 */
#include "platform/gpu/PipelineArchive.h"

#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace velorama::gpu {

namespace fs = std::filesystem;

namespace {

// Four characters with no terminating zero, so every use has to give the length 4.
constexpr char magic[4] = {'V', 'R', 'P', 'B'};
// Raise this when the layout changes: load then treats older files as misses.
constexpr uint32_t fileVersion = 1;
// magic, version, binary format, payload length, payload SHA-256
constexpr size_t headerBytes = 4 + 4 + 4 + 8 + 32;

// Writes the lowest byte first whatever the host's byte order, so 0x0102 becomes 02 01 00 00; get
// reads it back the same way.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
uint64_t get(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    // The cast comes before the shift because the eighth byte moves by 56 bits, too far for an
    // int.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

} // namespace

PipelineArchive::PipelineArchive(fs::path directory, std::string driverIdentity)
    : directory_(std::move(directory)), driverIdentity_(std::move(driverIdentity))
{
}

// The newline after each part keeps the boundaries in the hash: "ab", "c" and "a", "bc" give
// different keys. The order of the digests matters as well.
std::string PipelineArchive::keyFor(const std::vector<std::string>& sourceDigests) const
{
    Sha256 hasher;
    hasher.update(driverIdentity_).update("\n", 1);
    for (const auto& digest : sourceDigests) hasher.update(digest).update("\n", 1);
    return Sha256::hex(hasher.finish());
}

fs::path PipelineArchive::fileFor(const std::string& key) const { return directory_ / (key + ".glprogram"); }

std::optional<PipelineArchive::Binary> PipelineArchive::load(const std::string& key) const
{
    // Opening at the end makes tellg return the file size.
    std::ifstream in(fileFor(key), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff fileBytes = in.tellg();
    in.seekg(0);
    if (fileBytes < std::streamoff(headerBytes) || !in) return std::nullopt;
    unsigned char header[headerBytes];
    if (!in.read(reinterpret_cast<char*>(header), headerBytes)) return std::nullopt;
    if (std::memcmp(header, magic, 4) != 0 || get(header + 4, 4) != fileVersion) return std::nullopt;
    // Field offsets: version 4, format 8, length 12, digest 20, payload 52.
    const uint64_t length = get(header + 12, 8);
    // The header's length is only believed when the file really is that long: a
    // damaged header must not make us allocate 64 MiB for a few bytes.
    if (length == 0 || length > maximumBinaryBytes || uint64_t(fileBytes) != headerBytes + length) return std::nullopt;
    Binary binary;
    binary.format = uint32_t(get(header + 8, 4));
    binary.bytes.resize(size_t(length));
    if (!in.read(reinterpret_cast<char*>(binary.bytes.data()), std::streamsize(length))) return std::nullopt;
    // Catches a file that has grown since its size was taken.
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    const auto digest = Sha256::digest(binary.bytes.data(), binary.bytes.size());
    if (std::memcmp(digest.data(), header + 20, 32) != 0) return std::nullopt;
    // Counted only after the digest matches, so rejected files are not hits.
    hits_.fetch_add(1);
    return binary;
}

bool PipelineArchive::store(const std::string& key, const Binary& binary) const
{
    // The same size limits as in load, which would refuse such a file anyway.
    if (binary.bytes.empty() || binary.bytes.size() > maximumBinaryBytes) return false;
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec) return false;
    std::string contents(magic, 4);
    put32(contents, fileVersion);
    put32(contents, binary.format);
    put64(contents, binary.bytes.size());
    const auto digest = Sha256::digest(binary.bytes.data(), binary.bytes.size());
    contents.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    contents.append(reinterpret_cast<const char*>(binary.bytes.data()), binary.bytes.size());
    std::string error;
    if (!writeFileAtomically(fileFor(key), contents, error)) return false;
    stores_.fetch_add(1);
    return true;
}

void PipelineArchive::remove(const std::string& key) const
{
    // Taking the error code keeps fs::remove from throwing; a file that is already gone is no
    // error.
    std::error_code ec;
    fs::remove(fileFor(key), ec);
}

} // namespace velorama::gpu
