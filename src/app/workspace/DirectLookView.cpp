/*
 * Draws the Look panel from top to bottom in immediate mode and passes each click or edit straight
 * to the view model. The search field and the switch come before the list, so a change there
 * already filters the rows drawn in the same frame. The list gets the height left after reserving
 * room for the rotation controls, and a clipper limits the work to the rows in view. Each row is
 * one invisible button with its content painted over it. Thumbnails are made when a built-in row
 * is first drawn and are then kept for the life of the view.
 */
#include "app/workspace/DirectLookView.h"

#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

namespace velorama::ui {

namespace {

constexpr float padding = 16.0f;
constexpr float spacing = 12.0f;
// 42 points of picture with 5 above and 5 below, so 52. The clipper, the button and the vertical
// centring share this value.
constexpr float builtInRowHeight = DirectLookThumbnail::height + 2 * 5.0f;

ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

// Outside text in at most `maxLines` lines of `width`, drawn at `at`.
void drawLines(ImDrawList& list, ImFont* font, ImVec2 at, float width, const std::string& run, int maxLines, ImU32 ink)
{
    const char* begin = run.c_str();
    const char* end = begin + run.size();
    const float size = font->FontSize;
    for (int line = 0; begin < end && line < maxLines; ++line) {
        const char* lineEnd = font->CalcWordWrapPositionA(1.0f, begin, end, std::max(1.0f, width));
        // A wrap position equal to the start would make the next line begin at the same text
        // again, so at least one byte is consumed.
        if (lineEnd == begin) lineEnd = begin + 1;
        const bool last = line == maxLines - 1;
        const ImVec2 lineAt{at.x, at.y + line * size};
        list.PushClipRect(lineAt, {at.x + width, lineAt.y + size}, true);
        // The last allowed line gets all the remaining text and lets the clip rectangle cut it at
        // the width, so an overlong name runs up to the edge instead of stopping at the last word
        // that fits.
        list.AddText(font, size, lineAt, ink, begin, last ? end : lineEnd);
        list.PopClipRect();
        // The blanks at the break are skipped as well, so the next line starts flush left.
        begin = lineEnd;
        while (begin < end && (*begin == ' ' || *begin == '\n')) ++begin;
    }
}

} // namespace

DirectLookView::DirectLookView(DirectWorkspace& workspace, gpu::Device* device, DirectLookThumbnailSource thumbnails)
    : model_(workspace), device_(device), thumbnailSource_(std::move(thumbnails))
{
}

DirectLookView::~DirectLookView() = default;

DirectLookThumbnail* DirectLookView::thumbnail(const std::string& asset)
{
    // find instead of operator[], so asking about an asset whose row was not drawn adds no null
    // entry to the map.
    const auto found = thumbnails_.find(asset);
    return found == thumbnails_.end() ? nullptr : found->second.get();
}

std::string DirectLookView::rowIdentifier(const DirectLookRow& row)
{
    // The document is tested first: several saved looks can share a primary world, so the world
    // alone would not tell their rows apart.
    return "direct.look.row." + (row.document ? row.document->id.toString() : row.world.rawValue());
}

void DirectLookView::draw()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // The floor keeps the width positive in a very narrow panel; ImGui reads a negative item width
    // as an offset from the right edge.
    const float inner = std::max(40.0f, available.x - 2 * padding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, spacing});

    // The search field.
    ImGui::SetCursorScreenPos({origin.x + padding, origin.y + padding});
    ImGui::SetNextItemWidth(inner);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // Reloaded from the model every frame, so the model's search stays the one source of the text
    // and this member is only the buffer ImGui edits.
    searchField_ = model_.search();
    if (ImGui::InputTextWithHint("##look.search", "Search looks", &searchField_)) model_.setSearch(searchField_);
    WidgetProbe::recordLastItem(searchIdentifier);
    ImGui::PopStyleVar(2);

    // The saved-looks switch, at the leading edge.
    ImGui::SetCursorScreenPos({origin.x + padding, ImGui::GetCursorScreenPos().y});
    bool savedOnly = model_.savedOnly();
    if (ImGui::Checkbox("Saved looks", &savedOnly)) model_.setSavedOnly(savedOnly);
    WidgetProbe::recordLastItem("direct.look.saved");

    // The list takes what the rotation controls leave.
    const float controlsHeight = 1.0f + spacing + ImGui::GetFrameHeight() + spacing + ImGui::GetFrameHeight() + 18.0f;
    const float listTop = ImGui::GetCursorScreenPos().y;
    // The extra spacing is the item gap ImGui adds below the list. With a frame height of 20 the
    // controls reserve 1 + 12 + 20 + 12 + 20 + 18 = 83 points, and the list gives up 83 + 12 = 95.
    // In a short panel it still gets 60, and the controls then run past the space offered.
    const float listHeight = std::max(60.0f, origin.y + available.y - listTop - controlsHeight - spacing);
    ImGui::SetCursorScreenPos({origin.x, listTop});
    drawList(listHeight);

    // The divider.
    const float dividerY = ImGui::GetCursorScreenPos().y;
    ImGui::GetWindowDrawList()->AddLine({origin.x, dividerY + 0.5f}, {origin.x + available.x, dividerY + 0.5f},
                                        color(DirectTheme::hairline));
    // One point of line plus the spacing, the same two terms that open controlsHeight; change them
    // together.
    ImGui::SetCursorScreenPos({origin.x, dividerY + 1.0f + spacing});
    drawRotationControls();
    ImGui::PopStyleVar();
}

void DirectLookView::drawList(float height)
{
    const ImVec2 size{ImGui::GetContentRegionAvail().x, height};
    // Pushed before BeginChild because the child takes its padding as it begins. A child without a
    // border ignores the padding unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {padding, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{0, 0, 0, 0});
    if (ImGui::BeginChild("##look.list", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        // Without zero spacing each row would advance by more than rowHeight, and the clipper's
        // positions would drift from the drawn rows.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
        // The reference stays good through the loop even when a click changes the library, because
        // the model only marks itself stale and rebuilds on the next call to rows() or
        // showsEmptyState().
        const auto& rows = model_.rows();
        const float width = ImGui::GetContentRegionAvail().x;
        const bool saved = model_.savedOnly();
        // Must equal the height drawSavedRow gives its button. With a 13 point font and an 11
        // point caption both come to 12 + 13 + 4 + 11 = 40.
        const float rowHeight =
            saved ? 12.0f + ImGui::GetTextLineHeight() + 4.0f + DirectTheme::font(DirectTheme::Font::caption)->FontSize
                  : builtInRowHeight;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), rowHeight);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                // Every row names its button "row", so the index is what keeps their ImGui ids
                // apart.
                ImGui::PushID(i);
                if (saved) drawSavedRow(rows[size_t(i)], width);
                else drawBuiltInRow(rows[size_t(i)], width);
                ImGui::PopID();
            }
        // Asked only after the loop, since this call may rebuild the rows that the loop refers to.
        if (model_.showsEmptyState()) {
            ImGui::Dummy({0, 8});
            ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(DirectLookViewModel::emptySavedText);
            WidgetProbe::recordLastText(DirectLookViewModel::emptySavedText);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        ImGui::PopStyleVar();
    }
    // A child needs its EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void DirectLookView::drawBuiltInRow(const DirectLookRow& row, float width)
{
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The whole row is the button, empty space included.
    const bool clicked = ImGui::InvisibleButton("row", {width, builtInRowHeight});
    const std::string identifier = rowIdentifier(row);
    WidgetProbe::recordLastItem(identifier.c_str());
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered())
        list.AddRectFilled(min, {min.x + width, min.y + builtInRowHeight}, IM_COL32(255, 255, 255, 14), 6.0f);
    // The cursor below the button. The thumbnail moves the cursor, so it is put back here at the
    // end for the next row to follow directly. The hover test above also has to come before the
    // thumbnail, which becomes the last item.
    const ImVec2 after = ImGui::GetCursorScreenPos();

    float x = min.x;
    if (row.thumbnailAsset) {
        auto& thumbnail = thumbnails_[*row.thumbnailAsset];
        // The lookup above leaves a null entry for a new asset, which is filled here once; later
        // frames reuse the thumbnail and its picture.
        if (!thumbnail) thumbnail = std::make_unique<DirectLookThumbnail>(*row.thumbnailAsset, thumbnailSource_);
        ImGui::SetCursorScreenPos({x, min.y + 5.0f});
        thumbnail->draw(device_);
        x += DirectLookThumbnail::width + spacing;
    }
    const bool active = model_.isActive(row);
    const float checkSize = 14.0f;
    // In a row 300 wide with a picture, the text starts at 64 + 12 = 76 and gets 224, or 198 when
    // the checkmark takes its 14 + 12.
    const float textWidth = std::max(10.0f, min.x + width - x - (active ? checkSize + spacing : 0.0f));
    ImFont* font = ImGui::GetFont();
    // Half a line of tolerance separates one line from more: at 13 points the limit is 19.5, so 13
    // counts as one line and 26 or 39 as two, the most that are drawn.
    const float lines = font->CalcTextSizeA(font->FontSize, FLT_MAX, textWidth, row.name.c_str()).y > font->FontSize * 1.5f ? 2 : 1;
    const float textHeight = lines * font->FontSize;
    drawLines(list, font, {x, min.y + (builtInRowHeight - textHeight) * 0.5f}, textWidth, row.name, 2,
              color(SystemColor::primaryText));
    WidgetProbe::record((identifier + ".name").c_str(), {x, min.y}, {x + textWidth, min.y + builtInRowHeight});
    if (active) {
        const ImVec2 at{min.x + width - checkSize, min.y + (builtInRowHeight - checkSize) * 0.5f};
        drawIcon(list, "checkmark", at, checkSize, color(DirectTheme::accent));
        WidgetProbe::record("direct.look.checkmark", at, {at.x + checkSize, at.y + checkSize});
    }
    ImGui::SetCursorScreenPos(after);
    // Acts last, once everything that reads the row has been drawn.
    if (clicked) model_.activate(row);
}

void DirectLookView::drawSavedRow(const DirectLookRow& row, float width)
{
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float height = 12.0f + ImGui::GetTextLineHeight() + 4.0f + caption->FontSize;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("row", {width, height});
    WidgetProbe::recordLastItem(rowIdentifier(row).c_str());
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) list.AddRectFilled(min, {min.x + width, min.y + height}, IM_COL32(255, 255, 255, 14), 6.0f);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImFont* font = ImGui::GetFont();
    drawLines(list, font, {min.x, min.y + 6.0f}, width, row.name, 1, color(SystemColor::primaryText));
    // The name starts 6 below the top and the caption 4 below the name, which leaves 6 free at the
    // bottom of the row.
    drawLines(list, caption, {min.x, min.y + 6.0f + font->FontSize + 4.0f}, width, row.subtitle, 1,
              color(SystemColor::secondaryText));
    ImGui::SetCursorScreenPos(after);
    if (clicked) model_.activate(row);
}

void DirectLookView::drawRotationControls()
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float inner = std::max(40.0f, width - 2 * padding);

    // The toggle shows the session's value whatever the click asked for.
    const float toggleWidth = ImGui::CalcTextSize("Automatic rotation").x + ImGui::GetFrameHeight() +
                              ImGui::GetStyle().ItemInnerSpacing.x;
    // The checkbox has no width setting to centre by, so its width is added up from the label, the
    // square box and the gap between them.
    ImGui::SetCursorScreenPos({origin.x + (width - toggleWidth) * 0.5f, origin.y});
    bool automatic = model_.autoModeEnabled();
    if (ImGui::Checkbox("Automatic rotation", &automatic)) model_.setAutoModeEnabled(automatic);
    WidgetProbe::recordLastItem("direct.look.automatic");

    ImGui::SetCursorScreenPos({origin.x + padding, ImGui::GetCursorScreenPos().y});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 3});
    // Pushed before the label is measured below, so that the measured width is that of the font
    // the button uses.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    if (ImGui::Button("Customize look")) model_.customize();
    WidgetProbe::recordLastItem(DirectLookViewModel::customizeIdentifier);
    // 16 is the frame padding of 8 on both sides; it has to follow the FramePadding pushed above.
    const float rotationWidth = ImGui::CalcTextSize("Edit rotation").x + 16.0f;
    ImGui::SameLine(0, 0);
    // Sets the button flush with the right padding, level with the first one. For a panel 332 wide
    // and a button of 100, x is 16 + 300 - 100 = 216 and the button ends at 316.
    ImGui::SetCursorScreenPos({origin.x + padding + inner - rotationWidth, ImGui::GetItemRectMin().y});
    if (ImGui::Button("Edit rotation")) model_.editRotation();
    WidgetProbe::recordLastItem(DirectLookViewModel::rotationIdentifier);
    ImGui::PopFont();
    ImGui::PopStyleVar();
}

} // namespace velorama::ui
