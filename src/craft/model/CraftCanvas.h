/*
 * Holds a canvas's size, frame rate and colour settings, with defaults for a new one, and declares
 * its comparison and JSON functions.
 */
#pragma once

// The picture a Craft visual is authored for.

#include "craft/model/CraftCoding.h"

#include <cstdint>
#include <string>

namespace velorama {

struct CraftCanvas {
    static constexpr std::string_view linearDisplayP3 = "linear-display-p3";

    int64_t width = 1920;
    int64_t height = 1080;
    int64_t frameRate = 60;
    // Free text, so names other than the default can be stored.
    std::string workingColorSpace = std::string(linearDisplayP3);
    bool extendedRange = true;
};

bool operator==(const CraftCanvas& a, const CraftCanvas& b);

void writeJson(JsonWriter& writer, const CraftCanvas& canvas);
void from_json(const Json& json, CraftCanvas& canvas);

} // namespace velorama
