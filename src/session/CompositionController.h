#pragma once

// Holds the open Custom Visual document for the session and the editor. Every
// edit is a named change that can be undone; a live edit (a controller moving
// a value while the show runs) changes the document without an undo step.
// Main thread only; observers hear of a document that really changed.

#include "model/VisualDocument.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class PerformanceSession;

class CompositionController {
public:
    // The document becomes the saved baseline; its front layer is selected.
    explicit CompositionController(VisualDocument document);
    CompositionController(const CompositionController&) = delete;
    CompositionController& operator=(const CompositionController&) = delete;

    const VisualDocument& document() const { return document_.get(); }
    [[nodiscard]] Subscription observeDocument(std::function<void(const VisualDocument&)> fn)
    {
        return document_.observe(std::move(fn));
    }

    // Another document takes the place of the open one, as its new saved
    // baseline with nothing to undo.
    void open(VisualDocument document);

    // Points the document's generated layer at `world` ("Change Visual
    // System"), or adds one when there is none ("Add Generated Layer");
    // selects it and returns its identifier.
    Uuid setGeneratedVisualSystem(const VisualSystemID& world);
    // Applies `edit` to the layer at `index` as one named change; an index out
    // of range changes nothing.
    void updateLayerAtIndex(const std::string& name, size_t index, const std::function<void(VisualLayer&)>& edit);
    // Copies the session's active world and `parameters` into the layer as a
    // live edit; a missing or locked layer is left alone.
    void applySessionVisualToLayer(const Uuid& layer, PerformanceSession& session,
                                   const VisualParameterValues& parameters);

    const std::optional<Uuid>& selectedLayerID() const { return selectedLayerID_; }
    // Names of the changes that undo would take back, oldest first.
    std::vector<std::string> undoNames() const;
    const VisualDocument& savedBaseline() const { return savedBaseline_; }

private:
    struct Change {
        std::string name;
        VisualDocument before;
    };
    void record(const std::string& name, VisualDocument changed);

    Observable<VisualDocument> document_;
    VisualDocument savedBaseline_;
    std::optional<Uuid> selectedLayerID_;
    std::vector<Change> undo_;
    std::vector<Change> redo_;
};

} // namespace velorama
