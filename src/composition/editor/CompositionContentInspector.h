#pragma once

// What one layer of a Custom Visual draws, by the layer's kind: a generated
// layer's world and the session's overrides of its parameters; a media
// layer's file, with "Relink Media…"; an animated image's or video's playback
// (restart, play and pause, the clip clock and progress, looping, direction,
// speed and the clip's In and Out); a text layer's text and effects. The view
// keeps no document state: it reads the composition controller, the session
// and the world catalogue each frame and hands every change to them.
//
// The clip clock and progress are re-evaluated every 0.1 s of the uptime
// clock given (the session's executor clock unless a test gives its own),
// without allocating. Main thread only.

#include "composition/editor/ClipPlaybackRules.h"
#include "composition/editor/ClipTimeText.h"
#include "composition/editor/CompositionEditorPort.h"
#include "composition/editor/CompositionTextInspector.h"
#include "composition/editor/EditorControls.h"
#include "model/catalog/VisualLayer.h"
#include "platform/Uuid.h"

#include <functional>

namespace velorama::editor {

class CompositionContentInspector {
public:
    using Uptime = std::function<double()>;
    static constexpr double clockInterval = 0.1;

    CompositionContentInspector(CompositionEditorPort& port, Uuid layerID, Uptime uptime = {});

    const Uuid& layerID() const { return layerID_; }
    void setLayerID(Uuid layerID) { layerID_ = layerID; }

    // Texts this view draws are noted there so the fonts gain their characters.
    void setGlyphCoverage(EditorGlyphCoverage* coverage) { controls_.setGlyphCoverage(coverage); }

    // Draws nothing when no layer has the identifier.
    void draw();

    // The clock text ("00:03.2 / 00:10.0") and progress as last evaluated.
    const char* clockText() const { return clockText_; }
    double progressValue() const { return progressValue_; }
    double progressTotal() const { return progressTotal_; }

private:
    void drawGenerated();
    void drawWorldPicker();
    void drawParameterSections(const VisualSystemID& world);
    void drawMedia();
    void drawPlayback();
    void evaluateClock(const ClipRange& clip);

    CompositionEditorPort& port_;
    Uuid layerID_;
    Uptime uptime_;
    EditorControls controls_;
    CompositionTextInspector text_;
    // The layer as this frame found it, reused from frame to frame.
    VisualLayer layer_;
    std::string informationLine_;
    std::optional<MediaReference> informationSource_;

    double clockEvaluatedAt_ = 0;
    bool clockValid_ = false;
    Uuid clockLayer_;
    ClipTimeText timeText_;
    ClipTimeText endText_;
    char clockText_[64] = {};
    double progressValue_ = 0;
    double progressTotal_ = 0.001;
};

} // namespace velorama::editor
