#pragma once

// Edits of a document's timeline clips, each changing the document in place:
// the mutation steps of the store's clip intents, and the migration every
// document passes through when the store takes it.
//
// Every time written lands on the 60000-per-second grid, except the start of
// the second part of a split, which is the requested time as given. A clip id
// that names nothing changes nothing; so does a clip whose media asset is
// missing, except for split and delete. One frame is 1/frameRate of the
// canvas, or 1 s at a frame rate of 1 or less.

#include "craft/model/CraftDocument.h"

#include <functional>

namespace velorama::craftEdits {

// Stretches a looping clip that lasts no longer than one pass through its
// source plus one frame to the end of the timeline (at least one pass and one
// frame), then normalises it against its asset either way.
void extendLoopingClip(CraftClip& clip, const CraftMediaAsset& asset, const CraftCanvas& canvas,
                       const CraftTimeline& timeline);

// Sets `loops`; turning it on extends the clip as above.
void setClipLoops(CraftDocument& document, const Uuid& clipID, bool loops);
// Cuts the clip at `time` into itself and a copy with a new id right after it
// in clip order; nothing unless the cut is more than 1/60 s from both ends.
void splitClip(CraftDocument& document, const Uuid& clipID, const CraftTime& time);
// Removes every clip with the id. With ripple, later clips of the same track
// (two clips without a track share one) move earlier by its duration, not
// before 0.
void deleteClip(CraftDocument& document, const Uuid& clipID, bool ripple);
// Moves the source window by `offset`, keeping its length, within the media.
void slipClip(CraftDocument& document, const Uuid& clipID, const CraftTime& offset);
// Moves the start, keeping the end: not closer than one frame to the end, not
// before 0, not before the moment the media's first frame would play.
void trimClipStart(CraftDocument& document, const Uuid& clipID, const CraftTime& start, bool snapping);
// Moves the end, at least one frame after the start. A looping clip may run
// past the timeline, which grows to it; any other clip stops at its media's end.
void trimClipEnd(CraftDocument& document, const Uuid& clipID, const CraftTime& end, bool snapping);

// Finds the clip and its asset (either missing: nothing), applies `change`,
// then normalises the clip against the asset.
void updateClip(CraftDocument& document, const Uuid& clipID, const std::function<void(CraftClip&)>& change);

// Brings a document from any earlier form to the current one: every looping
// clip whose asset exists is extended as above; other clips stay untouched.
void migrate(CraftDocument& document);

} // namespace velorama::craftEdits
