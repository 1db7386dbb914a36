#pragma once

// A node moved along a polyline of canvas points over a duration, each
// segment taking an equal share of it; the path is open, so repeating jumps
// from the last point back to the first.

#include "craft/model/CraftAnimationLoop.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftNormalizedGeometry.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <optional>
#include <vector>

namespace velorama {

struct CraftMotionPath {
    Uuid id;
    Uuid nodeID;
    std::vector<CraftNormalizedPoint> points;
    CraftTime duration{240000, CraftTime::standardTimescale};
    CraftAnimationLoop loop = CraftAnimationLoop::repeatLoop;
    bool orientToPath = false;

    // Where the node is at `time`; nothing for fewer than two points.
    std::optional<CraftNormalizedPoint> position(const CraftTime& time) const;
    // The direction of travel at `time` as a fraction of a turn (0.5 when the
    // node stands still): from the position then to the one 1/120 s later,
    // atan2(dy, dx) / 2π + 0.5. Nothing for fewer than two points.
    std::optional<double> orientation(const CraftTime& time) const;
};

bool operator==(const CraftMotionPath& a, const CraftMotionPath& b);

void writeJson(JsonWriter& writer, const CraftMotionPath& path);
void from_json(const Json& json, CraftMotionPath& path);

} // namespace velorama
