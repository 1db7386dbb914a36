/*
 * Turns MIDI events into control actions through a list of mappings. An event first meets the
 * learn state, which may capture or swallow it; otherwise each matching mapping resolves it by
 * behavior as a button, a relative step or an absolute level. State that outlives an event, such
 * as held buttons, toggles and takeover, sits in runtime_ under the mapping's id, apart from the
 * mappings themselves. Changes to the mappings or the takeover switch go through setters that also
 * save the profile, except while a profile is being restored.
 */
#include "control/MIDIMappingEngine.h"

#include "platform/WhileAlive.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

using Kind = MIDIInputEvent::Kind;

bool isRealTime(const MIDIInputEvent& e)
{
    return e.kind == Kind::clock || e.kind == Kind::start || e.kind == Kind::stop || e.kind == Kind::continue_;
}

bool isButtonBehavior(MIDIControlBehavior b)
{
    return b == MIDIControlBehavior::momentary || b == MIDIControlBehavior::toggle;
}

// An absent channel matches every channel, while an absent number matches no note or controller.
// Note-on and note-off both match a note mapping, so releases reach the button logic. Real-time
// events match nothing.
bool matches(const MIDIMessageMatch& match, const MIDIInputEvent& event)
{
    if (match.channel && *match.channel != event.channel) return false;
    switch (match.kind) {
    case MIDIMessageKind::note:
        return (event.kind == Kind::noteOn || event.kind == Kind::noteOff) && match.number
            && *match.number == event.note;
    case MIDIMessageKind::controlChange:
        return event.kind == Kind::controlChange && match.number && *match.number == event.controller;
    case MIDIMessageKind::pitchBend: return event.kind == Kind::pitchBend;
    }
    return false;
}

// What a button press, a relative value or an absolute output means for each destination.
std::optional<MIDIControlAction> buttonAction(const ControlDestination& d, bool isToggle, bool state)
{
    // A performance event ignores the on state, so a toggle mapping fires it on each press that
    // gets here.
    if (auto* p = std::get_if<ControlDestination::Performance>(&d.value)) return MIDIControlAction::performance(p->event);
    // A momentary press always means on; only a toggle can send 0 or switch automatic mode off.
    const bool on = isToggle ? state : true;
    if (auto* v = std::get_if<ControlDestination::VisualParameter>(&d.value)) {
        return MIDIControlAction::parameter(v->parameterID, on ? 1.0f : 0.0f);
    }
    if (std::holds_alternative<ControlDestination::Intensity>(d.value)) return MIDIControlAction::intensity(on ? 1.0f : 0.0f);
    return MIDIControlAction::autoMode(on);
}

// A performance event has no level, so it yields no action. Automatic mode turns the level into a
// switch: 0.5 and above is on, 0.49 is off.
std::optional<MIDIControlAction> levelAction(const ControlDestination& d, float value)
{
    if (std::holds_alternative<ControlDestination::Performance>(d.value)) return std::nullopt;
    if (auto* v = std::get_if<ControlDestination::VisualParameter>(&d.value)) {
        return MIDIControlAction::parameter(v->parameterID, value);
    }
    if (std::holds_alternative<ControlDestination::Intensity>(d.value)) return MIDIControlAction::intensity(value);
    return MIDIControlAction::autoMode(value >= 0.5f);
}

} // namespace

MIDIMappingEngine::MIDIMappingEngine() = default;
MIDIMappingEngine::~MIDIMappingEngine() = default;

// Runtime state is not cleared here. It is keyed by id, so a mapping that keeps its id through an
// edit also keeps its toggle and takeover state.
void MIDIMappingEngine::setMappings(std::vector<MIDIControlMapping> value)
{
    mappings.set(std::move(value));
    saveProfile();
}

void MIDIMappingEngine::setSoftTakeoverEnabled(bool value)
{
    softTakeoverEnabled.set(value);
    saveProfile();
}

void MIDIMappingEngine::attachProfileStore(std::shared_ptr<MIDIControllerProfileStore> store, MainExecutor& executor,
                                           std::function<void()> done)
{
    store_ = std::move(store);
    if (!store_) {
        if (done) done();
        return;
    }
    // The callback uses this but runs later from the executor, so it is tied to lifetime_ in case
    // the engine is gone by then.
    auto apply = whileAlive(lifetime_, [this](const std::optional<MIDIControllerProfile>& profile) {
        if (profile) restore(*profile);
    });
    // The executor is captured by reference and must outlive the load. The failure text is
    // dropped, and done still runs when there is no profile to apply.
    store_->loadAsync([&executor, apply, done = std::move(done)](std::optional<MIDIControllerProfile> profile,
                                                                   std::string) mutable {
        executor.post([apply, done = std::move(done), profile = std::move(profile)]() mutable {
            apply(profile);
            if (done) done();
        });
    });
}

void MIDIMappingEngine::restore(const MIDIControllerProfile& profile)
{
    // Both setters below save, so without this flag a restore would write the profile straight
    // back to the store.
    isRestoringProfile_ = true;
    profileID = profile.id;
    setMappings(profile.mappings);
    setSoftTakeoverEnabled(profile.softTakeoverEnabled);
    isRestoringProfile_ = false;
}

void MIDIMappingEngine::saveProfile()
{
    if (isRestoringProfile_ || !store_) return;
    MIDIControllerProfile profile;
    profile.id = profileID;
    profile.mappings = mappings.get();
    profile.softTakeoverEnabled = softTakeoverEnabled.get();
    store_->save(std::move(profile));
}

// Creates a default entry on first use. The const views use find instead, so asking about an
// unknown id adds nothing.
MIDIMappingEngine::RuntimeState& MIDIMappingEngine::runtime(const Uuid& id) { return runtime_[id]; }

std::vector<MIDIControlAction> MIDIMappingEngine::handleEvent(const MIDIInputEvent& event,
                                                              std::optional<std::string_view> sourceID,
                                                              float reference, const ParameterLookup& parameterValue)
{
    std::vector<MIDIControlAction> out;
    handleEvent(event, sourceID, reference, out, parameterValue);
    return out;
}

void MIDIMappingEngine::handleEvent(const MIDIInputEvent& event, std::optional<std::string_view> sourceID,
                                    float reference, std::vector<MIDIControlAction>& out,
                                    const ParameterLookup& parameterValue)
{
    out.clear();
    const bool edges = usesButtonEdges.get();
    const MIDILearnState& learn = learnState.get();
    // With edges on, events are swallowed while a captured control awaits confirmation, so moving
    // it triggers no mapping. Without edges they still reach the mappings.
    if (edges && std::holds_alternative<MIDILearnState::Candidate>(learn.value)) return;
    if (auto* waiting = std::get_if<MIDILearnState::Waiting>(&learn.value)) {
        // Skips the release of a key that was already down when learning began, which would
        // otherwise be captured as the chosen control.
        if (edges && event.kind == Kind::noteOff) return;
        // Real-time events can't be learned; they fall through and learning keeps waiting.
        if (!isRealTime(event)) {
            MIDIMessageMatch match;
            match.channel = event.channel;
            switch (event.kind) {
            case Kind::noteOn:
            case Kind::noteOff:
                match.kind = MIDIMessageKind::note;
                match.number = event.note;
                break;
            case Kind::controlChange:
                match.kind = MIDIMessageKind::controlChange;
                match.number = event.controller;
                break;
            default: match.kind = MIDIMessageKind::pitchBend; break;
            }
            // The new state is built in full before it is set, because waiting points into the
            // state being replaced.
            MIDILearnState captured = MIDILearnState::candidate(waiting->destination, match);
            setLearnState(std::move(captured));
            return;
        }
    }
    for (const auto& mapping : mappings.get()) {
        if (!matches(mapping.message, event)) continue;
        // A mapping bound to a device rejects other sources, but an event that comes without a
        // source id passes.
        if (mapping.devicePersistentID && sourceID && *sourceID != *mapping.devicePersistentID) continue;
        if (auto action = resolveAction(mapping, event, reference, parameterValue)) out.push_back(std::move(*action));
    }
}

std::optional<float> MIDIMappingEngine::normalizedValue(const MIDIInputEvent& event) const
{
    // 65024 is 127 × 512, so with edges on a value of 127 << 9 gives exactly 1.0, and anything
    // higher is capped there. With the other divisor the same value gives about 0.992.
    const float divisor = usesButtonEdges.get() ? 65024.0f : 65535.0f;
    switch (event.kind) {
    case Kind::noteOn: return std::min(float(event.velocity) / divisor, 1.0f);
    case Kind::controlChange: return std::min(float(event.value) / divisor, 1.0f);
    // Bend is signed: -8192 gives 0, 8191 gives 1 and the centre, 0, lands just above 0.5.
    case Kind::pitchBend: return float(event.value + 8192) / 16383.0f;
    default: return std::nullopt;
    }
}

std::optional<MIDIControlAction> MIDIMappingEngine::resolveAction(const MIDIControlMapping& mapping,
                                                                  const MIDIInputEvent& event, float reference,
                                                                  const ParameterLookup& parameterValue)
{
    const auto& destination = mapping.destination;
    const bool isToggle = mapping.behavior == MIDIControlBehavior::toggle;

    if (isButtonBehavior(mapping.behavior)) {
        if (usesButtonEdges.get()) {
            // A: press and release edges of any message kind; a held control fires once.
            bool press = false;
            switch (event.kind) {
            case Kind::noteOn: press = event.velocity != 0; break;
            case Kind::noteOff: press = false; break;
            // The threshold equals 64 << 9, so 63 << 9 (32256) still counts as released.
            case Kind::controlChange: press = event.value >= 32768; break;
            case Kind::pitchBend: press = event.value > 4096; break;
            default: return std::nullopt;
            }
            RuntimeState& state = runtime(mapping.id);
            // A release only clears the held flag and yields no action. Observers are told only if
            // the control was held.
            if (!press) {
                if (state.pressed) {
                    state.pressed = false;
                    runtimeStateChanged.notify();
                }
                return std::nullopt;
            }
            // A controller sends many values while it stays above the threshold; only the first
            // one acts until it drops below again.
            if (state.pressed) return std::nullopt;
            state.pressed = true;
            if (isToggle) {
                state.toggle = !state.toggle;
                state.hasToggle = true;
            }
            runtimeStateChanged.notify();
            return buttonAction(destination, isToggle, state.toggle);
        }
        // B: note-ons with a velocity only.
        if (event.kind != Kind::noteOn || event.velocity == 0) return std::nullopt;
        // The pressed flag is not used in this mode, so each note-on with a velocity acts, even
        // without a note-off in between.
        RuntimeState& state = runtime(mapping.id);
        if (isToggle) {
            state.toggle = !state.toggle;
            state.hasToggle = true;
            runtimeStateChanged.notify();
        }
        return buttonAction(destination, isToggle, state.toggle);
    }

    if (mapping.behavior == MIDIControlBehavior::relativeTwosComplement
        || mapping.behavior == MIDIControlBehavior::relativeBinaryOffset) {
        // C: endless encoders step from the current value.
        if (event.kind != Kind::controlChange) return std::nullopt;
        if (std::holds_alternative<ControlDestination::Performance>(destination.value)) return std::nullopt;
        const int v = event.value >> 9;
        // With two's complement, 1 steps up by 1 and 127 down by 1 (127 - 128). With binary
        // offset, 64 is rest, 65 is +1 and 63 is -1.
        const int step = mapping.behavior == MIDIControlBehavior::relativeTwosComplement ? (v <= 63 ? v : v - 128)
                                                                                         : v - 64;
        double start = reference;
        // A parameter that is unknown or not finite falls back to the reference as its start.
        if (auto* p = std::get_if<ControlDestination::VisualParameter>(&destination.value); p && parameterValue) {
            if (auto current = parameterValue(p->parameterID); current && std::isfinite(*current)) start = *current;
        }
        // One step is 1/127 of the range: from 0.5, a step of -1 gives about 0.492.
        double r = start + double(step) / 127.0;
        // Negated so that a start that is not a number also ends at 0; a plain r <= 0.0 would let
        // it through.
        if (!(r > 0.0)) r = 0.0;
        if (r > 1.0) r = 1.0;
        return levelAction(destination, float(r));
    }

    // D: absolute.
    auto normalized = normalizedValue(event);
    if (!normalized) return std::nullopt;
    float v = std::isfinite(*normalized) ? *normalized : 0.0f;
    const auto& t = mapping.valueTransform;
    if (t.inverted) v = 1.0f - v;
    v = std::clamp(v, 0.0f, 1.0f);
    float exponent = t.curve;
    // The floor keeps the power defined at v = 0, where a negative exponent would give infinity
    // and a zero exponent would give 1.
    if (!std::isfinite(exponent)) exponent = 1.0f;
    else if (exponent <= 0.05f) exponent = 0.05f;
    const float p = std::pow(v, exponent);
    const float lo = std::isfinite(t.minimum) ? t.minimum : 0.0f;
    const float hi = std::isfinite(t.maximum) ? t.maximum : 1.0f;
    // With v = 0.5, curve 2 and a range of 0.2 to 0.8, p is 0.25 and the result 0.35. A maximum
    // below the minimum simply reverses the direction.
    const float o = lo + p * (hi - lo);

    if (std::holds_alternative<ControlDestination::Performance>(destination.value)) return std::nullopt;
    if (std::holds_alternative<ControlDestination::Intensity>(destination.value) && softTakeoverEnabled.get()) {
        RuntimeState& state = runtime(mapping.id);
        // Until armed, the knob passes if it crosses the reference between two events or lands
        // within the tolerance. With a reference of 0.5, a first value of 0.2 is withheld; a next
        // value of 0.7 spans 0.5 and passes, though it is 0.2 away. Once armed, the mapping passes
        // every value until resetTakeover or removeMapping disarms it.
        if (!state.armed) {
            const std::optional<float> q = state.previous;
            // Stored even when the value is withheld, since the next event needs it for the
            // crossing test.
            state.previous = o;
            bool pass = false;
            if (q && std::min(*q, o) <= reference && reference <= std::max(*q, o)) {
                pass = true;
            } else {
                // Written so that a reference that is not a number withholds.
                pass = std::fabs(o - reference) <= takeoverTolerance;
            }
            if (!pass) {
                runtimeStateChanged.notify();
                return std::nullopt;
            }
            state.armed = true;
            runtimeStateChanged.notify();
        }
    }
    return levelAction(destination, o);
}

// Does nothing unless a control has been captured. Without a given behavior, a note becomes
// momentary and anything else absolute.
std::optional<MIDIControlMapping> MIDIMappingEngine::commitLearnCandidate(std::optional<MIDIControlBehavior> behavior)
{
    auto* candidate = std::get_if<MIDILearnState::Candidate>(&learnState.get().value);
    if (!candidate) return std::nullopt;
    MIDIControlMapping mapping;
    mapping.id = Uuid::random();
    mapping.message = candidate->match;
    mapping.destination = candidate->destination;
    mapping.behavior = behavior ? *behavior
                                : (candidate->match.kind == MIDIMessageKind::note ? MIDIControlBehavior::momentary
                                                                                  : MIDIControlBehavior::absolute);
    mapping.valueTransform = MIDIValueTransform{};
    auto next = mappings.get();
    next.push_back(mapping);
    setMappings(std::move(next));
    // Comes last, because candidate points into the learn state and is invalid once that is
    // replaced.
    setLearnState(MIDILearnState::inactive());
    return mapping;
}

void MIDIMappingEngine::removeMapping(const Uuid& id)
{
    auto next = mappings.get();
    std::erase_if(next, [&](const MIDIControlMapping& m) { return m.id == id; });
    setMappings(std::move(next));
    // The entry is reset rather than erased, so a mapping that comes back under the same id starts
    // with its toggle off and must meet the reference again.
    if (auto it = runtime_.find(id); it != runtime_.end()) {
        // The pressed flag stays, as a held control's release is still to come.
        it->second.toggle = false;
        it->second.hasToggle = false;
        it->second.previous.reset();
        it->second.armed = false;
        runtimeStateChanged.notify();
    }
}

void MIDIMappingEngine::resetTakeover()
{
    for (auto& [id, state] : runtime_) {
        state.armed = false;
        // Forgotten too, so a position from before the reset can't count as one side of a
        // crossing.
        state.previous.reset();
    }
    runtimeStateChanged.notify();
}

std::set<Uuid> MIDIMappingEngine::pressedMappings() const
{
    std::set<Uuid> out;
    for (const auto& [id, state] : runtime_)
        if (state.pressed) out.insert(id);
    return out;
}

std::set<Uuid> MIDIMappingEngine::takeoverArmed() const
{
    std::set<Uuid> out;
    for (const auto& [id, state] : runtime_)
        if (state.armed) out.insert(id);
    return out;
}

std::optional<bool> MIDIMappingEngine::toggleState(const Uuid& id) const
{
    auto it = runtime_.find(id);
    // hasToggle separates a mapping never toggled, which gives none, from one toggled back to off,
    // which gives false.
    if (it == runtime_.end() || !it->second.hasToggle) return std::nullopt;
    return it->second.toggle;
}

std::optional<float> MIDIMappingEngine::previousAbsoluteValue(const Uuid& id) const
{
    auto it = runtime_.find(id);
    if (it == runtime_.end()) return std::nullopt;
    // Recorded only while an Energy mapping is not yet armed, so after arming this stays at the
    // value that armed it and doesn't follow the knob.
    return it->second.previous;
}

} // namespace velorama
