#pragma once

// One modulation mapping of the open Custom Visual as a card: on and off,
// remove, source and target, the source's own settings (MIDI channel and
// controller, OSC path, LFO rate and phase, random seed), the six numbers that
// shape the response, curve, combine mode and inversion. The mapping is found
// by id in the controller's document at every draw; every change goes to the
// controller as one named step ("Edit Modulation", "Edit LFO", "Delete
// Modulation"); slider drags are live edits recorded when they end. Nothing
// is drawn for a mapping that is gone. Locks are not checked: a locked
// layer's mappings are edited like any other. Main thread only.

#include "composition/editor/EditorControls.h"
#include "composition/editor/ModulationMappingRules.h"

namespace velorama {
class CompositionController;
}

namespace velorama::editor {

class ModulationMappingCard {
public:
    static constexpr float cornerRadius = 10;
    static constexpr float inset = 12;

    ModulationMappingCard(CompositionController& controller, EditorControls& controls)
        : controller_(controller), controls_(controls)
    {
    }

    // `layer` is the inspector's layer (none when it is not in the document);
    // `targetOptions` its target options when the caller built them for
    // several cards, else built here; `position` where the mapping was last
    // seen in the document's list, tried before a search.
    void draw(const VisualLayer* layer, const Uuid& mappingID, std::optional<size_t> position = std::nullopt,
              const std::vector<ModulationTargetOption>* targetOptions = nullptr);

    // What the delete button does: removes every mapping with the id as one
    // "Delete Modulation", recorded even when none has it.
    void deleteMapping(const Uuid& mappingID);

private:
    void drawRows(const VisualLayer* layer, const std::vector<ModulationTargetOption>& options);
    void drawSourceSettings();
    void drawMIDI(const ModulationSource::MidiCC& midi);
    void drawLFO(const ModulationSource::Lfo& lfo);
    void slider(const char* title, double ModulationMapping::*field, EditorRange range, const char* suffix);
    // The mapping's current position in the document, found by id.
    std::optional<size_t> position() const;
    void chooseTarget(const VisualLayer* layer, const std::string& optionID);

    CompositionController& controller_;
    EditorControls& controls_;
    // The mapping as this draw found it: changes made while drawing may move
    // the document's list.
    ModulationMapping mapping_;
};

} // namespace velorama::editor
