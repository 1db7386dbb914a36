#pragma once

// The editor's right-hand pane: a "Layer" / "Animate" switch over a scrolling
// column that shows the controller's selected layer: its identity header and
// then the Layer tab's sections or the Animate tab's mappings. Without a
// selected layer (or with a selected id the document no longer holds) the
// column shows an empty state. The tab is the pane's own: it starts at Layer
// and survives changes of the selection. Main thread only.

#include "composition/editor/CompositionEditorPort.h"
#include "composition/editor/CompositionInspectorIdentity.h"
#include "composition/editor/CompositionInspectorTab.h"
#include "composition/editor/CompositionLayerInspectorContent.h"
#include "composition/editor/CompositionModulationInspector.h"

namespace velorama::editor {

class CompositionInspector {
public:
    static constexpr float minimumWidth = 300;
    static constexpr float idealWidth = 336;
    static constexpr float maximumWidth = 420;

    explicit CompositionInspector(CompositionEditorPort& port, CompositionContentInspector::Uptime uptime = {});

    CompositionInspectorTab tab() const { return tab_; }
    void setTab(CompositionInspectorTab tab) { tab_ = tab; }

    void setGlyphCoverage(EditorGlyphCoverage* coverage) { layerContent_.setGlyphCoverage(coverage); }

    // The pane, filling the space left in the current window.
    void draw();

    const CompositionInspectorIdentity& identity() const { return identity_; }

private:
    void drawTabSwitch();
    void drawEmptyState();

    CompositionEditorPort& port_;
    CompositionInspectorTab tab_ = CompositionInspectorTab::layer;
    CompositionInspectorIdentity identity_;
    CompositionLayerInspectorContent layerContent_;
    CompositionModulationInspector modulation_;
};

} // namespace velorama::editor
