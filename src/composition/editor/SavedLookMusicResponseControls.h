#pragma once

// The "MUSIC RESPONSE" section of an image or animated-image layer: one music
// source for the layer and, per animated property, how strongly it follows
// the music. It keeps no document state: the source and the strengths are
// read from the layer's music mappings at every draw, and every change goes
// to the composition controller, which checks no lock here.
//
// A strength row's drag is one undoable step: the values it delivers are
// live edits, each with the source read just before it, gathered into an
// edit transaction that the drag's end records as "Add Modulation",
// "Disable Music Response" or "Edit Music Response" (MusicResponseRules.h);
// a drag that changes nothing records nothing. Main thread only.

#include "composition/editor/EditorControls.h"
#include "composition/editor/MusicResponseRules.h"

#include <optional>
#include <string>

namespace velorama {
class CompositionController;
}

namespace velorama::editor {

class SavedLookMusicResponseControls {
public:
    using Source = MusicResponseSource;

    static constexpr const char* caption =
        "Full-spectrum energy enriches the artwork while authored playback speed remains the base cadence.";

    // Rows are drawn with `controls`, which the caller keeps for the view's life.
    SavedLookMusicResponseControls(CompositionController& controller, EditorControls& controls);

    // The section for a copy of the layer shown.
    void draw(const VisualLayer& layer);

private:
    void drawSourcePicker(const VisualLayer& layer);
    void beginStrengthDrag(const Uuid& layer, std::string_view property);
    void endStrengthDrag();

    CompositionController& controller_;
    EditorControls& controls_;
    // The drag under way: its layer, property and music mapping at its start.
    struct StrengthDrag {
        Uuid layer;
        std::string property;
        std::optional<ModulationMapping> before;
    };
    std::optional<StrengthDrag> drag_;
};

} // namespace velorama::editor
