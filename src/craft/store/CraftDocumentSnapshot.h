#pragma once

// One state of a Craft document as the undo history keeps it. The lists'
// records are held through shared pointers, and a snapshot taken next to an
// earlier one shares every record that did not change, so a history of
// one-parameter edits holds each unchanged node, mapping or keyframe track
// once. The remaining fields are small and kept by value.

#include "craft/model/CraftDocument.h"

#include <memory>
#include <vector>

namespace velorama {

class CraftDocumentSnapshot {
public:
    template <class T> using Shared = std::vector<std::shared_ptr<const T>>;

    CraftDocumentSnapshot() = default;

    // `document` as it stands. A record equal to the one at the same place in
    // `neighbour` is shared with it; every other record is copied.
    static CraftDocumentSnapshot of(const CraftDocument& document, const CraftDocumentSnapshot* neighbour);

    // True when every small field is equal and every record is shared: for
    // a snapshot taken next to `other`, exactly when the documents are equal.
    bool sharesAllOf(const CraftDocumentSnapshot& other) const;
    // Whether the documents the two snapshots hold are equal, records that
    // are not shared compared by value.
    bool sameDocumentAs(const CraftDocumentSnapshot& other) const;

    // Makes `document`, which must hold what `current` holds, hold this
    // snapshot's document, copying only the records the two do not share.
    void restoreInto(CraftDocument& document, const CraftDocumentSnapshot& current) const;
    CraftDocument document() const;

    void setModifiedAt(CraftDate date) { fields_.modifiedAt = date; }

    // Every record this snapshot holds, for accounting of shared memory.
    template <class Fn> void forEachRecord(Fn&& fn) const
    {
        const auto each = [&](const auto& list) {
            for (const auto& record : list) fn(record);
        };
        each(nodes_), each(connections_), each(media_), each(tracks_), each(clips_), each(mappings_), each(states_),
            each(macros_), each(animations_), each(motionPaths_);
    }

private:
    CraftDocument fields_;   // every field but the lists below, which stay empty here
    Shared<CraftNode> nodes_;
    Shared<CraftConnection> connections_;
    Shared<CraftMediaAsset> media_;
    Shared<CraftTimelineTrack> tracks_;
    Shared<CraftClip> clips_;
    Shared<CraftMusicalMapping> mappings_;
    Shared<CraftStateOverride> states_;
    Shared<CraftMacro> macros_;
    Shared<CraftAnimationTrack> animations_;
    Shared<CraftMotionPath> motionPaths_;
};

} // namespace velorama
