/*
 * Draws the card that edits one modulation mapping. Each draw finds the mapping in the
 * controller's document by its identifier and copies it; the rows then show that copy, while edits
 * go to the controller by identifier and show up at the next draw. Checkboxes, pickers and
 * steppers send one edit per change, whereas sliders write during the drag between the begin and
 * commit of an edit transaction. Which source settings appear depends on the kind of source the
 * mapping holds.
 */
#include "composition/editor/ModulationMappingCard.h"

#include "model/catalog/ModulationSourceChoiceTitle.h"
#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "ui/DirectTheme.h"
#include "ui/VIconButton.h"
#include "ui/WidgetProbe.h"

#include <imgui_internal.h>

#include <algorithm>

namespace velorama::editor {

namespace {

// Gives the English key that the caller passes to localized(). The return after the switch covers
// a value outside the enumeration.
const char* curveTitle(ModulationCurve curve)
{
    switch (curve) {
    case ModulationCurve::linear: return "Linear";
    case ModulationCurve::easeIn: return "Ease In";
    case ModulationCurve::easeOut: return "Ease Out";
    case ModulationCurve::smoothStep: return "Smooth Step";
    case ModulationCurve::exponential: return "Exponential";
    }
    return "Linear";
}

const char* combineTitle(ModulationCombineMode mode)
{
    switch (mode) {
    case ModulationCombineMode::override: return "Override";
    case ModulationCombineMode::additive: return "Additive";
    case ModulationCombineMode::multiplicative: return "Multiplicative";
    }
    return "Override";
}

// A value missing from the list gives none, which the picker row shows as no chosen entry.
template <class Value, size_t N> std::optional<size_t> indexOf(const std::array<Value, N>& values, Value value)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return i;
    return std::nullopt;
}

// A stepper: the label, then − and + buttons; the new value on the frame one is pressed.
std::optional<int> stepper(const char* identifier, const std::string& label, int value, int lowest, int highest)
{
    // Both steppers of a MIDI source use the same two button labels, so each needs its own ID
    // scope to keep ImGui from mixing up their buttons.
    ImGui::PushID(identifier);
    ImGui::TextUnformatted(label.c_str());
    ui::WidgetProbe::recordLastText(label);
    ImGui::SameLine();
    std::optional<int> next;
    ImGui::BeginDisabled(value <= lowest);
    if (ImGui::SmallButton("\u2212")) next = value - 1;
    ImGui::EndDisabled();
    ui::WidgetProbe::recordLastItem((std::string(identifier) + " down").c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(value >= highest);
    if (ImGui::SmallButton("+")) next = value + 1;
    ImGui::EndDisabled();
    ui::WidgetProbe::recordLastItem((std::string(identifier) + " up").c_str());
    ImGui::PopID();
    // Matters when the value starts outside the range: with 20 and a highest of 16, the down
    // button gives 19, which becomes 16.
    if (next) next = std::clamp(*next, lowest, highest);
    return next;
}

} // namespace

// Searches the document as it is now, by identifier, so the index is good only until the list next
// changes; use it at once.
std::optional<size_t> ModulationMappingCard::position() const
{
    const auto& mappings = controller_.document().modulation;
    for (size_t i = 0; i < mappings.size(); ++i)
        if (mappings[i].id == mapping_.id) return i;
    return std::nullopt;
}

void ModulationMappingCard::draw(const VisualLayer* layer, const Uuid& mappingID, std::optional<size_t> hint,
                                 const std::vector<ModulationTargetOption>* targetOptions)
{
    const auto& mappings = controller_.document().modulation;
    const ModulationMapping* found = nullptr;
    // The hint only saves a search. It counts only if the entry there still has the wanted
    // identifier; otherwise the loop below looks through the whole list.
    if (hint && *hint < mappings.size() && mappings[*hint].id == mappingID) found = &mappings[*hint];
    for (size_t i = 0; !found && i < mappings.size(); ++i)
        if (mappings[i].id == mappingID) found = &mappings[i];
    // A mapping that has gone draws nothing, and this return comes before any ImGui state is
    // pushed.
    if (!found) return;
    // A copy, because an edit made by a row may change the document's list while later rows are
    // still being drawn.
    mapping_ = *found;

    // Declared outside the branch because targetOptions may point to it until the rows are drawn.
    std::vector<ModulationTargetOption> ownOptions;
    if (!targetOptions) {
        ownOptions = modulationTargetOptions(layer);
        targetOptions = &ownOptions;
    }

    // The raw identifier bytes form the ID scope, so drafts and drags kept under ImGui's
    // identifiers stay with their mapping when its place in the list changes, and two cards never
    // share them.
    ImGui::PushID(reinterpret_cast<const char*>(mappingID.bytes.data()),
                  reinterpret_cast<const char*>(mappingID.bytes.data() + mappingID.bytes.size()));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* drawList = window->DrawList;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The rows go on top; the card's fill and outline are drawn under them
    // once their height is known.
    drawList->ChannelsSplit(2);
    drawList->ChannelsSetCurrent(1);
    const float previousRight = window->ContentRegionRect.Max.x;
    // Rows measure their room from the window's right limit, so it is drawn in by the inset while
    // they are laid out and put back afterwards. Skipping the restore would narrow whatever
    // follows in the window.
    window->ContentRegionRect.Max.x = start.x + width - inset;
    ImGui::SetCursorScreenPos({start.x + inset, start.y + inset});
    // The group turns all rows into one item, whose rectangle gives the card's bottom edge below.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 12});
    drawRows(layer, *targetOptions);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    window->ContentRegionRect.Max.x = previousRight;
    const float bottom = ImGui::GetItemRectMax().y + inset;
    // Channel 0 is painted before channel 1 when the two are merged, so the fill lands behind the
    // rows although it is added later.
    drawList->ChannelsSetCurrent(0);
    drawList->AddRectFilled(start, {start.x + width, bottom}, ImGui::GetColorU32(ImVec4{1, 1, 1, 0.035f}), cornerRadius);
    drawList->AddRect(start, {start.x + width, bottom}, ImGui::GetColorU32(ui::DirectTheme::hairline), cornerRadius, 0,
                      1.0f);
    drawList->ChannelsMerge();
    // Moves past the lower inset, then places an empty item so that ImGui counts the card's full
    // width and height in the layout.
    ImGui::SetCursorScreenPos({start.x, bottom});
    ImGui::Dummy({width, 0});
    ui::WidgetProbe::record("Mapping card", start, {start.x + width, bottom});
    ImGui::PopID();
}

void ModulationMappingCard::drawRows(const VisualLayer* layer, const std::vector<ModulationTargetOption>& options)
{
    const Uuid id = mapping_.id;
    const std::string editName = localized("Edit Modulation");

    // ImGui toggles this local value, not mapping_; the change reaches the document through the
    // controller.
    bool enabled = mapping_.isEnabled;
    const std::string enabledLabel = localized("Enabled");
    if (ImGui::Checkbox(enabledLabel.c_str(), &enabled))
        controller_.updateMapping(id, editName, [enabled](ModulationMapping& m) { m.isEnabled = enabled; });
    ui::WidgetProbe::recordLastItem("Enabled");
    // Aligns the button with the right limit that draw() has drawn in, so it ends at the card's
    // inset.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - ui::vIconButtonSide);
    const std::string removeLabel = localized("Remove Mapping");
    // The rows below are still drawn in the frame of the removal, which works because they read
    // the copy in mapping_.
    ui::VIconButton(ui::VIconSymbol::delete_, removeLabel.c_str(), false, ui::ButtonRole::destructive,
                    [&] { deleteMapping(id); });
    ui::WidgetProbe::recordLastItem("Remove Mapping");

    const ModulationSourceChoice shownSource = modulationSourceChoiceForSource(mapping_.source);
    // Titles are looked up only for what is shown: the choice, and the list while open.
    if (const auto chosen = controls_.pickerRow(localized("Source"), indexOf(allModulationSourceChoices, shownSource),
                                                allModulationSourceChoices.size(), [](size_t i) {
                                                    return localized(
                                                        modulationSourceChoiceTitle(allModulationSourceChoices[i]));
                                                }))
        controller_.setMappingSourceChoice(id, editName, allModulationSourceChoices[*chosen]);

    // Targets are compared through their option identifiers. A target not among the options leaves
    // the picker without a chosen entry.
    const std::string shownTarget = modulationTargetOptionID(mapping_.target);
    std::optional<size_t> selectedTarget;
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].id == shownTarget) selectedTarget = i;
    if (const auto chosen = controls_.pickerRow(localized("Target"), selectedTarget, options.size(),
                                                [&](size_t i) -> const std::string& { return options[i].title; }))
        chooseTarget(layer, options[*chosen].id);

    drawSourceSettings();

    slider("Amount", &ModulationMapping::amount, {-4, 4}, "");
    slider("Offset", &ModulationMapping::offset, {-2, 2}, "");
    slider("Minimum", &ModulationMapping::minimum, {-4, 4}, "");
    slider("Maximum", &ModulationMapping::maximum, {-4, 4}, "");
    slider("Attack", &ModulationMapping::attackSeconds, {0, 2}, "s");
    slider("Release", &ModulationMapping::releaseSeconds, {0, 4}, "s");

    if (const auto chosen = controls_.pickerRow(localized("Curve"), indexOf(allModulationCurves, mapping_.curve),
                                                allModulationCurves.size(),
                                                [](size_t i) { return localized(curveTitle(allModulationCurves[i])); })) {
        const ModulationCurve curve = allModulationCurves[*chosen];
        controller_.updateMapping(id, editName, [curve](ModulationMapping& m) { m.curve = curve; });
    }
    if (const auto chosen =
            controls_.pickerRow(localized("Combine"), indexOf(allModulationCombineModes, mapping_.combineMode),
                                allModulationCombineModes.size(),
                                [](size_t i) { return localized(combineTitle(allModulationCombineModes[i])); })) {
        const ModulationCombineMode mode = allModulationCombineModes[*chosen];
        controller_.updateMapping(id, editName, [mode](ModulationMapping& m) { m.combineMode = mode; });
    }
    bool inverted = mapping_.isInverted;
    const std::string invertLabel = localized("Invert Source");
    if (ImGui::Checkbox(invertLabel.c_str(), &inverted))
        controller_.updateMapping(id, editName, [inverted](ModulationMapping& m) { m.isInverted = inverted; });
    ui::WidgetProbe::recordLastItem("Invert Source");
}

void ModulationMappingCard::deleteMapping(const Uuid& mappingID)
{
    controller_.updateDocument(localized("Delete Modulation"),
                               [&mappingID](VisualDocument& d) { d.removeMapping(mappingID); });
}

// Builds the layer's options afresh and looks the identifier up in them; if it is not there, the
// mapping keeps its target.
void ModulationMappingCard::chooseTarget(const VisualLayer* layer, const std::string& optionID)
{
    const std::vector<ModulationTargetOption> options = modulationTargetOptions(layer);
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const ModulationTargetOption& o) { return o.id == optionID; });
    if (option == options.end()) return;
    const ModulationTarget target = option->target;
    controller_.updateMapping(mapping_.id, localized("Edit Modulation"),
                              [&target](ModulationMapping& m) { m.target = target; });
}

void ModulationMappingCard::drawSourceSettings()
{
    const Uuid id = mapping_.id;
    // The copy's source is asked for each kind in turn, and as() gives null for a kind it does not
    // hold. A source of none of these kinds adds no rows.
    if (const auto* midi = mapping_.source.as<ModulationSource::MidiCC>()) {
        drawMIDI(*midi);
    } else if (const auto* osc = mapping_.source.as<ModulationSource::Osc>()) {
        controls_.textField(localized("OSC Path"), osc->path, [this, id](const std::string& text) {
            controller_.setMappingOSCPath(id, localized("Edit Modulation"), oscPathForCommit(text));
        });
    } else if (const auto* lfo = mapping_.source.as<ModulationSource::Lfo>()) {
        drawLFO(*lfo);
    } else if (const auto* random = mapping_.source.as<ModulationSource::Random>()) {
        const std::string seedLabel = localized("Seed");
        ImGui::TextUnformatted(seedLabel.c_str());
        ImGui::SameLine();
        const std::string seed = localizedSeedText(random->seed);
        ImGui::PushFont(ui::DirectTheme::font(ui::DirectTheme::Font::mono));
        ImGui::TextUnformatted(seed.c_str());
        ui::WidgetProbe::recordLastText(seed);
        // Popped before the button, so only the seed is set in the monospaced font.
        ImGui::PopFont();
        ImGui::SameLine();
        const std::string newLabel = localized("New");
        if (ImGui::SmallButton(newLabel.c_str())) controller_.reseedRandomMapping(id, localized("Edit Modulation"));
        ui::WidgetProbe::recordLastItem("New");
    }
}

void ModulationMappingCard::drawMIDI(const ModulationSource::MidiCC& midi)
{
    // Channels are stored from 0 and shown from 1: a stored 9 reads "10", and no channel reads
    // "Any".
    const std::string channel = midi.channel ? std::to_string(int(*midi.channel) + 1) : localized("Any");
    // Replaces the whole source, so each stepper must hand back the other number unchanged along
    // with its own new one.
    const auto write = [&](std::optional<uint8_t> newChannel, uint8_t controllerNumber) {
        // Each step finds the mapping again: it may have moved or gone.
        if (const auto index = position())
            controller_.updateMappingAtIndex(localized("Edit Modulation"), *index, [&](ModulationMapping& m) {
                m.source = ModulationSource::midiCC(newChannel, controllerNumber);
            });
    };
    if (const auto value = stepper("MIDI channel", localizedWith("MIDI channel: %@", channel),
                                   midiChannelStepperValue(midi.channel), 0, 16))
        write(midiChannelForStepperValue(*value), midi.controller);
    // The number is put in by hand: the translated text is no format.
    std::string controllerLabel = localized("Controller: %u");
    // With controller 74 the label ends in "74". A translation without the placeholder is shown as
    // it stands.
    if (const auto at = controllerLabel.find("%u"); at != std::string::npos)
        controllerLabel.replace(at, 2, std::to_string(int(midi.controller)));
    if (const auto value = stepper("Controller", controllerLabel, int(midi.controller), 0, 127))
        write(midi.channel, uint8_t(*value));
}

void ModulationMappingCard::drawLFO(const ModulationSource::Lfo& lfo)
{
    const Uuid id = mapping_.id;
    // Gathers all writes of one drag into a single edit. The slider may keep this callback and
    // report the end in a later frame, so it captures only this and no locals of the call.
    const auto editing = [this](bool started) {
        if (started) controller_.beginEditTransaction();
        else controller_.commitEditTransaction(localized("Edit LFO"));
    };
    // The other field is read from the document when the value is written.
    const auto current = [this, id]() -> std::optional<ModulationSource::Lfo> {
        for (const auto& m : controller_.document().modulation)
            if (m.id == id)
                if (const auto* l = m.source.as<ModulationSource::Lfo>()) return *l;
        // Reached when the mapping has gone or no longer has an LFO source; the writers below then
        // use their fixed values.
        return std::nullopt;
    };
    controls_.sliderRow(
        localized("LFO Rate"), lfo.rate, {0.01, 8}, 1, "Hz",
        [this, id, current](double rate) {
            const auto now = current();
            // Writing the rate needs a phase as well; it falls back to 0 when no LFO is found.
            controller_.setMappingLFO(id, rate, now ? now->phase : 0.0);
        },
        editing);
    controls_.sliderRow(
        localized("LFO Phase"), lfo.phase, {0, 1}, 1, "",
        [this, id, current](double phase) {
            const auto now = current();
            // The same the other way round: the current rate is kept, or 0.25 is used when there
            // is none.
            controller_.setMappingLFO(id, now ? now->rate : 0.25, phase);
        },
        editing);
}

// One member pointer serves both ways: it reads the shown value from the copy and tells the
// controller which field to write. Attack, for example, passes attackSeconds with a range of 0 to
// 2 and the suffix "s".
void ModulationMappingCard::slider(const char* title, double ModulationMapping::*field, EditorRange range,
                                   const char* suffix)
{
    // Copied into the write callback, so a write names its mapping without relying on what
    // mapping_ holds by then.
    const Uuid id = mapping_.id;
    controls_.sliderRow(
        localized(title), mapping_.*field, range, 1, suffix,
        [this, id, field](double value) { controller_.setMappingValue(id, field, value); },
        [this](bool started) {
            if (started) controller_.beginEditTransaction();
            else controller_.commitEditTransaction(localized("Edit Modulation"));
        });
}

} // namespace velorama::editor
