#pragma once

// One imported image, animated image or movie of a Craft document: where the
// stored file lies in the media folder, what it holds and how it is shown.
// Media nodes and clips refer to it by `id`.

#include "craft/model/CraftCoding.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// Coded as its integer raw value 0...3, not by name.
enum class CraftMediaOrientation { identity = 0, clockwise90 = 1, upsideDown = 2, counterClockwise90 = 3 };

namespace craftMediaOrientation {
inline constexpr std::array<CraftMediaOrientation, 4> allCases = {
    CraftMediaOrientation::identity, CraftMediaOrientation::clockwise90, CraftMediaOrientation::upsideDown,
    CraftMediaOrientation::counterClockwise90};
// Nothing for any value outside 0...3.
std::optional<CraftMediaOrientation> fromRaw(int64_t raw);
} // namespace craftMediaOrientation

// How a clip's picture is fitted into the canvas; absent counts as fit.
enum class CraftMediaPresentation { fit, fill, original, stretch };

template <> struct EnumTraits<CraftMediaPresentation> {
    static constexpr std::string_view typeName = "presentation";
    static constexpr json::EnumCase<CraftMediaPresentation> cases[] = {
        {CraftMediaPresentation::fit, "fit"},
        {CraftMediaPresentation::fill, "fill"},
        {CraftMediaPresentation::original, "original"},
        {CraftMediaPresentation::stretch, "stretch"},
    };
};

struct CraftMediaAsset {
    Uuid id;
    std::string relativePath;
    std::string originalFilename;
    std::string typeIdentifier;
    int64_t byteCount = 0;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    int64_t frameCount = 0;
    CraftTime duration;
    bool hasAlpha = false;
    std::string sha256;
    std::optional<CraftMediaOrientation> orientation;
    std::optional<bool> isMirrored;
    std::optional<bool> hasAudio;
    std::optional<double> nominalFrameRate;
};

bool operator==(const CraftMediaAsset& a, const CraftMediaAsset& b);

void writeJson(JsonWriter& writer, const CraftMediaAsset& asset);
void from_json(const Json& json, CraftMediaAsset& asset);

} // namespace velorama
