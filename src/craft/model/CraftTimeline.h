#pragma once

// The document's timeline: its length, the tracks that group clips for
// editing, every clip of the document, and two editing preferences. Which of
// two overlapping clips of one media node shows is decided by clip order.

#include "craft/model/CraftClip.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <array>
#include <string>
#include <vector>

namespace velorama {

enum class CraftTrackKind { visual, audio, automation };

template <> struct EnumTraits<CraftTrackKind> {
    static constexpr std::string_view typeName = "track kind";
    static constexpr json::EnumCase<CraftTrackKind> cases[] = {
        {CraftTrackKind::visual, "visual"},
        {CraftTrackKind::audio, "audio"},
        {CraftTrackKind::automation, "automation"},
    };
};

struct CraftTimelineTrack {
    Uuid id;
    std::string name;
    CraftTrackKind kind = CraftTrackKind::visual;
    bool isMuted = false;
    bool isLocked = false;

    // A fresh "Visual 1" track, the one a new timeline holds.
    static CraftTimelineTrack makeFirst();
};

struct CraftTimeline {
    CraftTime duration{1920000, CraftTime::standardTimescale};
    std::vector<CraftTimelineTrack> tracks;
    std::vector<CraftClip> clips;
    bool snappingEnabled = true;
    bool rippleEditingEnabled = false;

    // 32 s, one fresh "Visual 1" track, no clips, snapping on, ripple off.
    static CraftTimeline makeDefault();
};

bool operator==(const CraftTimelineTrack& a, const CraftTimelineTrack& b);
bool operator==(const CraftTimeline& a, const CraftTimeline& b);

void writeJson(JsonWriter& writer, const CraftTimelineTrack& track);
void writeJson(JsonWriter& writer, const CraftTimeline& timeline);
void from_json(const Json& json, CraftTimelineTrack& track);
void from_json(const Json& json, CraftTimeline& timeline);

} // namespace velorama
