#pragma once

// The hand-over between Craft authoring and the audience output: the compiled
// Craft documents published to the output and which one of them is live.
// The coordinator publishes every compiled document of the library; whoever
// makes a document live writes `activeDocumentID` (and, as it sees fit,
// `previousActiveDocumentID`, `canReturnToPrevious` and `revision`); the
// session takes it off with deactivate(); the output steps through the
// published documents with advanceRotation() while rotation is on.
//
// While rotation is off the live document stays on the exact snapshot it went
// live with: a later publication of the same document does not replace it.
//
// Every property is observable. Writes through `set` notify only on a change;
// `catalog` is written with `write` and notifies every time. Consumers reload
// their program when `revision` differs from the one they loaded.
//
// One runtime per process (shared()); tests make their own and hand it to the
// output. Main thread only.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftDocument.h"
#include "platform/Observable.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velorama {

class CraftLiveRuntime {
public:
    // One published Craft visual, never changed once made.
    struct Snapshot {
        CraftDocument document;   // its id keys the snapshot
        CompiledCraftProgram program;
        std::unordered_map<Uuid, std::filesystem::path> mediaURLs;   // media asset id -> file on disk
        double publishedAt = 0;   // monotonic seconds when the snapshot was made
    };
    using SnapshotPointer = std::shared_ptr<const Snapshot>;
    using Catalog = std::map<Uuid, SnapshotPointer>;

    static CraftLiveRuntime& shared();

    CraftLiveRuntime() = default;
    CraftLiveRuntime(const CraftLiveRuntime&) = delete;
    CraftLiveRuntime& operator=(const CraftLiveRuntime&) = delete;

    Observable<uint64_t> revision{0};
    Observable<Catalog> catalog;
    Observable<std::vector<Uuid>> orderedIDs;
    Observable<std::optional<Uuid>> activeDocumentID;
    Observable<std::optional<Uuid>> previousActiveDocumentID;
    Observable<bool> canReturnToPrevious{false};
    Observable<bool> rotatesWithLiveDirection{false};

    // Replaces the catalogue and the rotation order with `snapshots` (distinct
    // documents, in rotation order). A live document is kept pinned while
    // rotation is off; with rotation on, a publication that drops the live
    // document ends the live state.
    void publish(std::vector<SnapshotPointer> snapshots);
    void publish(std::vector<Snapshot> snapshots);
    // Takes the live document off and forgets the previous one; rotation stops.
    void deactivate();
    // With rotation on and more than one document published: the next document
    // in `orderedIDs` goes live (the first when the live one is not in the order).
    void advanceRotation();

    // The live document's snapshot, or nothing.
    SnapshotPointer activeSnapshot() const;
    // What advanceRotation() would make live, or nothing (also when the live
    // document is not in the order).
    SnapshotPointer upcomingSnapshot() const;

private:
    SnapshotPointer entry(const Uuid& id) const;
};

} // namespace velorama
