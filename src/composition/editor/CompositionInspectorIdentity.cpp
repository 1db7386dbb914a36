/*
 * Draws the header row of the inspector and handles its lock button. A pure function first turns
 * kind and lock state into a look, which draw() stores for shown() and then renders. The row is
 * placed by absolute cursor positions measured from its start, so draw() has to put the cursor
 * below the row at the end. A click on the lock goes to the controller, and the header follows
 * when it is next drawn with the updated layer.
 */
#include "composition/editor/CompositionInspectorIdentity.h"

#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/VIconButton.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace velorama::editor {

namespace {

using ui::DirectTheme::Font;

constexpr float kindIconSize = 20;
constexpr float rowSpacing = 12;

// Attaches the icon's name to the item drawn last, so it must be called directly after that item.
void recordIcon(ui::VIconSymbol symbol)
{
    const std::string identifier = "icon:" + std::string(ui::caseName(symbol));
    ui::WidgetProbe::recordLastItem(identifier.c_str());
}

} // namespace

// Depends on its arguments alone and needs no ImGui context. The titles and labels are English
// keys, localised only when drawn. The lock symbol shows the present state while the label names
// what a click does: a locked layer has the locked symbol and "Unlock Layer".
InspectorIdentityLook inspectorIdentityLook(VisualLayerKind kind, bool isLocked)
{
    InspectorIdentityLook look;
    switch (kind) {
    case VisualLayerKind::generated:
        look.kindSymbol = ui::VIconSymbol::create;
        look.kindTitle = "Generated Visual";
        break;
    case VisualLayerKind::image:
        look.kindSymbol = ui::VIconSymbol::image;
        look.kindTitle = "Image";
        break;
    case VisualLayerKind::animatedImage:
        look.kindSymbol = ui::VIconSymbol::image;
        look.kindTitle = "Animated Image";
        break;
    case VisualLayerKind::video:
        look.kindSymbol = ui::VIconSymbol::video;
        look.kindTitle = "Video";
        break;
    case VisualLayerKind::text:
        look.kindSymbol = ui::VIconSymbol::text;
        look.kindTitle = "Text";
        break;
    }
    look.lockSymbol = isLocked ? ui::VIconSymbol::locked : ui::VIconSymbol::unlocked;
    look.lockLabel = isLocked ? "Unlock Layer" : "Lock Layer";
    look.lockIsActive = isLocked;
    return look;
}

void CompositionInspectorIdentity::draw(const VisualLayer& layer)
{
    shown_ = inspectorIdentityLook(layer.kind, layer.isLocked);
    ImGui::PushID("identity");
    const float rowHeight = ui::vIconButtonSide;
    const ImVec2 start = ImGui::GetCursorPos();
    const float width = ImGui::GetContentRegionAvail().x;

    // Centres the smaller icon in the height of the lock button.
    ImGui::SetCursorPos({start.x, start.y + (rowHeight - kindIconSize) * 0.5f});
    ImGui::PushStyleColor(ImGuiCol_Text, ui::DirectTheme::accent);
    ui::VIcon(shown_.kindSymbol, kindIconSize, ui::VIconEmphasis::selected);
    ImGui::PopStyleColor();
    recordIcon(shown_.kindSymbol);

    // Name and kind, clipped to one line each before the lock button.
    const float textX = start.x + kindIconSize + rowSpacing;
    // What remains after the icon, the button and a spacing on either side of the text. In a very
    // narrow pane this would go negative, so it stops at 1 to keep the clip rectangle valid.
    const float textWidth = std::max(width - kindIconSize - ui::vIconButtonSide - 2 * rowSpacing, 1.0f);
    ImGui::SetCursorPos({textX, start.y});
    ImGui::BeginGroup();
    // PushClipRect works in screen coordinates, unlike the window-local positions used elsewhere
    // in this function.
    const ImVec2 clipMin = ImGui::GetCursorScreenPos();
    // A long name is cut off here instead of running under the lock button. The extra 8 gives the
    // two lines some room below the button's height.
    ImGui::PushClipRect(clipMin, {clipMin.x + textWidth, clipMin.y + rowHeight + 8}, true);
    ImGui::PushFont(ui::DirectTheme::font(Font::headline));
    ImGui::TextUnformatted(layer.name.c_str());
    ui::WidgetProbe::recordLastText(layer.name);
    ImGui::PopFont();
    ImGui::PushFont(ui::DirectTheme::font(Font::caption));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
    const std::string kind = localized(shown_.kindTitle);
    ImGui::TextUnformatted(kind.c_str());
    ui::WidgetProbe::recordLastText(kind);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopClipRect();
    ImGui::EndGroup();

    // Aligned to the right edge from the row's start, so the button stays put whatever the name's
    // length; if the pane is narrower than the button, it starts at the left.
    ImGui::SetCursorPos({start.x + std::max(width - ui::vIconButtonSide, 0.0f), start.y});
    const std::string lockLabel = localized(shown_.lockLabel);
    const Uuid id = layer.id;
    const bool locked = layer.isLocked;
    ImGui::PushID("lock");
    // The click sends the opposite of the state that was drawn. The callback captures locals by
    // reference, so it must not be kept beyond this call.
    ui::VIconButton(shown_.lockSymbol, lockLabel.c_str(), shown_.lockIsActive, std::nullopt,
                    [&] { controller_.setLayerLocked(id, !locked); });
    ImGui::PopID();
    // Recorded under the English key, so the name is the same in every language. The std::string
    // supplies the null terminator that a string_view doesn't promise.
    ui::WidgetProbe::recordLastItem(std::string(shown_.lockLabel).c_str());
    recordIcon(shown_.lockSymbol);
    ImGui::SetCursorPos({start.x, start.y + rowHeight});
    // An empty item after SetCursorPos makes ImGui count the new position in the content size. It
    // also adds the one ItemSpacing.y that the inspector subtracts for the gap below the header.
    ImGui::Dummy({0, 0});
    ImGui::PopID();
}

} // namespace velorama::editor
