#pragma once

// What the control bridge needs of the application coordinator, which sits
// above it: the session, the library's banks and documents, and the few
// coordinator operations that MIDI and OSC trigger. The coordinator side
// implements it; the bridge holds it without owning it.

#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocument.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Uuid.h"

#include <optional>
#include <vector>

namespace velorama {

class PerformanceSession;

class ControlBridgeCoordinator {
public:
    virtual ~ControlBridgeCoordinator() = default;

    virtual PerformanceSession& session() = 0;
    virtual const std::vector<VisualBank>& libraryBanks() const = 0;
    virtual const std::vector<VisualDocument>& libraryDocuments() const = 0;
    // The world of the document's first visible generated layer that has one.
    virtual std::optional<VisualSystemID> primaryVisualSystemID(const VisualDocument& document) const = 0;

    // Notifies only when the bank changes.
    virtual void setSelectedBankID(std::optional<Uuid> bank) = 0;
    // Plays a built-in world: its live-set preset when there is one.
    virtual void selectWorld(const VisualSystemID& world) = 0;
    // Holds automatic mode and loads the active world into the composition.
    virtual void beginEditingActiveVisual() = 0;
    // Makes the composition being edited a Custom Visual of the library.
    virtual void createCustomVisual() = 0;
};

} // namespace velorama
