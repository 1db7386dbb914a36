#pragma once

// The Custom Visual editor's port over the coordinator: its session (and
// through it the composition controller) and its relink command. Main thread
// only, as the coordinator is.

#include "composition/editor/CompositionEditorPort.h"

namespace velorama {

class AppCoordinator;

namespace ui {

class CoordinatorEditorPort final : public editor::CompositionEditorPort {
public:
    explicit CoordinatorEditorPort(AppCoordinator& coordinator) : coordinator_(coordinator) {}

    PerformanceSession& session() override;
    void relinkMedia() override;

private:
    AppCoordinator& coordinator_;
};

} // namespace ui
} // namespace velorama
