/*
 * Provides the editor's immediate-mode rows: pickers, sliders, colour wells and text boxes that
 * report edits through callbacks. The caller passes the current value at each draw; what must last
 * between frames is kept here: one running live drag, one slider draft and a draft per text box.
 * Each is keyed by ImGui ID and stamped with the frame in which its row was last drawn. A hook at
 * the start of a new frame ends or drops whatever the finished frame did not draw. A live edit
 * reports true, then its writes, then false, and the false also comes if the row vanishes or this
 * object is destroyed.
 */
#include "composition/editor/EditorControls.h"

#include "composition/editor/EditorGlyphCoverage.h"
#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace velorama::editor {

void editorText(const std::string& value, ImFont* font, const ImVec4& colour)
{
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(value.c_str(), value.c_str() + value.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::WidgetProbe::recordLastText(value);
}

namespace {

using ui::DirectTheme::Font;

const ImVec4 tertiaryText{1.0f, 1.0f, 1.0f, 0.35f};

void textRun(std::string_view text)
{
    // A string_view need not end in a null character, so the end pointer is passed along.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

std::string probeName(std::string_view title)
{
    return std::string(title);
}

} // namespace

// Needs a current ImGui context. Both hooks hold this object's address, so it must stay at one
// place in memory while they are registered.
EditorControls::EditorControls() : context_(ImGui::GetCurrentContext())
{
    ImGuiContextHook hook;
    // This hook runs before NewFrame raises the frame count, so the count sweep receives is still
    // that of the frame just finished. ImGui stores a copy of the hook, which is why a local will
    // do.
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = &EditorControls::sweepHook;
    hook.UserData = this;
    hookID_ = ImGui::AddContextHook(context_, &hook);
    // A context destroyed first must not be touched again.
    ImGuiContextHook shutdown;
    shutdown.Type = ImGuiContextHookType_Shutdown;
    shutdown.Callback = [](ImGuiContext*, ImGuiContextHook* h) { static_cast<EditorControls*>(h->UserData)->context_ = nullptr; };
    shutdown.UserData = this;
    shutdownHookID_ = ImGui::AddContextHook(context_, &shutdown);
}

EditorControls::~EditorControls()
{
    // Null when the shutdown hook has already run. Otherwise both hooks must go, or ImGui would
    // call into a destroyed object.
    if (context_) {
        ImGui::RemoveContextHook(context_, hookID_);
        ImGui::RemoveContextHook(context_, shutdownHookID_);
    }
    // A drag still open gets its closing false, so a transaction begun by the caller is not left
    // open. A typed value still waiting is not written.
    if (drag_) {
        LiveDrag ending = std::move(*drag_);
        drag_.reset();
        if (ending.onEditingChanged) ending.onEditingChanged(false);
    }
}

void EditorControls::sweepHook(ImGuiContext* context, ImGuiContextHook* hook)
{
    static_cast<EditorControls*>(hook->UserData)->sweep(context->FrameCount);
}

// Rows stamp their state while drawn. A drag stamped 41 passes the sweep that opens frame 42; if
// frame 42 doesn't draw it, the next sweep compares 41 with 42 and ends it.
void EditorControls::sweep(int finishedFrame)
{
    if (drag_ && drag_->lastFrame != finishedFrame) {
        // The row went away mid-drag: its value stays as last written.
        LiveDrag ending = std::move(*drag_);
        // The drag is moved out and cleared before the callback, so code reached from the callback
        // finds no drag running and can't end it twice.
        drag_.reset();
        if (ending.onEditingChanged) ending.onEditingChanged(false);
    }
    // A draft whose row vanished is dropped without onCommit, unlike a live drag, whose values
    // have already been written.
    if (commitDraft_ && commitDraft_->lastFrame != finishedFrame) commitDraft_.reset();
    // Text drafts go the same way: a box not drawn for one frame loses what was typed and not yet
    // committed.
    std::erase_if(texts_, [&](const auto& entry) { return entry.second.lastFrame != finishedFrame; });
}

void EditorControls::noteText(std::string_view text)
{
    // Without a coverage object set, noting text does nothing.
    if (glyphs_) glyphs_->note(text);
}

// True means the list is open: the caller then adds entries and must call endPicker. On false the
// ID scope is already popped here, so endPicker must not be called.
bool EditorControls::beginPicker(std::string_view title, std::string_view preview)
{
    const std::string label(title);
    const std::string shown(preview);
    noteText(shown);
    ImGui::PushID(label.c_str());
    // The row may start indented, so the control column is measured from here and not from the
    // window's edge.
    const float rowX = ImGui::GetCursorPosX();
    rowTitle(title, true);
    ImGui::SameLine(rowX + editorRowTitleWidth + editorRowSpacing);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // An open combo's last item is its popup: the box is recorded beforehand.
    const ImVec2 boxMin = ImGui::GetCursorScreenPos();
    const ImVec2 boxMax{boxMin.x + ImGui::GetContentRegionAvail().x, boxMin.y + ImGui::GetFrameHeight()};
    ui::WidgetProbe::record(label.c_str(), boxMin, boxMax);
    const bool open = ImGui::BeginCombo("##picker", shown.c_str(), ImGuiComboFlags_HeightLargest);
    if (!open) {
        ui::WidgetProbe::recordLastText(shown);
        ImGui::PopID();
    }
    return open;
}

bool EditorControls::pickerEntry(std::string_view title, bool selected)
{
    const std::string entry(title);
    // True in the one frame in which the entry is clicked; selected affects just the highlight.
    const bool chosen = ImGui::Selectable(entry.c_str(), selected);
    ui::WidgetProbe::recordLastItem(entry.c_str());
    return chosen;
}

void EditorControls::endPicker()
{
    ImGui::EndCombo();
    ImGui::PopID();
}

void EditorControls::sectionTitle(std::string_view title)
{
    ImGui::PushFont(ui::DirectTheme::font(Font::micro));
    ImGui::PushStyleColor(ImGuiCol_Text, tertiaryText);
    textRun(title);
    ui::WidgetProbe::recordLastText(std::string(title));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // ImGui puts one item spacing before the dummy and one after it, so both are taken off. With a
    // section spacing of 20 and an item spacing of 4, the dummy is 12 high and 4 + 12 + 4 gives
    // 20.
    ImGui::Dummy({0, editorSectionSpacing - ImGui::GetStyle().ItemSpacing.y * 2});
}

void EditorControls::rowTitle(std::string_view title, bool limitedToTwoLines)
{
    ImGui::PushFont(ui::DirectTheme::font(Font::caption));
    // The clip rectangle takes screen coordinates, while the wrap position below takes window
    // coordinates, hence the two cursor queries. The line height is read after PushFont so that it
    // is the caption font's.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float lineHeight = ImGui::GetTextLineHeight();
    // Clipping hides the third line onwards but doesn't shrink the item, so a long title still
    // takes its full height in the layout.
    if (limitedToTwoLines)
        ImGui::PushClipRect(start, {start.x + editorRowTitleWidth, start.y + lineHeight * 2}, true);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + editorRowTitleWidth);
    noteText(title);
    textRun(title);
    ui::WidgetProbe::recordLastText(std::string(title));
    ImGui::PopTextWrapPos();
    if (limitedToTwoLines) ImGui::PopClipRect();
    ImGui::PopFont();
}

void EditorControls::valueText(std::string_view text)
{
    ImGui::PushFont(ui::DirectTheme::font(Font::mono));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1.0f, 1.0f, 1.0f, 0.55f});
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float boxStart = ImGui::GetCursorPosX();
    // Right-aligns the number in its column: in a column of 48, a text 30 wide moves 18 to the
    // right. A text wider than the column starts at its left edge and runs over, as the shift
    // never goes below zero.
    ImGui::SetCursorPosX(boxStart + std::max(editorRowValueWidth - width, 0.0f));
    textRun(text);
    ui::WidgetProbe::recordLastText(std::string(text));
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The layout both slider rows share: the title column, then the slider's width
// between it and the value column. Ends with the row's EndGroup and PopID.
void EditorControls::beginSliderRow(std::string_view title, bool limitedToTwoLines)
{
    // The title is the ID scope that tells one row's "##slider" from another's, so titles must
    // differ within the surrounding scope.
    ImGui::PushID(title.data(), title.data() + title.size());
    const float rowX = ImGui::GetCursorPosX();
    // Read before the title is drawn, while the full row is still available.
    const float rowWidth = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    rowTitle(title, limitedToTwoLines);
    ImGui::SameLine(rowX + editorRowTitleWidth + editorRowSpacing);
    // A row of 300 with columns of 90 and 48 and a spacing of 8 leaves 300 - 90 - 48 - 16 = 146.
    // The floor of 24 keeps a usable slider in a narrow panel.
    ImGui::SetNextItemWidth(std::max(rowWidth - editorRowTitleWidth - editorRowValueWidth - 2 * editorRowSpacing, 24.0f));
}

// Writes the value live during a drag. onEditingChanged(true) comes on the grab, write on each
// change and onEditingChanged(false) on release, so a caller can wrap them in one transaction.
void EditorControls::sliderRow(std::string_view title, double value, EditorRange range, double displayMultiplier,
                               std::string_view suffix, const std::function<void(double)>& write,
                               const std::function<void(bool)>& onEditingChanged)
{
    beginSliderRow(title, true);
    double shown = value;
    // The empty format keeps ImGui from drawing a number on the slider, as the value column shows
    // it. AlwaysClamp holds typed numbers to the range too.
    const bool changed = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &shown, &range.lower, &range.upper, "",
                                             ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    // Must be read before another item is submitted, since it refers to the last one.
    const ImGuiID id = ImGui::GetItemID();
    ui::WidgetProbe::recordLastItem(probeName(title).c_str());
    const int frame = ImGui::GetFrameCount();
    if (ImGui::IsItemActivated()) {
        // A drag of another row that never saw its release ends first.
        if (drag_ && drag_->id != id) {
            LiveDrag ending = std::move(*drag_);
            drag_.reset();
            if (ending.onEditingChanged) ending.onEditingChanged(false);
        }
        // The callback is kept with the drag because sweep or the destructor may have to call it
        // when the row is no longer drawn.
        drag_ = LiveDrag{id, onEditingChanged, std::nullopt, frame};
        if (onEditingChanged) onEditingChanged(true);
    }
    const bool ours = drag_ && drag_->id == id;
    // This stamp is what keeps sweep from ending the drag.
    if (ours) drag_->lastFrame = frame;
    if (changed && ours) {
        // A typed value is written once, when the typing ends.
        if (ImGui::TempInputIsActive(id)) {
            drag_->typedValue = shown;
        } else {
            // Back to dragging: an earlier typed value must not be written over the dragged one on
            // release.
            drag_->typedValue.reset();
            if (write) write(shown);
        }
    }
    if (ImGui::IsItemDeactivated() && ours) {
        LiveDrag ending = std::move(*drag_);
        drag_.reset();
        // The typed value goes out before the closing false, so it still belongs to the caller's
        // transaction.
        if (ending.typedValue && write) write(*ending.typedValue);
        if (onEditingChanged) onEditingChanged(false);
    }
    ImGui::SameLine(0, editorRowSpacing);
    // Shows the caller's value, so a write made above appears once the caller passes the new
    // value. The multiplier changes just the display: 0.5 with 100 is shown from 50, while write
    // still gets the slider's own scale.
    valueText(valueText_(value * displayMultiplier, suffix));
    ImGui::EndGroup();
    ImGui::PopID();
}

// Keeps the dragged value in a draft and calls onCommit once on release, so the caller's value
// stays put during the drag.
void EditorControls::commitSliderRow(std::string_view title, double value, EditorRange range, std::string_view suffix,
                                     const std::function<void(double)>& onCommit)
{
    beginSliderRow(title, false);
    // The ID is needed before the slider exists, to find its draft; the same label in the same
    // scope gives the same ID.
    const ImGuiID id = ImGui::GetID("##slider");
    const bool drafting = commitDraft_ && commitDraft_->id == id;
    double shown = drafting ? commitDraft_->value : value;
    const bool changed = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &shown, &range.lower, &range.upper, "",
                                             ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    ui::WidgetProbe::recordLastItem(probeName(title).c_str());
    const int frame = ImGui::GetFrameCount();
    // The draft starts at the caller's value; if the click itself moved the slider, the changed
    // branch below replaces it in the same frame.
    if (ImGui::IsItemActivated()) commitDraft_ = CommitDraft{id, value, frame};
    const bool ours = commitDraft_ && commitDraft_->id == id;
    if (ours) {
        commitDraft_->lastFrame = frame;
        if (changed) commitDraft_->value = shown;
    }
    // Taken before the draft is cleared, so the frame of the release still shows the final value
    // and not the old one.
    const double display = ours ? commitDraft_->value : value;
    if (ImGui::IsItemDeactivated() && ours) {
        const double committed = commitDraft_->value;
        commitDraft_.reset();
        if (onCommit) onCommit(committed);
    }
    ImGui::SameLine(0, editorRowSpacing);
    valueText(valueText_(display, suffix));
    ImGui::EndGroup();
    ImGui::PopID();
}

void EditorControls::colorRow(std::string_view title, ImVec4 color, const std::function<void(ImVec4)>& write,
                              const std::function<void(bool)>& onEditingChanged)
{
    ImGui::PushID(title.data(), title.data() + title.size());
    const float rowX = ImGui::GetCursorPosX();
    rowTitle(title, true);
    ImGui::SameLine(rowX + editorRowTitleWidth + editorRowSpacing);
    // Serves as the key for this row's drag, as the edit spans several ImGui items with IDs of
    // their own.
    const ImGuiID id = ImGui::GetID("##color");
    float components[4] = {color.x, color.y, color.z, color.w};
    const bool changed = ImGui::ColorEdit4("##color", components,
                                           ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf |
                                               ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_Float);
    ui::WidgetProbe::recordLastItem(std::string(title).c_str());
    const int frame = ImGui::GetFrameCount();
    // The well, its popup and its sliders are several items: the edit lasts
    // from the first delivered colour until no item is held any more.
    if (changed && !(drag_ && drag_->id == id)) {
        if (drag_) {
            LiveDrag ending = std::move(*drag_);
            drag_.reset();
            if (ending.onEditingChanged) ending.onEditingChanged(false);
        }
        drag_ = LiveDrag{id, onEditingChanged, std::nullopt, frame};
        if (onEditingChanged) onEditingChanged(true);
    }
    const bool ours = drag_ && drag_->id == id;
    if (ours) drag_->lastFrame = frame;
    // Comes after the opening true and before the closing false. A change that arrives with no
    // item held thus makes all three calls in this one draw.
    if (changed && write) write({components[0], components[1], components[2], components[3]});
    if (ours && !ImGui::IsAnyItemActive()) {
        LiveDrag ending = std::move(*drag_);
        drag_.reset();
        if (onEditingChanged) onEditingChanged(false);
    }
    ImGui::PopID();
}

EditorControls::TextState& EditorControls::textState(unsigned id, const std::string& value)
{
    // Finds or makes the draft for this ID; a new one starts as the caller's value.
    auto [entry, made] = texts_.try_emplace(id);
    TextState& state = entry->second;
    if (made) state.draft = value;
    // Unfocused, the draft follows the caller; focused, it is the user's.
    if (!state.focused && state.draft != value) state.draft = value;
    // Marks the box as drawn, or the next sweep would erase its draft.
    state.lastFrame = ImGui::GetFrameCount();
    return state;
}

void EditorControls::commitText(TextState& state, const std::string& value,
                                const std::function<void(const std::string&)>& onCommit)
{
    // An unchanged draft is not reported, so merely entering and leaving a box makes no change.
    if (state.draft == value || !onCommit) return;
    // The callback gets a copy, which stays the same even if the draft is changed during the call.
    const std::string committed = state.draft;
    onCommit(committed);
}

void EditorControls::textField(std::string_view title, const std::string& value,
                               const std::function<void(const std::string&)>& onCommit)
{
    ImGui::PushID(title.data(), title.data() + title.size());
    const ImGuiID id = ImGui::GetID("##field");
    TextState& state = textState(id, value);
    noteText(state.draft);
    const std::string hint(title);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool returned = ImGui::InputTextWithHint("##field", hint.c_str(), &state.draft,
                                                   ImGuiInputTextFlags_EnterReturnsTrue);
    ui::WidgetProbe::recordLastItem(hint.c_str());
    const bool active = ImGui::IsItemActive();
    // The focus asked for after Return has arrived, so the next loss of focus counts as a real one
    // again.
    if (active) state.refocusPending = false;
    if (returned) {
        // Return commits and leaves the focus in the field.
        state.refocusPending = true;
        // -1 means the item just submitted, the field itself; the focus takes effect later, not
        // within this call.
        ImGui::SetKeyboardFocusHere(-1);
        commitText(state, value, onCommit);
    } else if (ImGui::IsItemDeactivated() && !state.refocusPending) {
        commitText(state, value, onCommit);
    }
    // A pending refocus counts as focused, so textState doesn't replace the draft with the
    // caller's value in the gap between Return and the field becoming active again.
    state.focused = active || state.refocusPending;
    ImGui::PopID();
}

// Return adds a line here, so the text is committed when the box loses focus and not before.
void EditorControls::textEditor(std::string_view identifier, const std::string& value, float height,
                                const std::function<void(const std::string&)>& onCommit)
{
    ImGui::PushID(identifier.data(), identifier.data() + identifier.size());
    const ImGuiID id = ImGui::GetID("##editor");
    TextState& state = textState(id, value);
    noteText(state.draft);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(start, {start.x + width, start.y + height},
                                              ImGui::GetColorU32(ImVec4{1, 1, 1, 0.04f}), 10.0f);
    // The rounded background is drawn by hand and the field sits 4 inside it on each side, hence 8
    // less in width and height and a transparent frame of its own.
    ImGui::SetCursorScreenPos({start.x + 4, start.y + 4});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4{0, 0, 0, 0});
    ImGui::InputTextMultiline("##editor", &state.draft, {width - 8, height - 8});
    ImGui::PopStyleColor();
    ui::WidgetProbe::recordLastItem(std::string(identifier).c_str());
    const bool active = ImGui::IsItemActive();
    // state.focused still holds the answer of the previous draw, so this commits when the box was
    // active then and has just been left.
    if (ImGui::IsItemDeactivated() && state.focused) commitText(state, value, onCommit);
    state.focused = active;
    // Moves to the box's lower edge whatever the field left behind; the empty dummy submits an
    // item there, so that ImGui counts the moved position in the content size.
    ImGui::SetCursorScreenPos({start.x, start.y + height});
    ImGui::Dummy({0, 0});
    ImGui::PopID();
}

} // namespace velorama::editor
