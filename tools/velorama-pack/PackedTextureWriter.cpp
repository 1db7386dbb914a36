/*
 * Stores textures in a library folder under names taken from their content and describes them in a
 * JSON index. Writing a texture first builds its record, whose digest supplies the file name, then
 * saves the bytes bare or in an envelope and returns the record. The caller gathers such records
 * into an index, which is turned into text separately.
 */
#include "velorama-pack/PackedTextureWriter.h"

#include "platform/LittleEndian.h"
#include "platform/Sha256.h"
#include "velorama-pack/LzfseRawWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace velorama::pack {

std::vector<uint8_t> writeTextureEnvelope(std::span<const uint8_t> ktx)
{
    std::vector<uint8_t> out = {'V', 'A', 'T', '1'};
    littleEndian::append32(out, 1);
    littleEndian::append(out, ktx.size(), 8);
    // The digest covers the KTX bytes before they are framed, so a reader can only check it after
    // unpacking the stream. It ends the fixed header of 4 + 4 + 8 + 32 = 48 bytes.
    const auto digest = Sha256::digest(ktx.data(), ktx.size());
    out.insert(out.end(), digest.begin(), digest.end());
    const auto stream = writeRawLzfse(ktx);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

PackedTextureRecord packedTextureRecord(std::span<const uint8_t> ktx, uint32_t width, uint32_t height,
                                        uint32_t blockEdge, bool srgb)
{
    static constexpr uint32_t linearFormats[] = {204, 208, 212};
    static constexpr uint32_t srgbFormats[] = {186, 190, 194};
    // Rows stand for block edges 4, 6 and everything else, so an unexpected edge silently takes
    // the last row. Edge 6 with srgb gives 190.
    const size_t row = blockEdge == 4 ? 0 : blockEdge == 6 ? 1 : 2;
    PackedTextureRecord record;
    record.sha256 = Sha256::hex(Sha256::digest(ktx.data(), ktx.size()));
    record.file = record.sha256 + ".vatexture";
    record.width = width;
    record.height = height;
    record.levels = 1;
    // Counts a full mip chain down to 1 by halving the longer side, rounding down: 1024 x 512
    // gives 11 levels, 5 x 3 gives 3. The KTX itself is not inspected, so it must hold that many.
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++record.levels;
    record.srgb = srgb;
    record.format = srgb ? srgbFormats[row] : linearFormats[row];
    return record;
}

std::string writeTextureIndexJson(const PackedTextureIndex& index)
{
    // The ordered JSON type keeps insertion order and the maps iterate by sorted key, so equal
    // indexes give identical text.
    nlohmann::ordered_json textures = nlohmann::ordered_json::object();
    for (const auto& [path, variants] : index.textures) {
        nlohmann::ordered_json entries = nlohmann::ordered_json::object();
        for (const auto& [key, r] : variants)
            entries[key] = {{"file", r.file},     {"width", r.width}, {"height", r.height}, {"levels", r.levels},
                            {"srgb", r.srgb},     {"format", r.format}, {"sha256", r.sha256}};
        textures[path] = std::move(entries);
    }
    nlohmann::ordered_json json = {{"version", index.version},
                                   {"sources", index.sources},
                                   {"textures", std::move(textures)},
                                   {"fullyReplaced", index.fullyReplaced}};
    return json.dump(2);
}

PackedTextureRecord writePackedTexture(const std::filesystem::path& library, std::span<const uint8_t> ktx,
                                       uint32_t width, uint32_t height, uint32_t blockEdge, bool srgb, bool bare)
{
    PackedTextureRecord record = packedTextureRecord(ktx, width, height, blockEdge, srgb);
    std::filesystem::create_directories(library);
    // The name depends on the KTX bytes alone, so writing the same texture again replaces its
    // file, whether bare or enveloped.
    std::ofstream file(library / record.file, std::ios::binary | std::ios::trunc);
    if (bare) {
        file.write(reinterpret_cast<const char*>(ktx.data()), std::streamsize(ktx.size()));
    } else {
        const auto envelope = writeTextureEnvelope(ktx);
        file.write(reinterpret_cast<const char*>(envelope.data()), std::streamsize(envelope.size()));
    }
    if (!file) throw std::runtime_error("Cannot write " + (library / record.file).string());
    return record;
}

} // namespace velorama::pack
