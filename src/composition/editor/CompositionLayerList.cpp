/*
 * Builds the list pane with ImGui from the document's layers, placing most parts by explicit
 * cursor positions. importedLayers gives the rows their order, and draw takes that list, then lays
 * out the header, a scrolling child with the rows and the base row, and a footer below it. A row
 * combines a full-width Selectable, a context menu and an eye button. Menu entries come from
 * compositionLayerMenu and are carried out by performLayerMenuAction, while the footer buttons act
 * on the controller's selection. The count of imported layers travels along to decide whether
 * another one may be added.
 */
#include "composition/editor/CompositionLayerList.h"

#include "composition/editor/EditorControls.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/UnicodeText.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/VIconButton.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace velorama::editor {

namespace {

using ui::VIconSymbol;

constexpr float headerHeight = 52;
constexpr float footerHeight = 42;
constexpr float rowPadding = 5;
constexpr float rowSpacing = 8;

const ImVec4 secondary = ui::SystemColor::secondaryText;

// Scales the alpha of the theme's separator, so 0.5 becomes 0.225, and restores the colour
// afterwards for other separators.
void fadedDivider()
{
    ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Separator);
    colour.w *= 0.45f;
    ImGui::PushStyleColor(ImGuiCol_Separator, colour);
    ImGui::Separator();
    ImGui::PopStyleColor();
}

VIconSymbol kindSymbol(VisualLayerKind kind)
{
    switch (kind) {
    case VisualLayerKind::generated: return VIconSymbol::create;
    case VisualLayerKind::video: return VIconSymbol::video;
    case VisualLayerKind::text: return VIconSymbol::text;
    // Still and animated images share this symbol, as does any kind not named above.
    default: return VIconSymbol::image;
    }
}

void tintedIcon(VIconSymbol symbol, float size, const ImVec4& tint, float frame)
{
    const ImVec2 at = ImGui::GetCursorPos();
    // Centres the icon across the frame only; the height is left to the caller. A 17 wide icon in
    // a frame of 22 moves right by 2.5. The cursor is not put back, so callers position whatever
    // follows themselves.
    ImGui::SetCursorPos({at.x + (frame - size) / 2, at.y});
    ImGui::PushStyleColor(ImGuiCol_Text, tint);
    ui::VIcon(symbol, size);
    ImGui::PopStyleColor();
}

// One line of text cut with "…" to fit `width`.
std::string fitted(const std::string& value, float width)
{
    // CalcTextSize measures with the current font, so the caller must push the font the text will
    // be drawn in.
    if (ImGui::CalcTextSize(value.c_str()).x <= width) return value;
    std::string cut = value;
    // Each pass removes one whole UTF-8 character, so the cut never leaves half of one.
    // Continuation bytes have the top bits 10 and go first: for "é", bytes C3 A9, A9 is dropped by
    // the inner loop and C3 by the line after it. If nothing fits, the ellipsis alone is returned,
    // even when it is wider than the space.
    while (!cut.empty() && ImGui::CalcTextSize((cut + "…").c_str()).x > width) {
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        // The inner loop may have emptied the string, and pop_back on an empty string is
        // undefined.
        if (!cut.empty()) cut.pop_back();
    }
    return cut + "…";
}

} // namespace

// The pointers lead into document.layers and hold only until that vector changes, so the list is
// for immediate use.
std::vector<const VisualLayer*> importedLayers(const VisualDocument& document)
{
    std::vector<const VisualLayer*> layers;
    for (const VisualLayer& layer : document.layers)
        if (isImageLike(layer.kind)) layers.push_back(&layer);
    // Layers with zIndex 1, 3, 3 come out as second, third, first. A plain sort could swap the two
    // equal ones.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const VisualLayer* a, const VisualLayer* b) { return a->zIndex > b->zIndex; });
    return layers;
}

std::string compositionLayerSubtitle(const VisualLayer& layer)
{
    switch (layer.kind) {
    case VisualLayerKind::text: {
        // A layer without text data and one holding only whitespace both end up as "Empty text".
        const std::string trimmed = layer.text ? trimmedWhitespace(layer.text->text) : std::string();
        return trimmed.empty() ? localized("Empty text") : trimmed;
    }
    case VisualLayerKind::generated: {
        // The descriptor is null when the layer names no visual system or the catalog returns none
        // for its id.
        const VisualSystemDescriptor* world =
            layer.visualSystemID ? VisualSystemCatalog::descriptor(*layer.visualSystemID) : nullptr;
        return world ? world->subtitle : localized("Generated visual");
    }
    default: return layer.media ? layer.media->originalFilename : localized("Missing media");
    }
}

// Each of the first three entries offers the opposite of the layer's present state, so the menu
// has five entries for every layer. Entries without a third value stay enabled, which keeps Unlock
// usable on a locked layer. With a limit of 5, Duplicate is open at 4 imported layers and closed
// at 5.
std::vector<LayerMenuItem> compositionLayerMenu(const VisualLayer& layer, size_t importedCount)
{
    using A = LayerMenuAction;
    return {
        layer.isVisible ? LayerMenuItem{A::hide, localized("Hide")} : LayerMenuItem{A::show, localized("Show")},
        layer.isSolo ? LayerMenuItem{A::unsolo, localized("Unsolo")} : LayerMenuItem{A::solo, localized("Solo")},
        layer.isLocked ? LayerMenuItem{A::unlock, localized("Unlock")} : LayerMenuItem{A::lock, localized("Lock")},
        {A::duplicate, localized("Duplicate"),
         layer.kind != VisualLayerKind::generated && importedCount < importedLayerLimit},
        {A::remove, localized("Delete"), !layer.isLocked},
    };
}

// The toggles set an explicit state instead of flipping one, so the result matches the title that
// was clicked.
void performLayerMenuAction(CompositionEditorPort& port, const VisualLayer& layer, LayerMenuAction action)
{
    CompositionController& controller = port.session().compositionController();
    // One step name serves both solo and unsolo.
    const std::string soloName = localized("Solo Layer");
    switch (action) {
    case LayerMenuAction::hide: controller.setLayerVisible(layer.id, false); break;
    case LayerMenuAction::show: controller.setLayerVisible(layer.id, true); break;
    case LayerMenuAction::unsolo: controller.setLayerSolo(layer.id, soloName, false); break;
    case LayerMenuAction::solo: controller.setLayerSolo(layer.id, soloName, true); break;
    case LayerMenuAction::unlock: controller.setLayerLocked(layer.id, false); break;
    case LayerMenuAction::lock: controller.setLayerLocked(layer.id, true); break;
    case LayerMenuAction::duplicate:
        // The controller duplicates and deletes whatever is selected, so the clicked layer has to
        // be selected first, even if another one was.
        controller.setSelectedLayerID(layer.id);
        controller.duplicateSelectedLayer();
        break;
    case LayerMenuAction::remove:
        controller.setSelectedLayerID(layer.id);
        controller.deleteSelectedLayer();
        break;
    }
}

void CompositionLayerList::draw(const std::vector<const VisualLayer*>& imported)
{
    CompositionController& controller = port_.session().compositionController();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushID("layers");

    // Header.
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::SetCursorPos({top.x + 12, top.y + 9});
    // The group lets the second line start under the first instead of at the window's left edge.
    ImGui::BeginGroup();
    editorText(localized("LAYERS"), ui::DirectTheme::font(ui::DirectTheme::Font::micro), ImVec4{1, 1, 1, 0.35f});
    editorText(localized("Front to back"), ui::DirectTheme::font(ui::DirectTheme::Font::caption), secondary);
    ImGui::EndGroup();
    char count[48];
    std::snprintf(count, sizeof count, "%lld/%lld", static_cast<long long>(imported.size()),
                  static_cast<long long>(importedLayerLimit));
    // The font is pushed only for measuring, since right alignment needs the width in the font
    // editorText will use. At a pane width of 250 and a text width of 20, the count starts at 218.
    ImGui::PushFont(ui::DirectTheme::font(ui::DirectTheme::Font::caption));
    ImGui::SetCursorPos({top.x + width - 12 - ImGui::CalcTextSize(count).x, top.y + 18});
    ImGui::PopFont();
    editorText(count, ui::DirectTheme::font(ui::DirectTheme::Font::caption), secondary);
    // The header's parts were placed by hand, so the cursor is set to its lower edge explicitly.
    ImGui::SetCursorPos({top.x, top.y + headerHeight});
    fadedDivider();

    // The list, then the base row.
    const float listHeight = std::max(ImGui::GetContentRegionAvail().y - footerHeight - 1, 1.0f);
    ImGui::BeginChild("list", {0, listHeight});
    const std::optional<Uuid>& selection = controller.selectedLayerID();
    // An empty selection equals no id, so then no row is highlighted.
    for (const VisualLayer* layer : imported) drawRow(*layer, imported.size(), selection == layer->id);
    const auto& layers = controller.document().layers;
    // The first generated layer becomes the base row; a document without one simply has no such
    // row.
    const auto base = std::find_if(layers.begin(), layers.end(),
                                   [](const VisualLayer& l) { return l.kind == VisualLayerKind::generated; });
    if (base != layers.end()) drawBaseRow(*base);
    ImGui::EndChild();
    // From here on the drawing is outside the child, so the footer stays in place while the list
    // scrolls.
    fadedDivider();
    drawFooter(imported.size());
    ImGui::PopID();
}

void CompositionLayerList::drawRow(const VisualLayer& layer, size_t importedCount, bool selected)
{
    CompositionController& controller = port_.session().compositionController();
    // Names may repeat, so the id keeps the widgets of two equally named rows apart.
    ImGui::PushID(layer.id.toString().c_str());
    const float width = ImGui::GetContentRegionAvail().x;
    ImFont* caption = ui::DirectTheme::font(ui::DirectTheme::Font::caption);
    ImFont* small = ui::DirectTheme::font(ui::DirectTheme::Font::micro);
    const float height = rowPadding * 2 + caption->FontSize + 2 + small->FontSize;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 start = ImGui::GetCursorPos();

    // The whole row takes the click; the eye, drawn over it, takes its own.
    ImGui::SetItemAllowOverlap();
    if (ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowItemOverlap, {width, height}))
        controller.setSelectedLayerID(layer.id);
    ui::WidgetProbe::recordLastItem(("layerRow:" + layer.name).c_str());
    // The popup opens on a right click on the last submitted item, so this must come after the
    // Selectable and before the icon and the texts.
    if (ImGui::BeginPopupContextItem("menu")) {
        const auto items = compositionLayerMenu(layer, importedCount);
        for (const LayerMenuItem& item : items) {
            if (item.action == LayerMenuAction::duplicate) ImGui::Separator();
            // The push and the pop further down share one condition, which keeps the style stack
            // balanced.
            if (item.action == LayerMenuAction::remove) ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::red);
            if (ImGui::MenuItem(item.title.c_str(), nullptr, false, item.enabled))
                performLayerMenuAction(port_, layer, item.action);
            if (item.action == LayerMenuAction::remove) ImGui::PopStyleColor();
            ui::WidgetProbe::recordLastItem(("menu:" + item.title).c_str());
        }
        ImGui::EndPopup();
    }

    const float eyeSide = 24;
    // The space is handed out from the right. At a width of 250 the eye starts at 218 and the
    // names may reach 214; a lock takes 21 off that, giving 193, and the solo mark another 18,
    // giving 175.
    float trailing = width - 8 - eyeSide;
    ImGui::SetCursorPos({start.x + 8, start.y + rowPadding + 1});
    tintedIcon(kindSymbol(layer.kind), 17, layer.isVisible ? ui::DirectTheme::accentWarm : secondary, 22);
    const float namesX = start.x + 8 + 22 + rowSpacing;
    float right = trailing - 4;
    if (layer.isLocked) right -= 13 + rowSpacing;
    if (layer.isSolo) right -= 10 + rowSpacing;
    ImGui::SetCursorPos({namesX, start.y + rowPadding});
    ImGui::BeginGroup();
    ImGui::PushFont(caption);
    // The floor of 8 keeps the width positive in a very narrow pane.
    const std::string name = fitted(layer.name, std::max(right - namesX, 8.0f));
    ImGui::PopFont();
    editorText(name, caption, ImVec4{1, 1, 1, 0.92f});
    ImGui::PushFont(small);
    const std::string subtitle = fitted(compositionLayerSubtitle(layer), std::max(right - namesX, 8.0f));
    ImGui::PopFont();
    editorText(subtitle, small, secondary);
    ImGui::EndGroup();

    // Walks left by the same amounts that were taken off above, so the two places must change
    // together. In the example the lock lands at 197 and the "S" at 179, 4 beyond the end of the
    // names.
    float x = trailing;
    if (layer.isLocked) {
        x -= 13 + rowSpacing;
        ImGui::SetCursorPos({start.x + x, start.y + (height - 13) / 2});
        tintedIcon(VIconSymbol::locked, 13, secondary, 13);
        ui::WidgetProbe::recordLastItem(("lock:" + layer.name).c_str());
    }
    if (layer.isSolo) {
        x -= 10 + rowSpacing;
        ImGui::SetCursorPos({start.x + x, start.y + (height - small->FontSize) / 2});
        editorText("S", small, ui::DirectTheme::accent);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", localized("Soloed").c_str());
    }
    ImGui::SetCursorPos({start.x + trailing, start.y + (height - eyeSide) / 2});
    const std::string help = layer.isVisible ? localized("Hide Layer") : localized("Show Layer");
    // The button moves the cursor on, so its corner is kept for placing the icon.
    const ImVec2 eyeAt = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("eye", {eyeSide, eyeSide})) controller.setLayerVisible(layer.id, !layer.isVisible);
    // The tooltip and the probe refer to the last item, so both come before the icon is drawn.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", help.c_str());
    ui::WidgetProbe::recordLastItem(("layerEye:" + layer.name).c_str());
    // Centres the 15 wide icon in the 24 wide button, 4.5 in from each side.
    ImGui::SetCursorScreenPos({eyeAt.x + (eyeSide - 15) / 2, eyeAt.y + (eyeSide - 15) / 2});
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.8f});
    ui::VIcon(layer.isVisible ? VIconSymbol::visible : VIconSymbol::hidden, 15);
    ImGui::PopStyleColor();

    // The cursor was moved by hand, so it is set below the row; the empty dummy makes ImGui count
    // that position in the content size.
    ImGui::SetCursorScreenPos({origin.x, origin.y + height});
    ImGui::Dummy({0, 0});
    ImGui::PopID();
}

// There is no Selectable, menu or eye here, so the base layer cannot be selected, hidden or
// deleted from its row.
void CompositionLayerList::drawBaseRow(const VisualLayer& layer)
{
    ImFont* caption = ui::DirectTheme::font(ui::DirectTheme::Font::caption);
    ImFont* small = ui::DirectTheme::font(ui::DirectTheme::Font::micro);
    const float height = rowPadding * 2 + caption->FontSize + 2 + small->FontSize;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos({start.x + 8, start.y + rowPadding + 1});
    tintedIcon(VIconSymbol::live, 17, ui::DirectTheme::accent, 22);
    ImGui::SetCursorPos({start.x + 8 + 22 + rowSpacing, start.y + rowPadding});
    ImGui::BeginGroup();
    ImGui::PushFont(caption);
    const std::string name = fitted(layer.name, std::max(width - 90, 8.0f));
    ImGui::PopFont();
    editorText(name, caption, ImVec4{1, 1, 1, 0.92f});
    editorText(localized("Production visual · locked base"), small, secondary);
    ImGui::EndGroup();
    // The lock's centre falls 19.5 from the right edge, within half a unit of the eye buttons
    // above, whose centres are 20 from it.
    ImGui::SetCursorPos({start.x + width - 8 - 13 - 5, start.y + (height - 13) / 2});
    tintedIcon(VIconSymbol::locked, 13, secondary, 13);
    ui::WidgetProbe::recordLastItem("baseLock");
    ImGui::SetCursorPos({start.x, start.y + height});
    ImGui::Dummy({0, 0});
}

void CompositionLayerList::drawFooter(size_t importedCount)
{
    CompositionController& controller = port_.session().compositionController();
    // The selection and the count are read once, so a click on one footer button affects the
    // enabled state of the others only in the next frame.
    const std::optional<VisualLayer> selected = controller.selectedLayer();
    const bool imageSelected = selected && isImageLike(selected->kind);
    const bool full = importedCount >= importedLayerLimit;
    const ImVec2 start = ImGui::GetCursorPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPos({start.x + 8, start.y + (footerHeight - ui::vIconButtonSide) / 2});
    // Duplicating needs both a selected image layer and a free place; deleting needs only the
    // selection.
    ImGui::BeginDisabled(!imageSelected || full);
    if (ui::VIconButton(VIconSymbol::duplicate, localized("Duplicate Layer").c_str(), false))
        controller.duplicateSelectedLayer();
    ui::WidgetProbe::recordLastItem("Duplicate Layer");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!imageSelected);
    if (ui::VIconButton(VIconSymbol::delete_, localized("Delete Layer").c_str(), false, ui::ButtonRole::destructive))
        controller.deleteSelectedLayer();
    ui::WidgetProbe::recordLastItem("Delete Layer");
    ImGui::EndDisabled();
    const std::string add = localized("Add…");
    // Adds 8 on each side of the label. A label 40 wide gives a button of 56, which starts at 186
    // in a pane of 250.
    const float addWidth = ImGui::CalcTextSize(add.c_str()).x + 16;
    ImGui::SetCursorPos({start.x + width - 8 - addWidth, start.y + (footerHeight - ImGui::GetFrameHeight()) / 2});
    ImGui::BeginDisabled(full);
    if (ImGui::Button(add.c_str(), {addWidth, 0})) port_.presentAddMediaPanel();
    ui::WidgetProbe::recordLastItem("Add…");
    ImGui::EndDisabled();
    ImGui::SetCursorPos({start.x, start.y + footerHeight});
}

} // namespace velorama::editor
