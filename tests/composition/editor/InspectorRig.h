/*
 * Each rig builds a one-document session, opens it through the controller, then hangs the view
 * under test on a window whose draw callback reads the view through a smart pointer. A test
 * changes the controller or injects input, runs a frame, and reads back the probe's entries, the
 * controller's state or the port's recorded calls. The layer builders supply documents with fresh
 * random ids. The layer list must not be empty, since the first layer is selected and inspected.
 */
#pragma once

// The content inspector over a real performance session and its composition
// controller, in a headless ImGui window, with a port that records the
// coordinator's commands and a manual uptime clock.

#include "EditorWindow.h"
#include "composition/editor/CompositionContentInspector.h"
#include "session/SessionRig.h"

#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

class RecordingEditorPort final : public editor::CompositionEditorPort {
public:
    explicit RecordingEditorPort(PerformanceSession& session) : session_(session) {}
    PerformanceSession& session() override { return session_; }
    void relinkMedia() override { calls.push_back("relinkMedia"); }
    std::vector<std::string> calls;

private:
    PerformanceSession& session_;
};

// Sets the same pixel and byte sizes for each kind, and the name starts out equal to the filename,
// so "clip.mp4" gives the relative path "media/clip.mp4". Still images pass 0 as the duration.
inline VisualLayer mediaLayer(VisualLayerKind kind, std::string filename, double duration)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = filename;
    layer.kind = kind;
    layer.media = MediaReference{};
    layer.media->relativePath = "media/" + filename;
    layer.media->originalFilename = filename;
    layer.media->pixelWidth = 1920;
    layer.media->pixelHeight = 1080;
    layer.media->byteCount = 2100000;
    layer.media->durationSeconds = duration;
    return layer;
}

inline VisualLayer generatedLayer(std::optional<VisualSystemID> world)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = "Production";
    layer.kind = VisualLayerKind::generated;
    layer.visualSystemID = world;
    return layer;
}

// Sets no text content at all, which is a different state from content holding an empty string.
inline VisualLayer textLayer()
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = "Title";
    layer.kind = VisualLayerKind::text;
    return layer;
}

struct InspectorRig {
    explicit InspectorRig(std::vector<VisualLayer> layers,
                          VisualDocumentOrigin origin = VisualDocumentOrigin::user)
    {
        VisualDocument document;
        document.id = Uuid::random();
        document.name = "Show";
        document.origin = origin;
        document.layers = std::move(layers);
        controller().openDocument(document);
        controller().setSelectedLayerID(document.layers.front().id);
        // The window is built first, so its callback has to cope with the inspector not existing
        // yet.
        window = std::make_unique<EditorWindow>([this] {
            if (inspector) inspector->draw();
        });
        inspector = std::make_unique<editor::CompositionContentInspector>(
            port, controller().document().layers.front().id, [this] { return session.clock.now(); });
        // Draws once so that a test can read texts and control positions straight after
        // construction.
        window->frame();
    }
    // Clears the pointer while the window still exists, so its callback can never reach a
    // destroyed inspector.
    ~InspectorRig() { inspector.reset(); }

    CompositionController& controller() { return session.session->compositionController(); }
    const VisualLayer& layer(size_t index = 0) { return controller().document().layers.at(index); }
    std::vector<std::string> undoNames() { return controller().undoNames(); }

    // Every text run of the newest frame.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> runs;
        for (const auto& entry : window->probe->entries())
            if (entry.isText) runs.push_back(entry.identifier);
        return runs;
    }
    bool shows(const std::string& text) const
    {
        const auto runs = texts();
        return std::find(runs.begin(), runs.end(), text) != runs.end();
    }
    // The text drawn right after a row's title: its value text.
    std::string valueOf(const std::string& title) const
    {
        const auto& entries = window->probe->entries();
        bool seenTitle = false;
        for (const auto& entry : entries) {
            if (!entry.isText) continue;
            if (seenTitle) return entry.identifier;
            if (entry.identifier == title) seenTitle = true;
        }
        ADD_FAILURE() << title << " has no value text";
        return {};
    }

    // Declared before the port, which binds to the session in its initializer, and so destroyed
    // after it.
    SessionRig session;
    RecordingEditorPort port{*session.session};
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::CompositionContentInspector> inspector;
};

} // namespace velorama::testing
