#pragma once

// Decides what every incoming MIDI event means: holds the mappings, runs MIDI
// learn, and turns each event into actions. Buttons act on press and release
// edges (or, without edges, on note-ons only), toggles keep their state,
// relative encoders step, absolute values are shaped, and soft takeover keeps
// a knob on the Energy from jumping it until the knob meets the current value.
//
// Main thread only. `learnState`, `mappings`, `softTakeoverEnabled` and
// `usesButtonEdges` are observable (observers hear only real changes); the
// per-mapping tables report their in-place changes through
// `runtimeStateChanged`. Assigning `mappings` or `softTakeoverEnabled`
// saves the profile every time; restoring one saves nothing.

#include "control/MIDIControlAction.h"
#include "control/MIDIControllerProfileStore.h"
#include "control/MIDILearnState.h"
#include "model/performance/MIDIInputEvent.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velorama {

class MIDIMappingEngine final {
public:
    // The current value of a world parameter, for relative steps; none when unknown.
    using ParameterLookup = std::function<std::optional<double>(std::string_view parameterID)>;

    static constexpr float takeoverTolerance = 0.06f;

    MIDIMappingEngine();
    ~MIDIMappingEngine();
    MIDIMappingEngine(const MIDIMappingEngine&) = delete;
    MIDIMappingEngine& operator=(const MIDIMappingEngine&) = delete;

    Observable<MIDILearnState> learnState{MIDILearnState::inactive()};
    Observable<std::vector<MIDIControlMapping>> mappings;
    Observable<bool> softTakeoverEnabled{true};
    Observable<bool> usesButtonEdges{false};
    ObserverList<> runtimeStateChanged;

    // The controller profile in use: a fresh id until a profile is restored.
    Uuid profileID = Uuid::random();

    void setLearnState(MIDILearnState state) { learnState.set(std::move(state)); }
    void setMappings(std::vector<MIDIControlMapping> value);
    void setSoftTakeoverEnabled(bool value);
    void setUsesButtonEdges(bool value) { usesButtonEdges.set(value); }

    // Keeps the store and restores its profile: the load runs on the store's
    // queue and the result is applied on `executor`'s loop, then `done` runs.
    // A failed or missing profile leaves everything as it is.
    void attachProfileStore(std::shared_ptr<MIDIControllerProfileStore> store, MainExecutor& executor,
                            std::function<void()> done = {});
    // Applies a loaded profile: its id, mappings and takeover switch.
    void restore(const MIDIControllerProfile& profile);

    // The actions for one event, in mapping order. `reference` is the current
    // Energy: what soft takeover compares with, and where a relative step on
    // the Energy or automatic mode starts. A relative step on a parameter
    // starts from that parameter's value when `parameterValue` knows it.
    std::vector<MIDIControlAction> handleEvent(const MIDIInputEvent& event, std::optional<std::string_view> sourceID,
                                               float reference, const ParameterLookup& parameterValue = {});
    // The same into `out` (cleared first), which keeps its capacity.
    void handleEvent(const MIDIInputEvent& event, std::optional<std::string_view> sourceID, float reference,
                     std::vector<MIDIControlAction>& out, const ParameterLookup& parameterValue = {});

    std::optional<MIDIControlMapping> commitLearnCandidate(std::optional<MIDIControlBehavior> behavior = std::nullopt);
    void removeMapping(const Uuid& id);
    // Every Energy mapping has to meet the current value again.
    void resetTakeover();
    void saveProfile();

    // Views of the per-mapping tables.
    std::set<Uuid> pressedMappings() const;
    std::set<Uuid> takeoverArmed() const;
    std::optional<bool> toggleState(const Uuid& id) const;
    std::optional<float> previousAbsoluteValue(const Uuid& id) const;

    // 0…1 for an event with a level, none for note-off and real-time events.
    std::optional<float> normalizedValue(const MIDIInputEvent& event) const;

private:
    struct RuntimeState {
        bool pressed = false;
        bool toggle = false;
        bool hasToggle = false;
        bool armed = false;
        std::optional<float> previous;
    };

    std::optional<MIDIControlAction> resolveAction(const MIDIControlMapping& mapping, const MIDIInputEvent& event,
                                                   float reference, const ParameterLookup& parameterValue);
    RuntimeState& runtime(const Uuid& id);

    std::unordered_map<Uuid, RuntimeState> runtime_;
    std::shared_ptr<MIDIControllerProfileStore> store_;
    bool isRestoringProfile_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
