#include "session/CompositionController.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "session/PerformanceSession.h"

#include <algorithm>

namespace velorama {

CompositionController::CompositionController(VisualDocument document)
    : document_(document), savedBaseline_(std::move(document))
{
    const auto& layers = document_.get().layers;
    if (!layers.empty()) selectedLayerID_ = layers.back().id;
}

void CompositionController::openDocument(VisualDocument document)
{
    savedBaseline_ = document;
    selectedLayerID_.reset();
    if (!document.layers.empty()) selectedLayerID_ = document.layers.back().id;
    undo_.clear();
    redo_.clear();
    document_.set(std::move(document));
    hasUnsavedChanges_.set(false);
    saveState_.set({});
}

void CompositionController::markSaved()
{
    savedBaseline_ = document_.get();
    hasUnsavedChanges_.set(false);
    saveState_.set({CompositionSaveState::Case::saved, {}});
}

void CompositionController::record(const std::string& name, VisualDocument changed)
{
    VisualDocument before = document_.get();
    if (!document_.set(std::move(changed))) return;
    undo_.push_back({name, std::move(before)});
    redo_.clear();
    documentReplaced();
}

void CompositionController::documentReplaced()
{
    const bool unsaved = !(document_.get() == savedBaseline_);
    hasUnsavedChanges_.set(unsaved);
    saveState_.set({unsaved ? CompositionSaveState::Case::modified : CompositionSaveState::Case::clean, {}});
    if (onDocumentChange) onDocumentChange(document_.get());
}

void CompositionController::step(std::vector<Change>& from, std::vector<Change>& to)
{
    if (from.empty()) return;
    Change change = std::move(from.back());
    from.pop_back();
    to.push_back({change.name, document_.get()});
    document_.set(std::move(change.before));
    documentReplaced();
}

void CompositionController::undo() { step(undo_, redo_); }

void CompositionController::redo() { step(redo_, undo_); }

Uuid CompositionController::setGeneratedVisualSystem(const VisualSystemID& world)
{
    VisualDocument changed = document_.get();
    auto generated = std::find_if(changed.layers.begin(), changed.layers.end(),
                                  [](const VisualLayer& l) { return l.kind == VisualLayerKind::generated; });
    const auto* descriptor = VisualSystemCatalog::descriptor(world);
    const std::string title = descriptor ? descriptor->displayName : world.rawValue();
    Uuid id;
    if (generated != changed.layers.end()) {
        generated->visualSystemID = world;
        generated->visualParameters = VisualSystemCatalog::defaultParameters(world);
        id = generated->id;
        record("Change Visual System", std::move(changed));
    } else {
        changed.layers.push_back(VisualLayer::makeGenerated(world, title));
        id = changed.layers.back().id;
        record("Add Generated Layer", std::move(changed));
    }
    selectedLayerID_ = id;
    return id;
}

void CompositionController::updateLayerAtIndex(const std::string& name, size_t index,
                                               const std::function<void(VisualLayer&)>& edit)
{
    VisualDocument changed = document_.get();
    if (index >= changed.layers.size()) return;
    edit(changed.layers[index]);
    record(name, std::move(changed));
}

void CompositionController::applySessionVisualToLayer(const Uuid& layer, PerformanceSession& session,
                                                      const VisualParameterValues& parameters)
{
    VisualDocument changed = document_.get();
    auto it = std::find_if(changed.layers.begin(), changed.layers.end(),
                           [&](const VisualLayer& l) { return l.id == layer; });
    if (it == changed.layers.end() || it->isLocked) return;
    session.applyActiveVisualToLayer(*it, parameters);
    document_.set(std::move(changed));
}

std::vector<std::string> CompositionController::undoNames() const
{
    std::vector<std::string> names;
    for (const auto& change : undo_) names.push_back(change.name);
    return names;
}

} // namespace velorama
