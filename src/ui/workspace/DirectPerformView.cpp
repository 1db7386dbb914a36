#include "ui/workspace/DirectPerformView.h"

#include <imgui.h>

namespace velorama::ui {

DirectPerformView::DirectPerformView(AppCoordinator& coordinator, DirectWorkspace& workspace,
                                     std::function<void()> saveSetup)
    : coordinator_(coordinator), workspace_(workspace), saveSetup_(std::move(saveSetup))
{
}

// The controls arrive with the performance panel; until then the panel is empty.
void DirectPerformView::draw() {}

} // namespace velorama::ui
