#pragma once

// The control bridge's coordinator for benchmarks that measure control input
// against a real session: only the session answers; the library is empty and
// the commands the measured inputs never reach do nothing.

#include "control/ControlBridgeCoordinator.h"
#include "session/PerformanceSession.h"

#include <optional>
#include <vector>

namespace velorama::bench {

class SessionOnlyCoordinator final : public ControlBridgeCoordinator {
public:
    explicit SessionOnlyCoordinator(PerformanceSession& session) : session_(session) {}
    PerformanceSession& session() override { return session_; }
    const std::vector<VisualBank>& libraryBanks() const override { return banks_; }
    const std::vector<VisualDocument>& libraryDocuments() const override { return documents_; }
    std::optional<VisualSystemID> primaryVisualSystemID(const VisualDocument&) const override { return std::nullopt; }
    void setSelectedBankID(std::optional<Uuid>) override {}
    void selectWorld(const VisualSystemID&) override {}
    void beginEditingActiveVisual() override {}
    void createCustomVisual() override {}

private:
    PerformanceSession& session_;
    std::vector<VisualBank> banks_;
    std::vector<VisualDocument> documents_;
};

} // namespace velorama::bench
