#pragma once

// Sourced payload files: raw mesh (VAM1, VAM2) and animated-mesh (JEL1)
// payloads, or a VAC1 container holding one of them as an LZFSE stream with the
// SHA-256 of the decoded payload. All integers are little-endian; a magic is the
// name's four characters packed first character highest, so they lie reversed
// on disk ("VAM1" reads 31 4D 41 56).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velorama {

constexpr uint32_t sourcedMagic(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
         | uint32_t(uint8_t(name[3]));
}

struct SourcedPayload {
    static constexpr uint32_t vam1 = sourcedMagic("VAM1");
    static constexpr uint32_t vam2 = sourcedMagic("VAM2");
    static constexpr uint32_t jel1 = sourcedMagic("JEL1");
    static constexpr uint32_t vac1 = sourcedMagic("VAC1");

    static constexpr size_t containerHeaderSize = 48;
    // Methods of a container: LZFSE of the payload, or of its four byte planes.
    static constexpr uint32_t methodPlain = 1;
    static constexpr uint32_t methodBytePlanes = 2;

    // Largest journey payload: 200,000 vertices x 32 frames x 48 bytes + 16.
    static constexpr int64_t journeyMaximumLength = 307'200'016;
    static constexpr int64_t animationMaximumLength = 128'000'000;
};

// Returns the payload of a sourced file: the file itself when raw, the decoded
// and verified bytes of a container. In exact mode (`anyLength` false) the
// payload must be exactly `expectedLength` bytes; in bounded mode any length
// from 16 to `maximumLength` passes. Arguments are checked before the file is
// opened, and a file's size before its contents are read: a raw file over the
// maximum, or a container stream longer than the maximum plus 1 % plus 4 KiB,
// is refused unread, so no file makes the reader take more memory than the
// caller's maximum allows.
//
// Throws SourcedMeshError code 1 ("Invalid sourced geometry: " + file name) for
// every rejection, and std::filesystem::filesystem_error when the file cannot
// be opened or read. Keeps no state; safe on any thread.
std::vector<uint8_t> readSourcedPayload(const std::filesystem::path& file, int64_t expectedLength, bool anyLength,
                                        int64_t maximumLength);

} // namespace velorama
