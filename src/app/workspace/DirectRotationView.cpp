/*
 * Draws the rotation editor from top to bottom: header, settings, a scrolling list of worlds and a
 * footer. Every part reads the view-model during the draw and sends edits straight back to it,
 * except a dropped row, which waits until the list loop is over. The parts hand over through
 * ImGui's cursor, each starting where the one before left it, so their order matters.
 */
#include "app/workspace/DirectRotationView.h"

#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace velorama::ui {

namespace {

constexpr float padding = 16.0f;
// Drag source and drop target must use the same type string, which ImGui limits to 32 characters.
// The payload under it is an int, the index of the dragged row.
constexpr const char* dragPayload = "velorama.rotation.row";

ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// An invisible button supplies the interaction, and the look is painted over it through the draw
// list. Painting submits no item, so the later hover tests still refer to the button. The icon
// takes 60 percent of the side and is centred: a side of 20 gives an icon of 12 with 4 left around
// it.
bool symbolButton(const std::string& identifier, const char* symbol, const char* help)
{
    const float side = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(identifier.c_str(), {side, side});
    WidgetProbe::recordLastItem(identifier.c_str());
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(at, {at.x + side, at.y + side}, IM_COL32(255, 255, 255, ImGui::IsItemHovered() ? 30 : 15), 5.0f);
    const float icon = side * 0.6f;
    drawIcon(list, symbol, {at.x + (side - icon) * 0.5f, at.y + (side - icon) * 0.5f}, icon,
             color(SystemColor::primaryText));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", help);
    return pressed;
}

} // namespace

// An empty dismiss is allowed; the header tests it before calling.
DirectRotationView::DirectRotationView(PerformanceSession& session, std::function<void()> dismiss)
    : model_(session), dismiss_(std::move(dismiss))
{
}

// The same string serves as ImGui ID and as probe name. It is built from the world's raw value and
// not from its row, so the name stays with the world when the order changes.
std::string DirectRotationView::controlIdentifier(const VisualSystemID& world, const char* control)
{
    return "direct.rotation." + world.rawValue() + "." + control;
}

void DirectRotationView::draw()
{
    drawHeader();
    drawSettings();
    // Reserves the footer's height, one control with padding above and below, before the list
    // takes the rest. With 400 available and controls 20 high, the footer gets 52 and the list
    // 348. The minimum of 80 keeps the list usable in a low window, where the footer is then
    // pushed down.
    const float footer = ImGui::GetFrameHeight() + 2 * padding;
    drawList(std::max(80.0f, ImGui::GetContentRegionAvail().y - footer));
    drawFooter();
}

void DirectRotationView::drawHeader()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    ImGui::SetCursorScreenPos({origin.x + padding, origin.y + padding});
    ImGui::TextUnformatted("Edit rotation");
    ImGui::PopFont();
    const float doneWidth = ImGui::CalcTextSize("Done").x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorScreenPos({origin.x + width - padding - doneWidth, origin.y + padding});
    const bool done = ImGui::Button("Done");
    WidgetProbe::recordLastItem("direct.rotation.done");
    // The false argument ignores key repeat, so holding Escape dismisses once. The remaining parts
    // are still drawn after the callback returns, so it must leave this view alive until draw()
    // ends.
    if ((done || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) && dismiss_) dismiss_();
    // The last item is still the Done button, so the next part starts half a padding below it,
    // back at the left edge.
    ImGui::SetCursorScreenPos({origin.x, ImGui::GetItemRectMax().y + padding * 0.5f});
}

void DirectRotationView::drawSettings()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float labelWidth = 120.0f;
    const float pickerWidth = 200.0f;

    ImGui::SetCursorScreenPos({origin.x + padding, origin.y});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Direction");
    // A position passed to SameLine counts from the window's left edge, so both pickers start at
    // 16 + 120 = 136 however long their labels are.
    ImGui::SameLine(padding + labelWidth);
    ImGui::SetNextItemWidth(pickerWidth);
    const AutoStyle style = model_.autoStyle();
    if (ImGui::BeginCombo("##rotation.direction", localizedTitle(style).c_str())) {
        for (AutoStyle choice : allAutoStyles)
            if (ImGui::Selectable(localizedTitle(choice).c_str(), choice == style)) model_.setAutoStyle(choice);
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem("direct.rotation.direction");

    ImGui::SetCursorScreenPos({origin.x + padding, ImGui::GetCursorScreenPos().y});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Change every");
    ImGui::SameLine(padding + labelWidth);
    ImGui::SetNextItemWidth(pickerWidth);
    // Without a selected interval the closed picker shows an empty text and no choice is marked,
    // because an empty optional equals no number.
    const auto selected = model_.selectedInterval();
    const std::string shown = selected ? DirectRotationViewModel::intervalTitle(*selected) : std::string();
    if (ImGui::BeginCombo("##rotation.interval", shown.c_str())) {
        for (int64_t seconds : DirectRotationViewModel::intervalChoices) {
            const std::string title = DirectRotationViewModel::intervalTitle(seconds);
            if (ImGui::Selectable(title.c_str(), selected == seconds)) model_.chooseInterval(seconds);
        }
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem("direct.rotation.interval");
    ImGui::SetCursorScreenPos({origin.x, ImGui::GetCursorScreenPos().y + padding * 0.5f});
}

void DirectRotationView::drawList(float height)
{
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + padding, ImGui::GetCursorScreenPos().y});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::card);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    // ImGui ignores window padding in a child without a border unless AlwaysUseWindowPadding is
    // set, which is why the flag goes with this style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 6});
    if (ImGui::BeginChild("##rotation.list", {width - 2 * padding, height}, false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        // A local copy, so toggles and moves made inside the loop can't change the length or the
        // indices it runs over.
        const auto rows = model_.rows();
        const float rowWidth = ImGui::GetContentRegionAvail().x;
        const float rowHeight = ImGui::GetFrameHeight() + 6.0f;
        // Holds the dragged world and the slot to insert it at until all rows are drawn.
        std::optional<std::pair<VisualSystemID, size_t>> drop;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), rowHeight);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const auto& row = rows[size_t(i)];
                ImGui::PushID(i);
                const ImVec2 min = ImGui::GetCursorScreenPos();
                const ImVec2 max{min.x + rowWidth, min.y + rowHeight};
                const float y = min.y + 3.0f;

                // The grip: the row's drag handle.
                ImGui::SetCursorScreenPos({min.x, y});
                const float grip = ImGui::GetFrameHeight() * 0.7f;
                const std::string gripID = controlIdentifier(row.world, "grip");
                // Gives the drag source an item to attach to; the lines drawn next are only paint
                // and don't replace it as the last item.
                ImGui::InvisibleButton(gripID.c_str(), {grip, ImGui::GetFrameHeight()});
                WidgetProbe::recordLastItem(gripID.c_str());
                ImDrawList& list = *ImGui::GetWindowDrawList();
                for (int line = 0; line < 3; ++line) {
                    const float ly = y + ImGui::GetFrameHeight() * 0.5f + (line - 1) * 4.0f;
                    list.AddLine({min.x + 2, ly}, {min.x + grip - 2, ly}, color(SystemColor::secondaryText));
                }
                if (ImGui::BeginDragDropSource()) {
                    // ImGui copies the payload's bytes, so passing the address of the loop
                    // variable is enough.
                    ImGui::SetDragDropPayload(dragPayload, &i, sizeof i);
                    ImGui::TextUnformatted(row.title.c_str(), row.title.c_str() + row.title.size());
                    ImGui::EndDragDropSource();
                }

                ImGui::SetCursorScreenPos({min.x + grip + 6.0f, y});
                bool enabled = row.enabled;
                const std::string toggleID = controlIdentifier(row.world, "toggle");
                // The label is the world's title, so the world's identifier is pushed to keep the
                // checkbox's ID from resting on the title alone.
                ImGui::PushID(toggleID.c_str());
                if (ImGui::Checkbox(row.title.c_str(), &enabled)) model_.setEnabled(row.world, enabled);
                ImGui::PopID();
                WidgetProbe::recordLastItem(toggleID.c_str());

                const float side = ImGui::GetFrameHeight();
                // Places the two buttons from the right edge with a gap of 6: with a side of 20
                // they start 46 and 20 left of it.
                ImGui::SetCursorScreenPos({max.x - 2 * side - 6.0f, y});
                if (symbolButton(controlIdentifier(row.world, "up"), "arrow.up", "Move earlier"))
                    model_.moveEarlier(row.world);
                ImGui::SetCursorScreenPos({max.x - side, y});
                if (symbolButton(controlIdentifier(row.world, "down"), "arrow.down", "Move later"))
                    model_.moveLater(row.world);

                // The row takes drops: above its middle before it, below after it.
                if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID("drop"))) {
                    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(dragPayload)) {
                        // The index was stored when the drag was submitted and the list may have
                        // become shorter since, so it is checked before use.
                        const int from = *static_cast<const int*>(payload->Data);
                        // Slots are counted with the dragged row still in place. On row 2, a drop
                        // above the middle gives slot 2 and one below it slot 3, so the slot after
                        // the last row equals the number of rows.
                        const bool after = ImGui::GetMousePos().y > (min.y + max.y) * 0.5f;
                        if (from >= 0 && size_t(from) < rows.size())
                            drop = {rows[size_t(from)].world, size_t(i) + (after ? 1 : 0)};
                    }
                    ImGui::EndDragDropTarget();
                }
                // The buttons leave the cursor at the right, so it goes back to the left edge at
                // the row's bottom; the empty item makes ImGui count that position as content.
                ImGui::SetCursorScreenPos({min.x, max.y});
                ImGui::Dummy({0, 0});
                ImGui::PopID();
            }
        if (drop) model_.drag(drop->first, drop->second);
    }
    // EndChild is required whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void DirectRotationView::drawFooter()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos({origin.x + padding, origin.y + padding});
    if (ImGui::Button("Restore default rotation")) model_.restoreDefault();
    WidgetProbe::recordLastItem("direct.rotation.restore");
    // Asked for after the restore button, so a restore clicked in this frame has run before the
    // count is read.
    const std::string count = model_.enabledCountText();
    const float countWidth = ImGui::CalcTextSize(count.c_str()).x;
    ImGui::SameLine();
    // SameLine alone would put the count next to the button; the absolute position moves it to the
    // right edge, less its own width and the padding.
    ImGui::SetCursorScreenPos({origin.x + width - padding - countWidth, origin.y + padding});
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    ImGui::TextUnformatted(count.c_str(), count.c_str() + count.size());
    WidgetProbe::recordLastText(count);
    ImGui::PopStyleColor();
}

} // namespace velorama::ui
