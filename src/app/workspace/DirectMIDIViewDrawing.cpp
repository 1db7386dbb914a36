// How the MIDI pane is drawn: one scrolling column, 18 points in from every
// side, 16 points between rows.

#include "app/workspace/DirectMIDIView.h"

#include "app/workspace/DirectMIDIActivityView.h"
#include "app/workspace/PanelText.h"
#include "app/workspace/PaneWidgets.h"
#include "control/DirectControlBridge.h"
#include "platform/Localization.h"
#include "platform/LocalizedNumber.h"
#include "ui/DirectControllerGlyph.h"
#include "ui/DirectTheme.h"
#include "ui/VIconButton.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <variant>

namespace velorama::ui {

namespace {

constexpr float padding = 18.0f;
// Also subtracted by hand where a row wants less space above it than the column gives.
constexpr float rowGap = 16.0f;

// GetColorU32 applies the style's alpha, so shapes painted by hand with these colours also fade
// inside BeginDisabled.
ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// The order of both arrays is the order of the picker rows: a chosen row number is used directly
// as an index into them.
const std::array<MIDIMessageKind, 3> formKinds{MIDIMessageKind::controlChange, MIDIMessageKind::note,
                                               MIDIMessageKind::pitchBend};
const std::array<MIDIControlBehavior, 3> knobTypes{MIDIControlBehavior::absolute,
                                                   MIDIControlBehavior::relativeTwosComplement,
                                                   MIDIControlBehavior::relativeBinaryOffset};

// The long names for the form's picker; kindShortTitle() gives the short ones for the mapping
// rows.
std::string formKindTitle(MIDIMessageKind kind)
{
    switch (kind) {
    case MIDIMessageKind::controlChange: return localized("Control change");
    case MIDIMessageKind::note: return localized("Note");
    case MIDIMessageKind::pitchBend: return localized("Pitch bend");
    }
    return {};
}

std::string knobTypeTitle(MIDIControlBehavior behavior)
{
    switch (behavior) {
    case MIDIControlBehavior::relativeTwosComplement: return localized("Relative \u00b7 two\u2019s complement");
    case MIDIControlBehavior::relativeBinaryOffset: return localized("Relative \u00b7 binary offset");
    // Also takes in behaviours that knobTypes does not offer, such as toggle.
    default: return localized("Absolute");
    }
}

// Returns N when the value is absent. That is no valid index, so callers pass the result only as a
// picker's current row and never read the array with it.
template <class T, size_t N> size_t indexOf(const std::array<T, N>& values, T value)
{
    return size_t(std::find(values.begin(), values.end(), value) - values.begin());
}

} // namespace

// Lays the pane out from top to bottom, acting on input as it goes. A section drawn later sees
// what an earlier one changed: a tile clicked in the grid already sets the label of the assign
// button below it in the same frame.
void DirectMIDIView::draw()
{
    // BeginChild reads the window padding, so it has to be pushed before the child opens.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {padding, padding});
    // A child without a border ignores the padding unless AlwaysUseWindowPadding is set. The
    // permanent scrollbar keeps the content width the same when sections open or close.
    ImGui::BeginChild("direct.midi", {0, 0}, false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground |
                          ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, rowGap});
    // The floor keeps sizes derived from the width positive in a very narrow panel.
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
    // The wrap position counts from the window's left edge, not from the cursor, so the cursor's x
    // is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);

    drawHeader(width);

    // A local copy for the toggle to flip. The preference changes only through setMIDIEnabled(),
    // and the next frame reads it again.
    bool enabled = bridge_.preferences().value().midiEnabled;
    if (paneToggle(localized("Enable MIDI"), "direct.midiEnabled", enabled)) setMIDIEnabled(enabled);

    drawInputPicker(width);
    drawStatus(width);
    ImGui::Separator();

    panelHeading(localized("1. Pick an action"));
    WidgetProbe::recordLastText(localized("1. Pick an action"));
    drawActionGrid(width);

    ImGui::Dummy({0, 0});   // 4 points more above the heading, less the gap the dummy takes
    // The grid leaves 8 points under its last row and the dummy adds 16. Taking off 12 puts the
    // cursor 12 points below the tiles.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - rowGap + 4.0f);
    panelHeading(localized("2. Assign your control"));
    WidgetProbe::recordLastText(localized("2. Assign your control"));
    drawLearnSection(width);
    drawAdvanced(width);

    ImGui::Separator();
    drawMappings(width);

    if (const auto last = shownLastInput()) {
        ImFont* mono = DirectTheme::font(DirectTheme::Font::mono);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Painted straight into the draw list, which takes no layout space, so the dummy below
        // reserves the returned height and gives the probe an item.
        const float height = drawLines(*ImGui::GetWindowDrawList(), mono, at, width, *last, 3,
                                       color(SystemColor::secondaryText));
        ImGui::Dummy({width, height});
        WidgetProbe::recordLastText(*last);
    }

    // Undone in reverse order: the wrap position and item spacing were pushed inside the child,
    // the window padding outside it.
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Centres the glyph and the two lines of text on each other. The block is as high as the taller
// one, and the other moves down by half the difference: a text column of 38 points beside the 46
// point glyph starts 4 points lower.
void DirectMIDIView::drawHeader(float width)
{
    constexpr float glyphWidth = 76.0f, glyphHeight = 46.0f, gap = 14.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImFont* headline = DirectTheme::font(DirectTheme::Font::headline);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float columnWidth = std::max(20.0f, width - glyphWidth - gap);
    const std::string title = localized("Connect your controller");
    const std::string subtitle = localized("Plug it in. Then assign a knob or button.");
    // Measured with the width the text will wrap at, so a title that breaks into two lines pushes
    // the subtitle down.
    const float titleHeight = headline->CalcTextSizeA(headline->FontSize, FLT_MAX, columnWidth, title.c_str()).y;
    const float subtitleHeight =
        caption->CalcTextSizeA(caption->FontSize, FLT_MAX, columnWidth, subtitle.c_str()).y;
    const float columnHeight = titleHeight + 4.0f + subtitleHeight;
    const float height = std::max(glyphHeight, columnHeight);

    DirectControllerGlyph::draw(*ImGui::GetWindowDrawList(), {at.x, at.y + (height - glyphHeight) * 0.5f},
                                {glyphWidth, glyphHeight}, color(SystemColor::primaryText), 1.6f);
    const float left = at.x + glyphWidth + gap;
    const float top = at.y + (height - columnHeight) * 0.5f;
    // Read before the cursor moves to the text column. With a width of 300 the text starts at 90
    // and wraps at 300, which leaves the 210 points of columnWidth.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::SetCursorScreenPos({left, top});
    ImGui::PushFont(headline);
    ImGui::TextUnformatted(title.c_str());
    WidgetProbe::recordLastText(title);
    ImGui::PopFont();
    ImGui::SetCursorScreenPos({left, top + titleHeight + 4.0f});
    ImGui::PushFont(caption);
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    ImGui::TextUnformatted(subtitle.c_str());
    WidgetProbe::recordLastText(subtitle);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // The texts moved the cursor about. Going back and reserving the whole block makes the next
    // row start below the taller of glyph and text.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy({width, height});
}

void DirectMIDIView::drawInputPicker(float width)
{
    const auto choices = inputChoices();
    const std::string selected = selectedInputTag();
    std::vector<std::string> titles;
    // The number of rows stands for no match yet.
    size_t current = choices.size();
    for (size_t i = 0; i < choices.size(); ++i) {
        titles.push_back(choices[i].title);
        // The second test keeps the first row if two carry the same tag.
        if (choices[i].tag == selected && current == choices.size()) current = i;
    }
    ImGui::BeginDisabled(!bridge_.preferences().value().midiEnabled);
    // Titles and choices were filled in step, so the chosen row number fits both.
    if (const auto chosen = panePicker(localized("Input"), "direct.midiInput", titles, current, width))
        chooseInput(choices[*chosen].tag);
    ImGui::EndDisabled();
}

void DirectMIDIView::drawStatus(float width)
{
    if (showsNoControllerText())
        paneNote(DirectTheme::Font::callout, localized("Connect a MIDI controller to get started."));
    if (const auto& issue = bridge_.midiIssue.get()) paneNote(DirectTheme::Font::callout, *issue, SystemColor::red);
    if (bridge_.midiStarting.get()) paneProgress("direct.midiStarting", localized("Connecting MIDI\u2026"));
    // The activity view ticks on the executor for as long as it exists. It is therefore made on
    // the first frame that shows it and dropped as soon as MIDI is off, is starting or has no
    // source; the next one begins with a fresh reading.
    if (showsActivity()) {
        if (!activity_) activity_ = std::make_unique<DirectMIDIActivityView>(bridge_, executor_);
        activity_->draw();
    } else {
        activity_.reset();
    }
    (void)width;
}

// Draws the actions as tiles in two columns. Each tile is an invisible button for the input, with
// background, icon, name and check mark painted over it by hand.
void DirectMIDIView::drawActionGrid(float width)
{
    constexpr float gap = 8.0f;
    const float tileWidth = std::max(10.0f, (width - gap) * 0.5f);
    ImFont* callout = DirectTheme::font(DirectTheme::Font::callout);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    constexpr float symbolSize = 22.0f;
    // With a 16 point callout font the content needs 22 + 7 + 16 + 16 = 61, so the minimum of 62
    // holds; an 18 point font makes the tile 63 high.
    const float tileHeight = std::max(62.0f, symbolSize + 7.0f + callout->FontSize + 16.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {gap, gap});
    // The engine received its destination when the learn began. Another tile chosen now would make
    // the prompt and the title of the found control speak of a different action.
    ImGui::BeginDisabled(isLearning());
    const float rowStart = ImGui::GetCursorPosX();
    for (size_t i = 0; i < allDirectMappingActions.size(); ++i) {
        const DirectMappingAction tile = allDirectMappingActions[i];
        // Even indices start a row and odd ones join it. With a width of 308 the tiles are 150
        // wide and the right one begins 158 points in.
        if (i % 2 == 1) ImGui::SameLine(rowStart + tileWidth + gap);
        const std::string identifier = "direct.map." + std::string(rawValue(tile));
        const bool on = action == tile;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton(identifier.c_str(), {tileWidth, tileHeight}) && !on) selectAction(tile);
        WidgetProbe::recordLastItem(identifier.c_str());
        // Asks about the last item submitted, so no other item may come between the button and
        // this call.
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const ImVec2 end{at.x + tileWidth, at.y + tileHeight};
        list.AddRectFilled(at, end,
                           color(on ? ImVec4{0.91f, 0.70f, 0.42f, 0.28f} : ImVec4{1, 1, 1, hovered ? 0.1f : 0.05f}),
                           8.0f);
        const ImU32 ink = color(on ? DirectTheme::accentHighlight : SystemColor::primaryText);
        const std::string name = title(tile);
        const float nameWidth = callout->CalcTextSizeA(callout->FontSize, FLT_MAX, 0, name.c_str()).x;
        // Icon, gap and name are centred as one block: in a 62 point tile with a 16 point font it
        // starts 8.5 points down.
        const float blockTop = at.y + (tileHeight - symbolSize - 7.0f - callout->FontSize) * 0.5f;
        drawIcon(list, symbolName(tile), {at.x + (tileWidth - symbolSize) * 0.5f, blockTop}, symbolSize, ink);
        // Cuts a long name off 4 points inside the tile. The lower bound on its x keeps the
        // beginning readable: a 170 point name in a 150 point tile would be centred at -10 and
        // starts at 4 instead.
        list.PushClipRect({at.x + 4.0f, at.y}, {end.x - 4.0f, end.y}, true);
        list.AddText(callout, callout->FontSize,
                     {at.x + std::max(4.0f, (tileWidth - nameWidth) * 0.5f), blockTop + symbolSize + 7.0f}, ink,
                     name.c_str());
        list.PopClipRect();
        if (on) {
            const float mark = caption->FontSize;
            drawIcon(list, "checkmark.circle.fill", {end.x - 7.0f - mark, at.y + 7.0f}, mark,
                     color(DirectTheme::accent));
        }
    }
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

// Shows one of three steps, depending on the engine's learn state: the assign button, the prompt
// with a way to cancel, or the found control to confirm.
void DirectMIDIView::drawLearnSection(float width)
{
    // A copy, so the step drawn rests on one state even if a button changes the engine's; the new
    // step appears with the next frame.
    const MIDILearnState state = engine().learnState.get();
    if (std::holds_alternative<MIDILearnState::Inactive>(state.value)) {
        ImGui::BeginDisabled(!canStartLearning());
        if (paneButton("direct.midiLearn", "hand.point.up.left", assignButtonLabel(), {width, 32.0f}, true))
            startLearning();
        ImGui::EndDisabled();
        return;
    }
    if (std::holds_alternative<MIDILearnState::Waiting>(state.value)) {
        paneLabel("hand.point.up.left.fill", waitingPrompt(), DirectTheme::Font::callout, SystemColor::primaryText);
        // ImGui takes the identity from the part from ### on, so the button stays the same one
        // whatever the translated text before it.
        if (ImGui::Button((localized("Cancel Learn") + "###direct.cancelLearn").c_str())) cancelLearning();
        WidgetProbe::recordLastItem("direct.cancelLearn");
        return;
    }
    // Neither inactive nor waiting, so a control has been found and nothing is mapped until it is
    // confirmed.
    paneLabel("checkmark.circle.fill", localized("Control found"), DirectTheme::Font::callout, SystemColor::green);
    paneNote(DirectTheme::Font::label, title(action), SystemColor::primaryText);
    if (const auto line = receivedLine()) paneNote(DirectTheme::Font::caption, *line);
    // Presses are only noted until both buttons are laid out and recorded, then at most one of
    // them takes effect.
    bool use = false, cancel = false;
    use = ImGui::Button((localized("Use this control") + "###direct.useLearnedControl").c_str());
    WidgetProbe::recordLastItem("direct.useLearnedControl");
    ImGui::SameLine();
    cancel = ImGui::Button((localized("Cancel") + "###direct.cancelCandidate").c_str());
    WidgetProbe::recordLastItem("direct.cancelCandidate");
    if (use) useLearnedControl();
    else if (cancel) cancelLearning();
}

void DirectMIDIView::drawAdvanced(float width)
{
    // Hands the flag to ImGui every frame and reads the result back, so `advanced` holds the open
    // state. receivedLine() and shownLastInput() depend on it as well.
    ImGui::SetNextItemOpen(advanced, ImGuiCond_Always);
    // With NoTreePushOnOpen an open node pushes nothing, so there is no TreePop to match.
    advanced = ImGui::TreeNodeEx((localized("Advanced") + "###direct.midiAdvanced").c_str(),
                                 ImGuiTreeNodeFlags_NoTreePushOnOpen);
    WidgetProbe::recordLastItem("direct.midiAdvanced");
    if (!advanced) return;
    // Pushed after the early return, so the pop at the end has its pair.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 14.0f});
    // 12 points above the content rather than the column's 16.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12.0f - rowGap);

    bool clock = bridge_.preferences().value().midiClock;
    if (paneToggle(localized("Receive MIDI clock"), "direct.midiClock", clock)) setReceivesClock(clock);
    paneNote(DirectTheme::Font::caption, localized("Uses incoming MIDI timing when the app\u2019s sync preference "
                                                   "allows it. MIDI clock carries timing, not music."));
    bool takeover = engine().softTakeoverEnabled.get();
    if (paneToggle(localized("Prevent Energy jumps"), "direct.softTakeover", takeover)) setSoftTakeover(takeover);
    paneNote(DirectTheme::Font::caption,
             localized("A knob takes over when it reaches the current Energy value. Also called soft takeover."));

    // The same lock as on the action grid, since this picker sets the same action and the look
    // control is part of the destination.
    ImGui::BeginDisabled(isLearning());
    std::vector<std::string> actions;
    for (const auto a : allDirectMappingActions) actions.push_back(title(a));
    const size_t current = indexOf(allDirectMappingActions, action);
    if (const auto chosen = panePicker(localized("Action"), "direct.midiAction", actions, current, width))
        selectAction(allDirectMappingActions[*chosen]);
    if (action == DirectMappingAction::parameter) {
        std::vector<std::string> titles;
        // Past the last row, meaning none is selected, as when parameterID is empty.
        size_t selected = parameters_.size();
        for (size_t i = 0; i < parameters_.size(); ++i) {
            titles.push_back(parameters_[i].title);
            if (parameters_[i].id == parameterID) selected = i;
        }
        if (const auto chosen = panePicker(localized("Look control"), "direct.lookControl", titles, selected, width))
            parameterID = parameters_[*chosen].id;
    }
    // The lock ends before the manual form, which a learn under way does not disable.
    ImGui::EndDisabled();

    ImGui::SetNextItemOpen(manual, ImGuiCond_Always);
    manual = ImGui::TreeNodeEx((localized("Add manually") + "###direct.midiManual").c_str(),
                               ImGuiTreeNodeFlags_NoTreePushOnOpen);
    WidgetProbe::recordLastItem("direct.midiManual");
    if (manual) drawManualForm(width);
    ImGui::PopStyleVar();
}

// Edits the pane's own fields in place, so values survive closing the section. Nothing reaches the
// engine before "Add mapping" is pressed, and the fields keep their values afterwards for the next
// one.
void DirectMIDIView::drawManualForm(float width)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 12.0f});
    std::vector<std::string> kinds;
    for (const auto k : formKinds) kinds.push_back(formKindTitle(k));
    if (const auto chosen = panePicker(localized("Message"), "direct.midiMessage", kinds, indexOf(formKinds, kind), width))
        kind = formKinds[*chosen];

    std::vector<std::string> channels;
    for (long long value = 1; value <= 16; ++value) channels.push_back(localizedWithNumber("%lld", value));
    // The rows read 1 to 16 while the row number is the channel as held: choosing "10" stores 9.
    if (const auto chosen = panePicker(localized("Channel"), "direct.midiChannel", channels,
                                       size_t(std::clamp(channel, 0, 15)), width))
        channel = int(*chosen);

    // Tests the kind as the picker above may just have changed it. The number is kept while pitch
    // bend hides it and returns with the other kinds.
    if (kind != MIDIMessageKind::pitchBend) {
        const std::string titleText = localizedWithNumber("Number: %lld", number);
        const float rowStart = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(titleText.c_str());
        WidgetProbe::recordLastText(titleText);
        ImGui::SameLine();
        const float side = ImGui::GetFrameHeight();
        // Moves the two square buttons to the right edge: with a width of 300 and sides of 20 they
        // start 256 points in. The lower bound keeps them clear of a long label.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), rowStart + width - side * 2 - 4));
        // Pushed after the label's SameLine, so only the space between the two buttons shrinks to
        // the 4 points counted above.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4.0f, 12.0f});
        ImGui::BeginDisabled(number <= 0);
        if (ImGui::Button("-###direct.midiNumberDown", {side, side})) number = std::max(0, number - 1);
        ImGui::EndDisabled();
        WidgetProbe::recordLastItem("direct.midiNumberDown");
        ImGui::SameLine();
        // Sees a step down made just above: from 127 to 126 this button is enabled again in the
        // same frame.
        ImGui::BeginDisabled(number >= 127);
        if (ImGui::Button("+###direct.midiNumberUp", {side, side})) number = std::min(127, number + 1);
        ImGui::EndDisabled();
        WidgetProbe::recordLastItem("direct.midiNumberUp");
        ImGui::PopStyleVar();
    }

    // addManualMapping() uses the same condition to decide whether energyBehavior counts, so the
    // two have to change together.
    if (action == DirectMappingAction::energy && kind == MIDIMessageKind::controlChange) {
        std::vector<std::string> types;
        for (const auto t : knobTypes) types.push_back(knobTypeTitle(t));
        if (const auto chosen =
                panePicker(localized("Knob type"), "direct.knobType", types, indexOf(knobTypes, energyBehavior), width))
            energyBehavior = knobTypes[*chosen];
    }

    // Blocked only by a look control that is not in the held list. Unlike learning, adding by hand
    // needs neither MIDI switched on nor a source.
    ImGui::BeginDisabled(!canAssign());
    if (ImGui::Button((localized("Add mapping") + "###direct.addMapping").c_str())) addManualMapping();
    WidgetProbe::recordLastItem("direct.addMapping");
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

// Lists the mappings, one row each, with the title over the message on the left and a remove
// button on the right.
void DirectMIDIView::drawMappings(float width)
{
    panelHeading(localized("Mappings"));
    WidgetProbe::recordLastText(localized("Mappings"));
    const auto mappings = engine().mappings.get();
    if (mappings.empty()) {
        paneNote(DirectTheme::Font::body, localized("No mappings yet."));
        return;
    }
    ImFont* label = DirectTheme::font(DirectTheme::Font::label);
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    // What the remove button and an 8 point gap leave for the text.
    const float columnWidth = std::max(10.0f, width - vIconButtonSide - 8.0f);
    const float columnHeight = label->FontSize + 4.0f + caption->FontSize;
    const float rowHeight = std::max(columnHeight, vIconButtonSide);
    // Only noted inside the loop; the removal follows once every row is drawn and the style is
    // restored.
    std::optional<MIDIControlMapping> removed;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 10.0f});
    for (const auto& mapping : mappings) {
        // The bytes of the mapping's id tell the rows apart for ImGui, even when two share a title
        // and message. Passing both ends of the range lets the id contain zero bytes.
        const char* identity = reinterpret_cast<const char*>(mapping.id.bytes.data());
        ImGui::PushID(identity, identity + mapping.id.bytes.size());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float rowStart = ImGui::GetCursorPosX();
        const std::string name = mappingTitle(mapping);
        const std::string summary = messageSummary(mapping.message);
        const float top = at.y + (rowHeight - columnHeight) * 0.5f;
        // Reserves the text column as the item recorded under the mapping's name; the two lines
        // are then painted into it.
        ImGui::Dummy({columnWidth, rowHeight});
        WidgetProbe::recordLastText(name);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        drawLines(list, label, {at.x, top}, columnWidth, name, 1, color(SystemColor::primaryText));
        drawLines(list, caption, {at.x, top + label->FontSize + 4.0f}, columnWidth, summary, 1,
                  color(SystemColor::secondaryText));
        ImGui::SameLine(rowStart + width - vIconButtonSide);
        // Keeps the x that SameLine has just set at the right edge and changes only the y, to
        // centre the button in the row.
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, at.y + (rowHeight - vIconButtonSide) * 0.5f});
        if (VIconButton(VIconSymbol::delete_, removeLabel(mapping).c_str(), false)) removed = mapping;
        WidgetProbe::recordLastItem("direct.removeMapping");
        // Puts the cursor at the bottom of the row whatever height the button left it at. The
        // empty dummy then makes that position count as content and adds the 10 point gap before
        // the next row.
        ImGui::SetCursorScreenPos({at.x, at.y + rowHeight});
        ImGui::Dummy({0, 0});
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    if (removed) removeMapping(*removed);
}

} // namespace velorama::ui
