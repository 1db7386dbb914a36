/*
 * Checks the method, compresses the payload either as it stands or split into planes, and puts the
 * header in front. Both argument checks run before any work, so the split only meets whole words
 * when it is called from here.
 */
#include "velorama-pack/SourcedContainerWriter.h"

#include "platform/LittleEndian.h"
#include "platform/Sha256.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/LzfseRawWriter.h"

#include <stdexcept>

namespace velorama::pack {

std::vector<uint8_t> splitBytePlanes(std::span<const uint8_t> payload)
{
    // n is the number of words and so the length of a plane. With 8 bytes n is 2, and byte 5 (word
    // 1, byte 1) lands at 1 * 2 + 1 = 3.
    const size_t n = payload.size() / 4;
    std::vector<uint8_t> planes(payload.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k) planes[k * n + i] = payload[4 * i + k];
    return planes;
}

std::vector<uint8_t> writeSourcedContainer(std::span<const uint8_t> payload, uint32_t method)
{
    if (method != SourcedPayload::methodPlain && method != SourcedPayload::methodBytePlanes)
        throw std::invalid_argument("a container's method is 1 or 2");
    if (method == SourcedPayload::methodBytePlanes && payload.size() % 4 != 0)
        throw std::invalid_argument("byte planes need a payload of whole four-byte words");

    const std::vector<uint8_t> stream = method == SourcedPayload::methodPlain
                                          ? writeRawLzfse(payload)
                                          : writeRawLzfse(splitBytePlanes(payload));
    // Taken over the payload, not the planes, so a reader must rejoin the planes before comparing.
    const Sha256::Digest digest = Sha256::digest(payload.data(), payload.size());
    std::vector<uint8_t> out;
    out.reserve(SourcedPayload::containerHeaderSize + stream.size());
    littleEndian::append(out, SourcedPayload::vac1, 4);
    littleEndian::append(out, method, 4);
    littleEndian::append(out, payload.size(), 8);
    out.insert(out.end(), digest.begin(), digest.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace velorama::pack
