#pragma once

// The manifest of a journey model: "<model>.json" beside "<model>.vamesh" in
// "SourcedForest/NewJourneys". Decoding is strict: a required key that is
// missing, null or of the wrong type (a count of 2.5 included) fails with
// DecodingError; an optional key that is null counts as absent; unknown keys are
// ignored. The limits are checked separately, by expectedPayloadLength().

#include "platform/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::journey {

struct Manifest {
    struct Material {
        std::optional<std::string> name;
        std::vector<float> color;                  // required; exactly 4 numbers pass the limits
        std::optional<std::string> texture;        // base name of the colour texture
        std::optional<std::string> normal;         // base name of the normal texture
        std::optional<float> roughness;
        std::optional<float> metallic;
        std::optional<std::string> object;
        std::optional<std::vector<float>> pivot;
        std::optional<std::vector<float>> axis;
        std::optional<float> angularRate;
        bool operator==(const Material&) const = default;
    };

    // Indices (with an index stream) or vertex records (without), whole triangles.
    struct Range {
        int64_t start = 0;
        int64_t count = 0;
        int64_t material = 0;   // position in `materials`
        bool operator==(const Range&) const = default;
    };

    static constexpr int64_t maxVertices = 200'000;
    static constexpr int64_t maxFrames = 32;

    int64_t vertices = 0;                       // V: records per frame, or indices of a VAM2 payload
    int64_t frames = 0;                         // F
    std::optional<int64_t> uniqueVertices;      // U: only for a VAM2 payload
    std::vector<Material> materials;
    std::vector<Range> ranges;

    bool operator==(const Manifest&) const = default;

    static Manifest decode(const Json& json);
    // Parses text and decodes it; malformed JSON is a DecodingError too.
    static Manifest decodeText(std::string_view text);
    Json encode() const;

    // Checks the limits and returns the exact payload length: 16 + 48·V·F, or
    // 16 + 48·U + 4·V with unique vertices. Throws SourcedMeshError code 2 for
    // counts, a colour or a range out of limits, code 5 for unusable unique vertices.
    int64_t expectedPayloadLength() const;
};

} // namespace velorama::journey
