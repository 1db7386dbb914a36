/*
 * Opens a document made from the given layers in a session's composition controller, selects the
 * first layer and draws the inspector over it. Tests act through the window's pointer and keys,
 * then read the result from the controller's document and undo names, or from the probe's record
 * of what was drawn. After a change made directly on the controller, a frame must be drawn before
 * the probe reflects it.
 */
#pragma once

// The whole inspector pane over a real performance session and its
// composition controller, in a headless ImGui window tall enough to show every
// section without scrolling.

#include "InspectorRig.h"
#include "composition/editor/CompositionInspector.h"

#include <unicode/locid.h>

namespace velorama::testing {

struct InspectorPaneRig {
    explicit InspectorPaneRig(std::vector<VisualLayer> layers, std::vector<ModulationMapping> mappings = {})
    {
        UErrorCode status = U_ZERO_ERROR;
        // Tests compare English texts, so the locale is set before anything is drawn.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        VisualDocument document;
        document.id = Uuid::random();
        document.name = "Show";
        document.origin = VisualDocumentOrigin::user;
        document.layers = std::move(layers);
        document.modulation = std::move(mappings);
        controller().openDocument(document);
        // Needs at least one layer: front() of an empty list is undefined.
        controller().setSelectedLayerID(document.layers.front().id);
        // The window exists before the inspector and outlives it, hence the null check in the
        // callback.
        window = std::make_unique<EditorWindow>([this] {
            if (inspector) inspector->draw();
        }, 420, 2600);
        inspector = std::make_unique<editor::CompositionInspector>(port, [this] { return session.clock.now(); });
        window->frame();
    }
    ~InspectorPaneRig() { inspector.reset(); }

    CompositionController& controller() { return session.session->compositionController(); }
    const VisualLayer& layer(size_t index = 0) { return controller().document().layers.at(index); }
    std::vector<std::string> undoNames() { return controller().undoNames(); }
    void select(const Uuid& id)
    {
        controller().setSelectedLayerID(id);
        window->frame();
    }
    bool shows(const std::string& text) const
    {
        // The whole text must match, not a part of it.
        for (const auto& entry : window->probe->entries())
            if (entry.isText && entry.identifier == text) return true;
        return false;
    }
    // A drag on a slider from one fraction of its width to another.
    void drag(const std::string& slider, float from, float to)
    {
        window->press(window->along(slider, from));
        window->moveTo(window->along(slider, to));
        window->release();
    }

    SessionRig session;
    // Refers to the session, so it must be declared after it.
    RecordingEditorPort port{*session.session};
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::CompositionInspector> inspector;
};

} // namespace velorama::testing
