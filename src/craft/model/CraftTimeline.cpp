/*
 * Builds the timeline a new document starts with, and compares and codes timelines and their
 * tracks. A timeline's coding nests that of its duration, tracks and clips, so a failure in any of
 * these fails the whole read. Reading fills an existing object field by field; after a throw it
 * may hold a mix of old and new values.
 */
#include "craft/model/CraftTimeline.h"

#include "craft/model/CraftEquality.h"

namespace velorama {

// The id is random, so two tracks made here, and two default timelines, are not equal to each
// other.
CraftTimelineTrack CraftTimelineTrack::makeFirst()
{
    return {Uuid::random(), "Visual 1", CraftTrackKind::visual, false, false};
}

CraftTimeline CraftTimeline::makeDefault()
{
    CraftTimeline timeline;
    timeline.tracks.push_back(CraftTimelineTrack::makeFirst());
    return timeline;
}

bool operator==(const CraftTimelineTrack& a, const CraftTimelineTrack& b)
{
    return a.id == b.id && craftTextEqual(a.name, b.name) && a.kind == b.kind && a.isMuted == b.isMuted &&
           a.isLocked == b.isLocked;
}

// Tracks and clips are compared in order, so the same clips in another order make a different
// timeline. That matters because clip order decides which of two overlapping clips shows.
bool operator==(const CraftTimeline& a, const CraftTimeline& b)
{
    return a.duration == b.duration && a.tracks == b.tracks && a.clips == b.clips &&
           a.snappingEnabled == b.snappingEnabled && a.rippleEditingEnabled == b.rippleEditingEnabled;
}

void writeJson(JsonWriter& w, const CraftTimelineTrack& t)
{
    w.beginObject();
    craft::writeUuid(w, "id", t.id);
    w.key("name");
    w.string(t.name);
    craft::writeEnum(w, "kind", t.kind);
    w.key("isMuted");
    w.boolean(t.isMuted);
    w.key("isLocked");
    w.boolean(t.isLocked);
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftTimeline& t)
{
    w.beginObject();
    w.key("duration");
    writeJson(w, t.duration);
    // Both lists are written in their stored order, which carries meaning for the clips.
    craft::writeRecords(w, "tracks", t.tracks);
    craft::writeRecords(w, "clips", t.clips);
    w.key("snappingEnabled");
    w.boolean(t.snappingEnabled);
    w.key("rippleEditingEnabled");
    w.boolean(t.rippleEditingEnabled);
    w.endObject();
}

void from_json(const Json& j, CraftTimelineTrack& t)
{
    if (!j.is_object()) throw DecodingError("track: expected an object");
    t.id = craft::requireUuid(j, "id");
    t.name = json::requireString(j, "name");
    t.kind = craft::requireEnum<CraftTrackKind>(j, "kind");
    t.isMuted = json::requireBool(j, "isMuted");
    t.isLocked = json::requireBool(j, "isLocked");
}

void from_json(const Json& j, CraftTimeline& t)
{
    if (!j.is_object()) throw DecodingError("timeline: expected an object");
    t.duration = craft::requireRecord<CraftTime>(j, "duration");
    t.tracks = craft::requireRecords<CraftTimelineTrack>(j, "tracks");
    t.clips = craft::requireRecords<CraftClip>(j, "clips");
    t.snappingEnabled = json::requireBool(j, "snappingEnabled");
    t.rippleEditingEnabled = json::requireBool(j, "rippleEditingEnabled");
}

} // namespace velorama
