#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorama::gpu {

// The precompiled pipeline archive: linked GL program binaries on disk, one file
// per program, named by the SHA-256 of the driver's identity and the digests of
// the program's sources. A binary from another driver or another source is never
// looked up; a file that is truncated or altered fails its checksum and counts
// as absent. Usable from any thread; writes are atomic (temporary file + rename).
class PipelineArchive {
public:
    struct Binary {
        uint32_t format = 0;
        std::vector<uint8_t> bytes;
    };

    PipelineArchive(std::filesystem::path directory, std::string driverIdentity);

    const std::filesystem::path& directory() const { return directory_; }
    const std::string& driverIdentity() const { return driverIdentity_; }

    // The archive key of a program made from these source digests, in stage order.
    std::string keyFor(const std::vector<std::string>& sourceDigests) const;

    std::optional<Binary> load(const std::string& key) const;
    bool store(const std::string& key, const Binary& binary) const;
    void remove(const std::string& key) const;

    // Counts for diagnostics and tests.
    uint64_t hits() const { return hits_.load(); }
    uint64_t stores() const { return stores_.load(); }

    static constexpr size_t maximumBinaryBytes = 64u << 20;

private:
    std::filesystem::path fileFor(const std::string& key) const;

    std::filesystem::path directory_;
    std::string driverIdentity_;
    mutable std::atomic<uint64_t> hits_{0};
    mutable std::atomic<uint64_t> stores_{0};
};

} // namespace velorama::gpu
