#include "session/AutomationDirector.h"

namespace velorama {

namespace {

constexpr size_t kPhraseEnergyCapacity = 13;
constexpr size_t kRecentCapacity = 8;

} // namespace

AutomationDirector::AutomationDirector(const AutomationWorldLookup& worlds) : worlds_(worlds)
{
    state_.narrativePhraseEnergies.reserve(kPhraseEnergyCapacity);
    state_.recentVisualIDs.reserve(kRecentCapacity);
}

// Observers hear of a change once, after the whole operation, and only when a
// stored value differs; without observers nothing is compared or copied.
template <class Change> void AutomationDirector::publishing(Change&& change)
{
    if (observers_.empty() && structureObservers_.empty()) {
        change();
        return;
    }
    const AutomationDirectorState before = state_;
    change();
    if (!(state_.structure == before.structure)) structureObservers_.notify(state_.structure);
    if (!(state_ == before)) observers_.notify(state_);
}

void AutomationDirector::setState(AutomationDirectorState state)
{
    publishing([&] { state_ = std::move(state); });
}

Subscription AutomationDirector::observe(std::function<void(const AutomationDirectorState&)> observer)
{
    return observers_.subscribe(std::move(observer));
}

Subscription AutomationDirector::observeStructure(std::function<void(const MusicalStructureSnapshot&)> observer)
{
    return structureObservers_.subscribe(std::move(observer));
}

void AutomationDirector::reset()
{
    publishing([&] { resetState(); });
}

void AutomationDirector::resetState()
{
    // Keep the lists' storage so the frames after a reset allocate nothing.
    std::vector<float> energies = std::move(state_.narrativePhraseEnergies);
    std::vector<VisualSystemID> recent = std::move(state_.recentVisualIDs);
    energies.clear();
    recent.clear();
    state_ = AutomationDirectorState{};
    state_.narrativePhraseEnergies = std::move(energies);
    state_.recentVisualIDs = std::move(recent);
}

} // namespace velorama
