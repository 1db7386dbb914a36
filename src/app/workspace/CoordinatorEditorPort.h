#pragma once

// The Custom Visual editor's port over the coordinator: its session (and
// through it the composition controller), its saved looks and the commands
// of the editor's header and file drops, and the editor's live picture. Main
// thread only, as the coordinator is.

#include "composition/editor/CustomVisualEditorPort.h"

namespace velorama {

class AppCoordinator;

namespace ui {

class CoordinatorEditorPort final : public editor::CustomVisualEditorPort {
public:
    explicit CoordinatorEditorPort(AppCoordinator& coordinator, PreviewSurfaceView* preview = nullptr)
        : coordinator_(coordinator), preview_(preview)
    {
    }

    PerformanceSession& session() override;
    void relinkMedia() override;
    bool isSavedLook(const Uuid& documentID) const override;
    void presentAddMediaPanel() override;
    void presentSaveCustomVisualDialog() override;
    void saveVisual() override;
    void closeEditor() override;
    void addMediaFiles(std::vector<std::filesystem::path> files, double x, double y) override;
    void importMediaLayer(std::vector<std::filesystem::path> files, double x, double y) override;
    PreviewSurfaceView* preview() override { return preview_; }

private:
    AppCoordinator& coordinator_;
    PreviewSurfaceView* preview_;
};

} // namespace ui
} // namespace velorama
