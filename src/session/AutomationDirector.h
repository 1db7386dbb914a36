#pragma once

// Follows the musical structure frame by frame (groove, build, pre-drop, drop,
// peak, breakdown), predicts and confirms drops, keeps a slower narrative of
// the show, and decides when the session changes to which world and with
// which transition.
//
// Owned by the performance session; main thread only. Every operation runs to
// completion and then tells the observers once when the state changed:
// observe() for any stored value, observeStructure() for the published
// structure. Writing an equal value notifies nobody.

#include "platform/Observable.h"
#include "session/AutomationDirectorState.h"
#include "session/AutomationWorldLookup.h"

#include <functional>

namespace velorama {

class AutomationDirector {
public:
    explicit AutomationDirector(const AutomationWorldLookup& worlds = AutomationWorldLookup::catalogue());
    AutomationDirector(const AutomationDirector&) = delete;
    AutomationDirector& operator=(const AutomationDirector&) = delete;

    // The published reading of the music, as a copy.
    MusicalStructureSnapshot structure() const { return state_.structure; }
    const AutomationDirectorState& state() const { return state_; }
    // Replaces every stored value at once; observers hear of it only when
    // something differs.
    void setState(AutomationDirectorState state);

    [[nodiscard]] Subscription observe(std::function<void(const AutomationDirectorState&)> observer);
    [[nodiscard]] Subscription observeStructure(std::function<void(const MusicalStructureSnapshot&)> observer);

    // Every stored value back to its initial value.
    void reset();

private:
    template <class Change> void publishing(Change&& change);
    void resetState();

    const AutomationWorldLookup& worlds_;
    AutomationDirectorState state_;
    ObserverList<const AutomationDirectorState&> observers_;
    ObserverList<const MusicalStructureSnapshot&> structureObservers_;
};

} // namespace velorama
