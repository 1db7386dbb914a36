/*
 * Repairs a clip against its media asset, compares two clips and moves them to and from JSON.
 * Reading only checks types and presence, so a decoded clip can still hold a negative start or a
 * window past the media; normalize brings those into range and needs the asset that the clip
 * names. Inside normalize the order matters: the source in point is settled before the out point,
 * and the crop origin before the crop size, because the second of each pair is limited by the
 * first.
 */
#include "craft/model/CraftClip.h"

#include "craft/model/CraftClamp.h"

namespace velorama {

namespace {

constexpr CraftTime zero{0, CraftTime::standardTimescale};
// 1000 units of the standard sixty-thousandths timescale are 1/60 s.
constexpr CraftTime oneFrame{1000, CraftTime::standardTimescale};
// The smallest crop side; an origin beyond 1 - this is moved back so the crop stays inside.
constexpr double minimumCropSide = 0.001;

// A NaN coordinate returns to that corner's own initial place, not to 0, so one bad number does
// not pull a corner across the picture.
void clampPoint(CraftNormalizedPoint& point, const CraftNormalizedPoint& initial)
{
    point.x = craftClamp(point.x, 0, 1, initial.x);
    point.y = craftClamp(point.y, 0, 1, initial.y);
}

} // namespace

void CraftClip::normalize(const CraftMediaAsset& asset)
{
    // Media shorter than one frame, or whose length in seconds is NaN, counts as one frame long,
    // so the limit used below is above zero.
    const CraftTime mediaDuration = asset.duration.seconds() > oneFrame.seconds() ? asset.duration : oneFrame;

    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // becomes zero.
    if (!(sourceIn.seconds() > 0)) sourceIn = zero;
    if (sourceIn > mediaDuration) sourceIn = mediaDuration;

    if (!(sourceOut > sourceIn)) sourceOut = sourceIn;
    if (sourceOut > mediaDuration) sourceOut = mediaDuration;

    // Opens a window that collapsed above. With media of 30 s, in at 10 s and out at 4 s, out is
    // first raised to 10 s and here becomes about 10.017 s. With in at 30 s the candidate passes
    // the end, so out stays at 30 s and the window is empty.
    if (!(sourceOut > sourceIn)) {
        const CraftTime candidate = CraftTime::fromSeconds(sourceIn.seconds() + 1.0 / 60.0);
        sourceOut = candidate < mediaDuration ? candidate : mediaDuration;
    }

    if (timelineStart < zero) timelineStart = zero;
    if (timelineDuration < oneFrame) timelineDuration = oneFrame;

    // A NaN rate becomes normal speed, while an infinite one lands on the nearer bound.
    playbackRate = craftClamp(playbackRate, 0.05, 4, 1);
    opacity = craftClamp(opacity, 0, 1, 1);

    const CraftNormalizedRect initialCrop;
    crop.x = std::min(craftClamp(crop.x, 0, 1, initialCrop.x), 1 - minimumCropSide);
    crop.y = std::min(craftClamp(crop.y, 0, 1, initialCrop.y), 1 - minimumCropSide);
    // The inner clamp replaces a NaN width, the outer one cuts it to the room right of the origin:
    // x 0.75 with width 0.5 gives 0.25. crop.x must be final by now; it is at most 0.999, so the
    // room does not fall below the minimum side.
    crop.width = craftClamp(craftClamp(crop.width, minimumCropSide, 1, initialCrop.width), minimumCropSide, 1 - crop.x);
    crop.height =
        craftClamp(craftClamp(crop.height, minimumCropSide, 1, initialCrop.height), minimumCropSide, 1 - crop.y);

    const CraftCornerPin identity;
    clampPoint(cornerPin.topLeft, identity.topLeft);
    clampPoint(cornerPin.topRight, identity.topRight);
    clampPoint(cornerPin.bottomLeft, identity.bottomLeft);
    clampPoint(cornerPin.bottomRight, identity.bottomRight);
}

// A new field has to be added here as well as in writeJson and from_json. Left out here, an edit
// to it alone would compare as no change.
bool operator==(const CraftClip& a, const CraftClip& b)
{
    return a.id == b.id && a.nodeID == b.nodeID && a.mediaAssetID == b.mediaAssetID &&
           a.timelineStart == b.timelineStart && a.timelineDuration == b.timelineDuration &&
           a.sourceIn == b.sourceIn && a.sourceOut == b.sourceOut && a.playbackRate == b.playbackRate &&
           a.isReversed == b.isReversed && a.isPaused == b.isPaused && a.loops == b.loops && a.trackID == b.trackID &&
           a.opacity == b.opacity && a.blendMode == b.blendMode && a.crop == b.crop && a.cornerPin == b.cornerPin &&
           a.presentation == b.presentation;
}

void writeJson(JsonWriter& w, const CraftClip& c)
{
    w.beginObject();
    craft::writeUuid(w, "id", c.id);
    craft::writeUuid(w, "nodeID", c.nodeID);
    craft::writeUuid(w, "mediaAssetID", c.mediaAssetID);
    w.key("timelineStart");
    writeJson(w, c.timelineStart);
    w.key("timelineDuration");
    writeJson(w, c.timelineDuration);
    w.key("sourceIn");
    writeJson(w, c.sourceIn);
    w.key("sourceOut");
    writeJson(w, c.sourceOut);
    w.key("playbackRate");
    w.number(c.playbackRate, "playbackRate");
    // Tests presence, not the value: an optional that holds false is written as false, which keeps
    // it distinct from an absent one.
    if (c.isReversed) {
        w.key("isReversed");
        w.boolean(*c.isReversed);
    }
    if (c.isPaused) {
        w.key("isPaused");
        w.boolean(*c.isPaused);
    }
    w.key("loops");
    w.boolean(c.loops);
    if (c.trackID) craft::writeUuid(w, "trackID", *c.trackID);
    w.key("opacity");
    w.number(c.opacity, "opacity");
    craft::writeEnum(w, "blendMode", c.blendMode);
    w.key("crop");
    writeJson(w, c.crop);
    w.key("cornerPin");
    writeJson(w, c.cornerPin);
    if (c.presentation) craft::writeEnum(w, "presentation", *c.presentation);
    w.endObject();
}

// Fields are filled as they are read, so an exception leaves the clip partly set. decodeRecord
// passes in a new record, which is then discarded.
void from_json(const Json& j, CraftClip& c)
{
    if (!j.is_object()) throw DecodingError("clip: expected an object");
    c.id = craft::requireUuid(j, "id");
    c.nodeID = craft::requireUuid(j, "nodeID");
    c.mediaAssetID = craft::requireUuid(j, "mediaAssetID");
    c.timelineStart = craft::requireRecord<CraftTime>(j, "timelineStart");
    c.timelineDuration = craft::requireRecord<CraftTime>(j, "timelineDuration");
    c.sourceIn = craft::requireRecord<CraftTime>(j, "sourceIn");
    c.sourceOut = craft::requireRecord<CraftTime>(j, "sourceOut");
    c.playbackRate = craft::requireDouble(j, "playbackRate");
    c.isReversed = json::optionalBool(j, "isReversed");
    c.isPaused = json::optionalBool(j, "isPaused");
    c.loops = json::requireBool(j, "loops");
    c.trackID = craft::optionalUuid(j, "trackID");
    c.opacity = craft::requireDouble(j, "opacity");
    c.blendMode = craft::requireEnum<CraftBlendMode>(j, "blendMode");
    c.crop = craft::requireRecord<CraftNormalizedRect>(j, "crop");
    c.cornerPin = craft::requireRecord<CraftCornerPin>(j, "cornerPin");
    c.presentation = craft::optionalEnum<CraftMediaPresentation>(j, "presentation");
}

} // namespace velorama
