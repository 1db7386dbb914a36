#pragma once

// The live runtime of published Craft visuals: what the Craft editor has
// published to the output and which of those documents plays now. The output
// reads it once per frame; the Craft editor publishes into the process's
// runtime (shared()). Until the Craft editor exists nothing is ever published
// there, so the output never leaves its worlds. Tests publish into a runtime
// of their own and hand it to the renderer.
//
// `revision` rises on every publication and every change of the active
// document, so a reader that remembers it sees each change once.
// Main thread only.

#include "platform/Uuid.h"
#include "visuals/framework/Float4.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

// One published Craft visual as the output plays it.
struct CraftVisualSnapshot {
    Uuid documentID;
    std::string name;
    Float4 baseColor{0.0f, 0.0f, 0.0f, 1.0f};   // linear light; what the picture is built on
};

class CraftLiveRuntime {
public:
    static CraftLiveRuntime& shared();

    uint64_t revision() const { return revision_; }
    bool rotatesWithLiveDirection() const { return rotatesWithLiveDirection_; }
    bool canReturnToPrevious() const { return canReturnToPrevious_; }
    // The active published snapshot, or nothing.
    std::shared_ptr<const CraftVisualSnapshot> activeSnapshot() const;

    // Adds the snapshot (replacing a published one of the same document) and
    // makes it active; the previous active document can be returned to.
    void publish(CraftVisualSnapshot snapshot, bool rotatesWithLiveDirection);
    // When rotating with the live direction and more than one document is
    // published: the next one in publication order (wrapping) becomes active.
    void rotateToNextDocument();
    // When a document is live: no document is active any more and nothing can
    // be returned to; rotation stops.
    void deactivate();

private:
    std::vector<std::shared_ptr<const CraftVisualSnapshot>> published_;
    std::optional<Uuid> activeDocumentID_;
    std::optional<Uuid> previousDocumentID_;
    uint64_t revision_ = 0;
    bool rotatesWithLiveDirection_ = false;
    bool canReturnToPrevious_ = false;
};

} // namespace velorama
