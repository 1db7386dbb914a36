/*
 * Turns MIDI and OSC input into actions on the session and the library. A MIDI envelope passes the
 * source filter, the clock and the mapping engine, whose resulting actions are then applied; an
 * OSC command is applied directly, and both routes share the code that edits a world parameter.
 * Start-up does its slow work on the MIDI lifecycle queue and returns to the main executor to
 * start the inputs the preferences enable. Each input's callbacks are tied to a token of that run,
 * so a restart leaves the earlier ones without effect. Preferences are saved before an input
 * starts, because starting reads them back.
 */
#include "control/DirectControlBridge.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/WhileAlive.h"
#include "session/PerformanceSession.h"
#include "session/VisualSystemControlName.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

namespace velorama {

namespace {

template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// These kinds serve the clock only; handleMIDIEnvelope drops them before labels and mappings.
bool isRealTime(const MIDIInputEvent& event)
{
    using K = MIDIInputEvent::Kind;
    return event.kind == K::clock || event.kind == K::start || event.kind == K::stop || event.kind == K::continue_;
}

// Wall-clock time, for the published time of the last input. Intervals are measured with the
// executor's clock instead, which this value must not be mixed with.
double secondsSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string messageLabel(const MIDIInputEvent& event)
{
    // Channels count from 0 in the event and from 1 in the label.
    const std::string channel = std::to_string(int(event.channel) + 1);
    switch (event.kind) {
    case MIDIInputEvent::Kind::noteOn:
        return localizedWith("Note %@ · channel %@", std::to_string(int(event.note)), channel);
    case MIDIInputEvent::Kind::noteOff:
        return localizedWith("Note off %@ · channel %@", std::to_string(int(event.note)), channel);
    case MIDIInputEvent::Kind::controlChange:
        // Dividing by 512 brings the value to the seven-bit scale: 65535 shows as 127 and 32768 as
        // 64.
        return localizedWith("CC %@ · channel %@", std::to_string(int(event.controller)), channel) +
               localizedWith(" · value %@", std::to_string(event.value / 512));
    case MIDIInputEvent::Kind::pitchBend: return localizedWith("Pitch bend · channel %@", channel);
    default: return {};
    }
}

// The visitor has no catch-all, so a new destination case does not compile until a behaviour is
// chosen for it.
MIDIControlBehavior learnedBehavior(const ControlDestination& destination)
{
    return std::visit(Overloaded{
                          [](const ControlDestination::Performance&) { return MIDIControlBehavior::momentary; },
                          [](const ControlDestination::AutoMode&) { return MIDIControlBehavior::toggle; },
                          [](const ControlDestination::Intensity&) { return MIDIControlBehavior::absolute; },
                          [](const ControlDestination::VisualParameter&) { return MIDIControlBehavior::absolute; },
                      },
                      destination.value);
}

} // namespace

DirectControlBridge::DirectControlBridge(ControlBridgeCoordinator& coordinator, DirectPreferences& preferences,
                                         MIDIBackend midiBackend)
    : coordinator_(coordinator), preferences_(preferences), midiBackend_(midiBackend), midi_(midiBackend)
{
    mappings_.setUsesButtonEdges(true);
    // The list is a member reused for each envelope, so events with up to eight actions need no
    // allocation here.
    actions_.reserve(8);
}

DirectControlBridge::~DirectControlBridge()
{
    // Goes first, so that work already posted under this token does nothing once destruction has
    // begun.
    lifetime_.reset();
    parameterEditTask_.cancel();
    midiTask_.cancel();
    sourceTask_.cancel();
    oscTask_.cancel();
    oscStateTask_.cancel();
    testConnection = nullptr;
}

MainExecutor& DirectControlBridge::executor() { return coordinator_.session().executor(); }

void DirectControlBridge::savePreferences(const std::function<void(DirectPreferenceDocument&)>& change)
{
    // updateValue writes the whole document at once.
    preferences_.updateValue(change);
}

// ---- Start-up

void DirectControlBridge::start(Done done)
{
    // Making the store's folder and asking the MIDI system for its ports wait
    // on the disk and the MIDI server, so they run on the MIDI lifecycle queue.
    MainExecutor& loop = executor();
    // The weak copy is taken here, before the work leaves this thread. On the queue the lambda
    // must not touch members; it uses only its captures and a static call, and `this` is used
    // again only behind whileAlive on the executor.
    std::weak_ptr<int> alive = lifetime_;
    const MIDIBackend backend = midiBackend_;
    midi_.lifecycleQueue().async([this, &loop, alive, backend, done = std::move(done)] {
        std::shared_ptr<MIDIControllerProfileStore> store;
        try {
            store = std::make_shared<MIDIControllerProfileStore>();
        } catch (const std::exception&) {
            // Without a store the engine keeps its defaults.
        }
        SourceList available = MIDIService::availableSources(backend);
        loop.post(whileAlive(alive, [this, &loop, alive, store, available, done] {
            // With a store, the rest of the start-up waits for the attachment to call back, so no
            // input is started before that. Without one it goes on at once.
            if (!store) return continueStart(available, done);
            mappings_.attachProfileStore(store, loop,
                                         whileAlive(alive, [this, available, done] { continueStart(available, done); }));
        }));
    });
}

void DirectControlBridge::continueStart(SourceList available, Done done)
{
    setSources(std::move(available));
    if (preferences_.value().midiEnabled) startMIDI();
    if (preferences_.value().oscEnabled) startOSC();
    // Runs after both inputs have been asked to start. MIDI reports its result later, so done does
    // not mean that MIDI is receiving.
    if (done) done();
}

// ---- MIDI input

void DirectControlBridge::startMIDI()
{
    // Makes a second start a restart and clears the learn state, the takeover and the last input
    // of the former run.
    stopMIDI();
    midi_.setSelectedSourceID(preferences_.value().midiSourceID);
    midi_.refreshConnections();
    // Subscribed before the service starts, but consumed only once the start has succeeded. A
    // source list needs a buffer of one, since each list replaces the one before it.
    midiTask_.stream = midi_.envelopes(StreamBufferPolicy::newest(512));
    sourceTask_.stream = midi_.sourceLists(StreamBufferPolicy::newest(1));
    setMIDIStarting(true);
    setMIDIIssue(std::nullopt);

    // Fresh tokens let go of the former ones, so a late completion of an earlier start cannot act
    // on these streams.
    midiTask_.token = std::make_shared<int>(0);
    sourceTask_.token = std::make_shared<int>(0);
    sourceTask_.stream.consumeOn(executor(), whileAlive(sourceTask_.token,
                                                        [this](SourceList list) { receiveSourceList(list); }));
    MainExecutor& loop = executor();
    std::weak_ptr<int> task = midiTask_.token;
    // The completion only posts; the token is checked on the executor, where stopping or
    // restarting MIDI may have dropped it in the meantime.
    midi_.start([this, &loop, task](std::optional<MIDIServiceError> error) {
        loop.post(whileAlive(task, [this, task, error] { beginMIDIInput(task, error); }));
    });
}

void DirectControlBridge::beginMIDIInput(std::weak_ptr<int> task, std::optional<MIDIServiceError> error)
{
    setMIDIStarting(false);
    if (error) {
        setMIDIIssue(localizedDescription(*error));
        // A failed start ends both subscriptions, while the saved preference stays enabled and the
        // next start tries again.
        midiTask_.cancel();
        sourceTask_.cancel();
        return;
    }
    midiTask_.stream.consumeOn(executor(), whileAlive(std::move(task), [this](const MIDIInputEnvelope& envelope) {
                                   handleMIDIEnvelope(envelope);
                               }));
}

void DirectControlBridge::receiveSourceList(const SourceList& list)
{
    // Lists compare element by element on id, name and endpoint.
    setSources(list);
}

void DirectControlBridge::stopMIDI()
{
    // The subscriptions end before the service stops, so the state cleared below is not filled
    // again by envelopes from this run.
    midiTask_.cancel();
    sourceTask_.cancel();
    midi_.stop();
    mappings_.setLearnState(MIDILearnState::inactive());
    mappings_.resetTakeover();
    setMIDIStarting(false);
    setLastInput(std::nullopt);
    setLastMIDIInputAt(std::nullopt);
    // Together with the cleared input time, this lets the first message after a restart be
    // labelled without waiting for the interval.
    lastInputPublication_ = 0.0;
    setLearnedSourceID(std::nullopt);
}

void DirectControlBridge::setMIDIEnabled(bool enabled)
{
    // Saved first because startMIDI takes the chosen source from the preferences.
    savePreferences([&](DirectPreferenceDocument& document) { document.midiEnabled = enabled; });
    if (enabled) startMIDI();
    else stopMIDI();
}

// Switches the source without restarting the service. Learning and takeover are reset because they
// belong to the controller used so far. No id means that handleMIDIEnvelope accepts every source.
void DirectControlBridge::selectMIDISource(std::optional<std::string> sourceID)
{
    savePreferences([&](DirectPreferenceDocument& document) { document.midiSourceID = sourceID; });
    setLastInput(std::nullopt);
    setLastMIDIInputAt(std::nullopt);
    lastInputPublication_ = 0.0;
    setLearnedSourceID(std::nullopt);
    mappings_.setLearnState(MIDILearnState::inactive());
    mappings_.resetTakeover();
    midi_.setSelectedSourceID(std::move(sourceID));
    midi_.refreshConnections();
}

// ---- OSC input

void DirectControlBridge::startOSC()
{
    stopOSC();
    const uint64_t generation = ++oscGeneration_;
    oscTask_.stream = osc_.commands();
    oscStateTask_.stream = osc_.listenerStates();
    oscTask_.token = std::make_shared<int>(0);
    oscStateTask_.token = std::make_shared<int>(0);
    // Both the token and the generation are checked, so a command from an earlier run neither
    // counts nor acts.
    oscTask_.stream.consumeOn(executor(), whileAlive(oscTask_.token, [this, generation](const OSCCommand& command) {
                                  if (generation != oscGeneration_) return;
                                  setReceivedOSCCount(receivedOSCCount.get() + 1);
                                  handleOSCCommand(command);
                              }));
    oscStateTask_.stream.consumeOn(executor(),
                                   whileAlive(oscStateTask_.token, [this, generation](OSCListenerState state) {
                                       if (generation != oscGeneration_) return;
                                       setOSCState(std::move(state));
                                   }));
    const auto& document = preferences_.value();
    // The preference says whether the local network may send, the receiver whether only this
    // machine may, hence the negation.
    if (const auto error = osc_.start(document.oscPort, !document.oscLAN, false))
        setOSCState(OSCListenerState::failed(localizedDescription(*error)));
}

void DirectControlBridge::stopOSC()
{
    // Raised before anything is cancelled, so callbacks of the run being stopped no longer match.
    ++oscGeneration_;
    oscTask_.cancel();
    oscStateTask_.cancel();
    osc_.stop();
    setOSCState(OSCListenerState::stopped());
}

void DirectControlBridge::setOSCEnabled(bool enabled)
{
    savePreferences([&](DirectPreferenceDocument& document) { document.oscEnabled = enabled; });
    if (enabled) startOSC();
    else stopOSC();
}

// ---- Actions

void DirectControlBridge::setIntensity(double value, bool fromMIDI)
{
    // Needed before the clamp, which would let NaN through.
    if (!std::isfinite(value)) return;
    // A change from elsewhere moves the value away from where the knob stands, so the takeover
    // starts over. A change that came from MIDI leaves it alone.
    if (!fromMIDI) mappings_.resetTakeover();
    coordinator_.session().setSceneMotion(float(std::clamp(value, 0.0, 1.0)));
}

void DirectControlBridge::commitLearnedMapping()
{
    // Points into the observable's current state, so it must not be used after the commit below,
    // which may replace that state.
    const auto* candidate = std::get_if<MIDILearnState::Candidate>(&mappings_.learnState.get().value);
    if (!candidate) return;
    const auto mapping = mappings_.commitLearnCandidate(learnedBehavior(candidate->destination));
    if (!mapping) return;
    // Works on a copy and sets the whole list, then stores the profile, so that the saved entry
    // already carries the device it was learned from.
    auto list = mappings_.mappings.get();
    for (auto& entry : list)
        if (entry.id == mapping->id) entry.devicePersistentID = learnedSourceID.get();
    mappings_.setMappings(std::move(list));
    mappings_.saveProfile();
}

void DirectControlBridge::applyVisualParameter(const std::string& parameterID, float value)
{
    if (!std::isfinite(value)) return;
    auto& session = coordinator_.session();
    const auto& descriptors = VisualSystemCatalog::parameterDescriptors(session.interface().activeVisualSystemID.get());
    // Checked before any editing starts, so a name the active world lacks does not turn the
    // composition into a Custom Visual.
    const bool known = std::any_of(descriptors.begin(), descriptors.end(),
                                   [&](const VisualParameterDescriptor& d) { return d.id == parameterID; });
    if (!known) return;

    // The order matters: the first call loads the active world into the composition, and the
    // second makes a Custom Visual of that composition.
    coordinator_.beginEditingActiveVisual();
    coordinator_.createCustomVisual();
    // Opened by the first value of a sweep and left open for the following ones, which only set
    // their value.
    if (!parameterTransactionOpen_) {
        session.compositionController().beginEditTransaction();
        parameterTransactionOpen_ = true;
    }
    session.setVisualParameterLive(parameterID, double(value));
    // Every value schedules the finish anew, so values that come closer together than
    // parameterEditMergeSeconds end up in one edit. The lifetime token keeps the task from running
    // on a destroyed bridge.
    parameterEditTask_ = executor().schedule(parameterEditMergeSeconds,
                                             whileAlive(lifetime_, [this] { finishParameterEdit(); }));
}

void DirectControlBridge::finishParameterEdit()
{
    parameterEditTask_.cancel();
    if (!parameterTransactionOpen_) return;
    // Cleared before the commit, so a call made from within it returns at the check above and does
    // not commit twice.
    parameterTransactionOpen_ = false;
    coordinator_.session().compositionController().commitEditTransaction(parameterEditName);
}

// ---- MIDI dispatch

void DirectControlBridge::handleMIDIEnvelope(const MIDIInputEnvelope& envelope)
{
    const auto& document = preferences_.value();
    // Stands before the clock, so with a source chosen, clock messages from other devices are
    // ignored too.
    if (document.midiSourceID && *document.midiSourceID != envelope.sourceID) return;

    auto& session = coordinator_.session();
    if (document.midiClock) {
        // An envelope without a usable arrival time is given the present monotonic time.
        const double arrival = envelope.receivedAt > 0.0 ? envelope.receivedAt : monotonicNow();
        session.clockController().handleMIDIClockEvent(envelope.event, arrival);
    }
    // MIDI clock sends 24 messages per quarter note, which is 48 a second at 120 BPM; past this
    // point they would flood the labels and the mapping engine.
    if (isRealTime(envelope.event)) return;

    const double now = executor().clock().now();
    // The first message is labelled at once, later ones at most once per labelInterval. A message
    // that gets no label still reaches the mappings below.
    if (!lastMIDIInputAt.get() || now - lastInputPublication_ >= labelInterval) {
        lastInputPublication_ = now;
        publishLabel(envelope);
    }

    // Read before the event is handled. Only the event that turns waiting into a candidate records
    // its source, which commitLearnedMapping later writes into the mapping.
    const bool wasWaiting = std::holds_alternative<MIDILearnState::Waiting>(mappings_.learnState.get().value);
    mappings_.handleEvent(envelope.event, std::string_view(envelope.sourceID), session.interface().sceneMotion.get(),
                          actions_);
    if (wasWaiting && std::holds_alternative<MIDILearnState::Candidate>(mappings_.learnState.get().value))
        setLearnedSourceID(envelope.sourceID);

    for (const auto& action : actions_) applyAction(action);
}

void DirectControlBridge::publishLabel(const MIDIInputEnvelope& envelope)
{
    setLastMIDIInputAt(secondsSince1970());
    const auto& list = sources.get();
    const auto source = std::find_if(list.begin(), list.end(),
                                     [&](const MIDISourceDescriptor& s) { return s.id == envelope.sourceID; });
    // Falls back to the id when the source is not in the current list.
    const std::string& name = source != list.end() ? source->name : envelope.sourceID;
    setLastInput(name + " · " + messageLabel(envelope.event));
}

void DirectControlBridge::applyAction(const MIDIControlAction& action)
{
    auto& session = coordinator_.session();
    std::visit(Overloaded{
                   [&](const MIDIControlAction::Performance& a) {
                       session.triggerEvent(a.event, PerformanceEventSource::midi);
                   },
                   [&](const MIDIControlAction::Intensity& a) {
                       // Soft takeover stays as it is: the knob already holds the value.
                       if (std::isfinite(a.value)) session.setSceneMotion(std::clamp(a.value, 0.0f, 1.0f));
                   },
                   [&](const MIDIControlAction::AutoMode& a) { session.setAutoModeEnabled(a.enabled); },
                   [&](const MIDIControlAction::Parameter& a) { applyVisualParameter(a.parameterID, a.value); },
               },
               action.value);
}

// ---- OSC dispatch

void DirectControlBridge::handleOSCCommand(const OSCCommand& command)
{
    auto& session = coordinator_.session();
    std::visit(Overloaded{
                   [&](const OSCCommand::Performance& c) { session.triggerEvent(c.event, PerformanceEventSource::osc); },
                   [&](const OSCCommand::Auto& c) { session.setAutoModeEnabled(c.enabled); },
                   [&](const OSCCommand::Intensity& c) {
                       if (std::isfinite(c.value)) session.setSceneMotion(std::clamp(c.value, 0.0f, 1.0f));
                   },
                   [&](const OSCCommand::SelectVisual& c) {
                       // A name that matches no world is ignored.
                       if (const auto world = visualSystemIDForControlName(c.name)) coordinator_.selectWorld(*world);
                   },
                   [&](const OSCCommand::SelectBank& c) { selectBank(c.name); },
                   [&](const OSCCommand::Parameter& c) { applyVisualParameter(c.name, c.value); },
                   [&](const OSCCommand::ClockBPM& c) {
                       // Each of the three clock commands fills one argument and passes nullopt
                       // for the other two.
                       session.clockController().handleOSCClockCommand(double(c.bpm), std::nullopt, std::nullopt,
                                                                       monotonicNow());
                   },
                   [&](const OSCCommand::ClockBeat& c) {
                       session.clockController().handleOSCClockCommand(std::nullopt, int64_t(c.beat), std::nullopt,
                                                                       monotonicNow());
                   },
                   [&](const OSCCommand::ClockRunning& c) {
                       session.clockController().handleOSCClockCommand(std::nullopt, std::nullopt, c.running,
                                                                       monotonicNow());
                   },
               },
               command.value);
}

void DirectControlBridge::selectBank(const std::string& name)
{
    const auto& banks = coordinator_.libraryBanks();
    // The name may be the bank's id or its title. The first match in library order wins, so of two
    // banks with the same title the earlier one is chosen.
    const auto bank = std::find_if(banks.begin(), banks.end(), [&](const VisualBank& b) {
        return b.id.toString() == name || b.name == name;
    });
    if (bank == banks.end()) return;
    // Copied: the setter's observers may change the library lists.
    const VisualBank chosen = *bank;
    coordinator_.setSelectedBankID(chosen.id);

    std::vector<VisualSystemID> worlds;
    const auto& documents = coordinator_.libraryDocuments();
    for (const auto& visualID : chosen.visualIDs) {
        const auto document = std::find_if(documents.begin(), documents.end(),
                                           [&](const VisualDocument& d) { return d.id == visualID; });
        // Visuals that are no longer in the library, or that have no world, are skipped.
        if (document == documents.end()) continue;
        if (auto world = coordinator_.primaryVisualSystemID(*document)) worlds.push_back(*world);
    }
    // The bank stays selected, but the enabled worlds are left as they were, since the loops below
    // would otherwise switch off the whole catalog.
    if (worlds.empty()) return;

    auto& session = coordinator_.session();
    // Enabling comes first so that the rotation is never empty on the way. With A enabled and a
    // bank of B and C, the set goes from A to A, B, C and then to B, C.
    for (const auto& world : worlds) session.setVisualSystemEnabled(world, true);
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors())
        if (std::find(worlds.begin(), worlds.end(), descriptor.id) == worlds.end())
            session.setVisualSystemEnabled(descriptor.id, false);
}

// ---- Self-test

void DirectControlBridge::sendOSCTestMessage()
{
    // The message goes to our own receiver, so it is sent only while that one is listening.
    if (oscState.get().kind != OSCListenerState::Kind::ready) return;
    const uint16_t port = preferences_.value().oscPort;
    if (port == 0) return;
    // The member is emptied before the old cancel runs, so the cancel is called once, and a new
    // test replaces one still under way.
    if (auto cancel = std::exchange(testConnection, nullptr)) cancel();
    selfTest_.send(port);
    testConnection = [this] { selfTest_.cancel(); };
}

} // namespace velorama
