#include "app/workspace/CoordinatorEditorPort.h"

#include "app/coordinator/AppCoordinator.h"

namespace velorama::ui {

PerformanceSession& CoordinatorEditorPort::session() { return coordinator_.session(); }

void CoordinatorEditorPort::relinkMedia() { coordinator_.relinkMedia(); }

} // namespace velorama::ui
