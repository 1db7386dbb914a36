#pragma once

// A keyframe track: one parameter of one node changed along keyframes, with
// an easing per segment (the easing of the keyframe that ends it).

#include "craft/model/CraftAnimationLoop.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftNormalizedGeometry.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama {

enum class CraftInterpolation { hold, linear, easeIn, easeOut, easeInOut, cubicBezier };

template <> struct EnumTraits<CraftInterpolation> {
    static constexpr std::string_view typeName = "interpolation";
    static constexpr json::EnumCase<CraftInterpolation> cases[] = {
        {CraftInterpolation::hold, "hold"},           {CraftInterpolation::linear, "linear"},
        {CraftInterpolation::easeIn, "easeIn"},       {CraftInterpolation::easeOut, "easeOut"},
        {CraftInterpolation::easeInOut, "easeInOut"}, {CraftInterpolation::cubicBezier, "cubicBezier"},
    };
};

struct CraftKeyframe {
    Uuid id;
    CraftTime time;
    double value = 0;
    CraftInterpolation interpolation = CraftInterpolation::easeInOut;
    // Only the y of each handle shapes a Bézier segment.
    CraftNormalizedPoint incomingTangent{0.33, 0.33};
    CraftNormalizedPoint outgoingTangent{0.67, 0.67};
};

struct CraftAnimationTrack {
    Uuid id;
    Uuid nodeID;
    std::string parameter;
    std::vector<CraftKeyframe> keyframes;
    CraftAnimationLoop loop = CraftAnimationLoop::none;
    bool isEnabled = true;

    // The track's value at `time` on a timeline `timelineDuration` long, or
    // nothing without keyframes. Keyframes are read in time order (equal times
    // in list order); looping tracks repeat over the longer of the last
    // keyframe and the timeline. `isEnabled` is the caller's business.
    std::optional<double> value(const CraftTime& time, const CraftTime& timelineDuration) const;
};

bool operator==(const CraftKeyframe& a, const CraftKeyframe& b);
bool operator==(const CraftAnimationTrack& a, const CraftAnimationTrack& b);

void writeJson(JsonWriter& writer, const CraftKeyframe& keyframe);
void writeJson(JsonWriter& writer, const CraftAnimationTrack& track);
void from_json(const Json& json, CraftKeyframe& keyframe);
void from_json(const Json& json, CraftAnimationTrack& track);

} // namespace velorama
