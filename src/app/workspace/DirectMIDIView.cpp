/*
 * Decides what the MIDI pane shows and carries out what the user does in it, leaving the drawing
 * aside. The rules read the bridge and its engine afresh on every call and combine them with the
 * pane's own choices. A mapping comes about in two ways, both aimed at currentDestination():
 * startLearning() makes the engine wait and useLearnedControl() commits what was found, while
 * addManualMapping() builds one from the form fields. A parameter mapping needs a parameterID from
 * the held list, which canAssign() checks and normalizeParameterSelection() restores when the list
 * has one to offer.
 */
#include "app/workspace/DirectMIDIView.h"

#include "app/workspace/DirectMIDIActivityView.h"
#include "control/DirectControlBridge.h"
#include "platform/Localization.h"

#include <algorithm>
#include <variant>

namespace velorama::ui {

namespace {

bool sameIdentifiers(const std::vector<VisualParameterDescriptor>& a, const std::vector<VisualParameterDescriptor>& b)
{
    // The form with both end iterators also compares lengths, so a parameter added or dropped at
    // the end counts as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.id == y.id; });
}

} // namespace

DirectMIDIView::DirectMIDIView(DirectControlBridge& bridge, std::vector<VisualParameterDescriptor> parameters,
                               MainExecutor& executor)
    : bridge_(bridge), executor_(executor), parameters_(std::move(parameters))
{
    normalizeParameterSelection();
}

// Defined here because the header only declares DirectMIDIActivityView, and the unique_ptr needs
// the full type to delete it.
DirectMIDIView::~DirectMIDIView() = default;

void DirectMIDIView::setParameters(const std::vector<VisualParameterDescriptor>& parameters)
{
    if (parameters == parameters_) return;
    // Has to be worked out before the old list is overwritten. If only something like a title
    // differs, the list is replaced and the choice stays.
    const bool identifiersChanged = !sameIdentifiers(parameters, parameters_);
    parameters_ = parameters;
    if (identifiersChanged) normalizeParameterSelection();
}

MIDIMappingEngine& DirectMIDIView::engine() const { return bridge_.mappings(); }

// ---- Rules

bool DirectMIDIView::isKnob(DirectMappingAction action)
{
    return action == DirectMappingAction::energy || action == DirectMappingAction::parameter;
}

std::vector<DirectMIDIView::InputChoice> DirectMIDIView::inputChoices() const
{
    std::vector<InputChoice> choices{{localized("All MIDI inputs"), ""}};
    const auto& sources = bridge_.sources.get();
    for (const auto& source : sources) choices.push_back({source.name, source.id});
    // A stored device that is not listed gets a row of its own, so selectedInputTag() still finds
    // one. With A and B present and C stored, the rows are all inputs, A, B and the disconnected
    // one tagged C.
    if (const auto& stored = bridge_.preferences().value().midiSourceID;
        stored && std::none_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id == *stored; }))
        choices.push_back({localized("Selected device disconnected"), *stored});
    return choices;
}

std::string DirectMIDIView::selectedInputTag() const
{
    return bridge_.preferences().value().midiSourceID.value_or("");
}

bool DirectMIDIView::isLearning() const
{
    // A found control that waits to be confirmed counts too, so the action choices stay locked
    // until it is used or cancelled.
    return !std::holds_alternative<MIDILearnState::Inactive>(engine().learnState.get().value);
}

ControlDestination DirectMIDIView::currentDestination() const
{
    if (action == DirectMappingAction::parameter) return ControlDestination::visualParameter(parameterID);
    return controlDestination(action);
}

bool DirectMIDIView::canAssign() const
{
    if (action != DirectMappingAction::parameter) return true;
    return std::any_of(parameters_.begin(), parameters_.end(), [&](const auto& p) { return p.id == parameterID; });
}

bool DirectMIDIView::canStartLearning() const
{
    // The first three conditions are those of showsActivity(); only the look control check comes
    // on top.
    return bridge_.preferences().value().midiEnabled && !bridge_.midiStarting.get() && !bridge_.sources.get().empty() &&
           canAssign();
}

std::string DirectMIDIView::assignButtonLabel() const
{
    return isKnob(action) ? localized("Assign a knob") : localized("Assign a button");
}

std::string DirectMIDIView::waitingPrompt() const
{
    return isKnob(action) ? localized("Turn the knob you want to use") : localized("Press the button you want to use");
}

std::optional<std::string> DirectMIDIView::receivedLine() const
{
    const auto* candidate = std::get_if<MIDILearnState::Candidate>(&engine().learnState.get().value);
    if (!candidate || !advanced) return std::nullopt;
    // Channels are held from 0 and shown from 1, so 9 reads as 10.
    const long long channelNumber = candidate->match.channel ? *candidate->match.channel + 1 : 1;
    return localizedWith("Received %@ · channel %@", kindShortTitle(candidate->match.kind),
                         std::to_string(channelNumber));
}

bool DirectMIDIView::showsNoControllerText() const { return bridge_.sources.get().empty(); }

bool DirectMIDIView::showsActivity() const
{
    return bridge_.preferences().value().midiEnabled && !bridge_.midiStarting.get() && !bridge_.sources.get().empty();
}

std::optional<std::string> DirectMIDIView::shownLastInput() const
{
    if (!advanced) return std::nullopt;
    return bridge_.lastInput.get();
}

std::string DirectMIDIView::mappingTitle(const MIDIControlMapping& mapping) const
{
    if (const auto* parameter = std::get_if<ControlDestination::VisualParameter>(&mapping.destination.value)) {
        const auto found = std::find_if(parameters_.begin(), parameters_.end(),
                                        [&](const auto& p) { return p.id == parameter->parameterID; });
        // The held list covers only the active world, so a mapping may name a parameter that is
        // not in it.
        return found == parameters_.end() ? parameter->parameterID : found->title;
    }
    return titleForDestination(mapping.destination);
}

std::string DirectMIDIView::kindShortTitle(MIDIMessageKind kind)
{
    switch (kind) {
    case MIDIMessageKind::note: return localized("Note");
    case MIDIMessageKind::controlChange: return localized("CC");
    case MIDIMessageKind::pitchBend: return localized("Pitch bend");
    }
    return {};
}

std::string DirectMIDIView::messageSummary(const MIDIMessageMatch& message)
{
    std::string text = kindShortTitle(message.kind) + " ";
    if (message.number) text += std::to_string(int(*message.number));
    text += " \u00b7 Ch ";
    text += message.channel ? std::to_string(int(*message.channel) + 1) : std::string("Any");
    return text;
}

std::string DirectMIDIView::removeLabel(const MIDIControlMapping& mapping) const
{
    return localizedWith("Remove %@ mapping", mappingTitle(mapping));
}

// ---- Operations

void DirectMIDIView::setMIDIEnabled(bool enabled) { bridge_.setMIDIEnabled(enabled); }

void DirectMIDIView::chooseInput(const std::string& tag)
{
    bridge_.selectMIDISource(tag.empty() ? std::nullopt : std::optional<std::string>(tag));
}

void DirectMIDIView::setReceivesClock(bool receives)
{
    bridge_.preferences().updateValue([&](DirectPreferenceDocument& d) { d.midiClock = receives; });
}

void DirectMIDIView::setSoftTakeover(bool enabled) { engine().setSoftTakeoverEnabled(enabled); }

void DirectMIDIView::selectAction(DirectMappingAction value) { action = value; }

// Keeps parameterID while the held list contains it, else takes the first parameter, or an empty
// string if there is none. With B chosen, a change from A, B to C, D selects C.
void DirectMIDIView::normalizeParameterSelection()
{
    if (std::any_of(parameters_.begin(), parameters_.end(), [&](const auto& p) { return p.id == parameterID; })) return;
    parameterID = parameters_.empty() ? std::string() : parameters_.front().id;
}

// The waiting state is given the destination as it stands at this moment.
void DirectMIDIView::startLearning() { engine().setLearnState(MIDILearnState::waiting(currentDestination())); }

void DirectMIDIView::cancelLearning() { engine().setLearnState(MIDILearnState::inactive()); }

void DirectMIDIView::useLearnedControl() { bridge_.commitLearnedMapping(); }

void DirectMIDIView::addManualMapping()
{
    MIDIControlMapping mapping;
    mapping.id = Uuid::random();
    // Ties the mapping to the chosen input; with all inputs chosen it stays empty.
    mapping.devicePersistentID = bridge_.preferences().value().midiSourceID;
    mapping.message.kind = kind;
    // Clamped before narrowing to a byte: a number of 300 becomes 127 below, where a bare cast
    // would wrap it to 44.
    mapping.message.channel = uint8_t(std::clamp(channel, 0, 15));
    if (kind != MIDIMessageKind::pitchBend) mapping.message.number = uint8_t(std::clamp(number, 0, 127));
    mapping.destination = currentDestination();
    if (isKnob(action)) {
        // The relative knob types count only for Energy on a control change. Elsewhere the form
        // hides that choice, so energyBehavior may still hold an earlier pick and is passed over.
        mapping.behavior = action == DirectMappingAction::energy && kind == MIDIMessageKind::controlChange
                               ? energyBehavior
                               : MIDIControlBehavior::absolute;
    } else {
        // Among the button actions only automatic toggles; the others are momentary.
        mapping.behavior =
            action == DirectMappingAction::automatic ? MIDIControlBehavior::toggle : MIDIControlBehavior::momentary;
    }
    mapping.valueTransform = MIDIValueTransform{0.0f, 1.0f, false, 1.0f};
    // A copy to append to, since the engine is handed a whole new list.
    auto next = engine().mappings.get();
    next.push_back(std::move(mapping));
    // The engine saves the profile with every new list.
    engine().setMappings(std::move(next));
}

void DirectMIDIView::removeMapping(const MIDIControlMapping& mapping) { engine().removeMapping(mapping.id); }

} // namespace velorama::ui
