#pragma once

// A window of one media asset placed on the timeline for one media node: when
// it plays, which stretch of the source it shows and how, and how its picture
// is composited. The timeline's clip order decides which of two overlapping
// clips of one node is shown (the later one).

#include "craft/model/CraftBlendMode.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftMediaAsset.h"
#include "craft/model/CraftNormalizedGeometry.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <optional>

namespace velorama {

struct CraftClip {
    Uuid id;
    Uuid nodeID;
    Uuid mediaAssetID;
    CraftTime timelineStart;
    CraftTime timelineDuration;
    CraftTime sourceIn;
    CraftTime sourceOut;
    double playbackRate = 1;
    std::optional<bool> isReversed;
    std::optional<bool> isPaused;
    bool loops = false;
    std::optional<Uuid> trackID;
    double opacity = 1;
    CraftBlendMode blendMode = CraftBlendMode::normal;
    CraftNormalizedRect crop;
    CraftCornerPin cornerPin;
    std::optional<CraftMediaPresentation> presentation;

    // Makes the clip valid for `asset` (the asset its mediaAssetID names):
    // the source window inside the media and at least 1/60 s long where the
    // media allows, a start not before zero, a duration of at least 1/60 s,
    // rate 0.05...4, opacity 0...1, the crop and pin inside the unit square.
    // A bound that replaces a time is taken in its own timescale.
    void normalize(const CraftMediaAsset& asset);
};

bool operator==(const CraftClip& a, const CraftClip& b);

void writeJson(JsonWriter& writer, const CraftClip& clip);
void from_json(const Json& json, CraftClip& clip);

} // namespace velorama
