/*
 * Both rigs open a 1920 by 1080 document in a session, draw a view through a window callback and
 * run two frames before handing over to the test. Tests then steer the controller or inject
 * pointer and keys, and compare the probe's entries, the document and the undo names. The port
 * answers the view's questions from fields a test can fill and only records its commands, so no
 * dialog, save or import runs.
 */
#pragma once

// The whole Custom Visual editor over a real performance session and its
// composition controller, in a headless ImGui window, with a port that records
// the coordinator's commands and drops. The canvas rig draws the canvas alone
// at a size the test chooses.

#include "InspectorRig.h"
#include "composition/editor/SavedLookLayerEditorView.h"

#include <set>

namespace velorama::testing {

class RecordingCustomVisualPort final : public editor::CustomVisualEditorPort {
public:
    explicit RecordingCustomVisualPort(PerformanceSession& session) : session_(session) {}
    PerformanceSession& session() override { return session_; }
    void relinkMedia() override { calls.push_back("relinkMedia"); }
    // Answers from the set below, so a test turns the open document into a saved look by inserting
    // its id.
    bool isSavedLook(const Uuid& id) const override { return savedLooks.count(id) > 0; }
    void presentAddMediaPanel() override { calls.push_back("presentAddMediaPanel"); }
    void presentSaveCustomVisualDialog() override { calls.push_back("presentSaveCustomVisualDialog"); }
    void saveVisual() override { calls.push_back("saveVisual"); }
    void closeEditor() override { calls.push_back("closeEditor"); }
    void addMediaFiles(std::vector<std::filesystem::path> files, double x, double y) override
    {
        drops.push_back({"addMediaFiles", std::move(files), x, y});
    }
    void importMediaLayer(std::vector<std::filesystem::path> files, double x, double y) override
    {
        drops.push_back({"importMediaLayer", std::move(files), x, y});
    }

    // Keeps the position next to the files, because a dropped file's coordinates are part of what
    // the view must pass on.
    struct Drop {
        std::string command;
        std::vector<std::filesystem::path> files;
        double x, y;
    };
    std::vector<std::string> calls;
    std::vector<Drop> drops;
    std::set<Uuid> savedLooks;

private:
    PerformanceSession& session_;
};

// The filename is built from the name before the name is moved away; "photo" gives a layer named
// "photo" with the file "photo.png". A higher zIndex lies further to the front.
inline VisualLayer imageLayer(std::string name, int64_t zIndex = 0)
{
    VisualLayer layer = mediaLayer(VisualLayerKind::image, name + ".png", 0);
    layer.name = std::move(name);
    layer.zIndex = zIndex;
    return layer;
}

inline VisualDocument editorDocument(std::vector<VisualLayer> layers)
{
    VisualDocument document;
    document.id = Uuid::random();
    document.name = "Show";
    document.origin = VisualDocumentOrigin::user;
    document.canvasWidth = 1920;
    document.canvasHeight = 1080;
    document.layers = std::move(layers);
    return document;
}

struct LayerEditorRig {
    // Without a selected index the selection stays as opening the document left it. An index
    // outside the list throws.
    explicit LayerEditorRig(std::vector<VisualLayer> layers, std::optional<size_t> selected = std::nullopt)
    {
        controller().openDocument(editorDocument(std::move(layers)));
        // The id is read back from the controller because the layers were moved into the document.
        if (selected) controller().setSelectedLayerID(controller().document().layers.at(*selected).id);
        window = std::make_unique<EditorWindow>([this] {
            if (editor) editor->draw();
        }, 1280, 800);
        editor = std::make_unique<editor::SavedLookLayerEditorView>(port, [this] { return session.clock.now(); });
        // These frames also trigger the editor's appear action, so a test may check the resulting
        // selection at once.
        window->frame(2);
    }
    ~LayerEditorRig() { editor.reset(); }

    CompositionController& controller() { return session.session->compositionController(); }
    const VisualLayer& layer(size_t index) { return controller().document().layers.at(index); }
    bool shows(const std::string& text) const
    {
        for (const auto& entry : window->probe->entries())
            if (entry.isText && entry.identifier == text) return true;
        return false;
    }
    // Keeps entries that start with the nine characters "layerRow:" and cuts them off, so
    // "layerRow:seven" becomes "seven". The order is the drawing order of the newest frame, so a
    // change shows only after another frame.
    std::vector<std::string> rowsInOrder() const
    {
        std::vector<std::string> rows;
        for (const auto& entry : window->probe->entries())
            if (!entry.isText && entry.identifier.rfind("layerRow:", 0) == 0) rows.push_back(entry.identifier.substr(9));
        return rows;
    }

    SessionRig session;
    RecordingCustomVisualPort port{*session.session};
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::SavedLookLayerEditorView> editor;
};

// The canvas alone, `size` points large, 20 points in from the window's corner.
struct CanvasRig {
    // The default size has the document's 16:9 shape, as 1000 * 9 / 16 is 562.5. With the 20 point
    // inset it ends at 1020 by 582.5, inside the 1100 by 700 window. At least one layer is needed,
    // since the first is selected.
    explicit CanvasRig(std::vector<VisualLayer> layers, ImVec2 size = {1000, 562.5f}) : size(size)
    {
        controller().openDocument(editorDocument(std::move(layers)));
        controller().setSelectedLayerID(controller().document().layers.front().id);
        window = std::make_unique<EditorWindow>([this] {
            if (!canvas) return;
            ImGui::SetCursorScreenPos({20, 20});
            // Reads the member, since the constructor's parameter of the same name is not captured
            // and is gone when later frames draw.
            canvas->draw(this->size);
        }, 1100, 700);
        canvas = std::make_unique<editor::CompositionCanvas>(port, false);
        window->frame(2);
    }
    ~CanvasRig() { canvas.reset(); }

    CompositionController& controller() { return session.session->compositionController(); }
    const LayerTransform& transform(size_t index = 0) { return controller().document().layers.at(index).transform; }
    // A canvas point on the screen.
    ImVec2 at(ImVec2 canvasPoint) const { return {20 + canvasPoint.x, 20 + canvasPoint.y}; }
    // Presses at a canvas point, moves through `to` in a few steps and releases.
    void drag(ImVec2 from, ImVec2 to, bool release = true)
    {
        window->press(at(from));
        for (int step = 1; step <= 4; ++step) {
            const float t = float(step) / 4;
            window->moveTo(at({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
        }
        if (release) window->release();
    }

    SessionRig session;
    RecordingCustomVisualPort port{*session.session};
    ImVec2 size;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::CompositionCanvas> canvas;
};

} // namespace velorama::testing
