/*
 * Library lists and the bank selection go directly through the coordinator's properties, while the
 * other commands run its methods.
 */
#include "app/coordinator/AppCoordinatorControlPort.h"

#include "app/coordinator/AppCoordinator.h"

namespace velorama {

PerformanceSession& AppCoordinatorControlPort::session() { return coordinator_.session(); }

// Returns a reference, not a snapshot, so copy whatever must outlast a library change.
const std::vector<VisualBank>& AppCoordinatorControlPort::libraryBanks() const
{
    return coordinator_.libraryBanks.get();
}

const std::vector<VisualDocument>& AppCoordinatorControlPort::libraryDocuments() const
{
    return coordinator_.libraryDocuments.get();
}

std::optional<VisualSystemID> AppCoordinatorControlPort::primaryVisualSystemID(const VisualDocument& document) const
{
    // A static call, given only the document and not this port's coordinator.
    return AppCoordinator::primaryVisualSystemID(document);
}

void AppCoordinatorControlPort::setSelectedBankID(std::optional<Uuid> bank)
{
    // An empty optional passes through unchanged, and an id is not checked here against
    // libraryBanks.
    coordinator_.selectedBankID.set(std::move(bank));
}

void AppCoordinatorControlPort::selectWorld(const VisualSystemID& world) { coordinator_.selectWorld(world); }

void AppCoordinatorControlPort::beginEditingActiveVisual() { coordinator_.beginEditingActiveVisual(); }

void AppCoordinatorControlPort::createCustomVisual() { coordinator_.createCustomVisual(); }

} // namespace velorama
