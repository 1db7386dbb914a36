#pragma once

// Points, rectangles and corner pins in normalised coordinates, where 0 and 1
// are the edges of the unit square. Points also serve as keyframe tangents
// and motion-path points.

#include "craft/model/CraftCoding.h"

namespace velorama {

struct CraftNormalizedPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CraftNormalizedPoint&, const CraftNormalizedPoint&) = default;
};

struct CraftNormalizedRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    friend bool operator==(const CraftNormalizedRect&, const CraftNormalizedRect&) = default;
};

// The identity pin puts each corner of the picture on the same corner of the canvas.
struct CraftCornerPin {
    CraftNormalizedPoint topLeft{0, 0};
    CraftNormalizedPoint topRight{1, 0};
    CraftNormalizedPoint bottomLeft{0, 1};
    CraftNormalizedPoint bottomRight{1, 1};
    friend bool operator==(const CraftCornerPin&, const CraftCornerPin&) = default;
};

void writeJson(JsonWriter& writer, const CraftNormalizedPoint& point);
void writeJson(JsonWriter& writer, const CraftNormalizedRect& rect);
void writeJson(JsonWriter& writer, const CraftCornerPin& pin);
void from_json(const Json& json, CraftNormalizedPoint& point);
void from_json(const Json& json, CraftNormalizedRect& rect);
void from_json(const Json& json, CraftCornerPin& pin);

} // namespace velorama
