#pragma once

// The control bridge's view of the application coordinator: straight
// forwards to the coordinator and its session, nothing copied or kept.

#include "control/ControlBridgeCoordinator.h"

namespace velorama {

class AppCoordinator;

class AppCoordinatorControlPort final : public ControlBridgeCoordinator {
public:
    // The coordinator must outlive the port.
    explicit AppCoordinatorControlPort(AppCoordinator& coordinator) : coordinator_(coordinator) {}

    PerformanceSession& session() override;
    const std::vector<VisualBank>& libraryBanks() const override;
    const std::vector<VisualDocument>& libraryDocuments() const override;
    std::optional<VisualSystemID> primaryVisualSystemID(const VisualDocument& document) const override;
    void setSelectedBankID(std::optional<Uuid> bank) override;
    void selectWorld(const VisualSystemID& world) override;
    void beginEditingActiveVisual() override;
    void createCustomVisual() override;

private:
    AppCoordinator& coordinator_;
};

} // namespace velorama
