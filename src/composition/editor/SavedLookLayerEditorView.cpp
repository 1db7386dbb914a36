/*
 * Lays out an editing screen and passes its actions on to the controller, the port and the canvas.
 * Each draw reads the imported layers, draws the header, fits three panes and two dividers into
 * the space left, and then looks at the Delete key. The pane widths live here between frames: a
 * divider drag changes them and the next draw brings them back within bounds. Construction settles
 * the selection before anything is drawn, and leaving ends a canvas drag before the editor closes.
 */
#include "composition/editor/SavedLookLayerEditorView.h"

#include "composition/editor/EditorControls.h"
#include "platform/Localization.h"
#include "platform/MainExecutor.h"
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

constexpr float headerInset = 24;
constexpr float headerSpacing = 12;
constexpr float dividerWidth = 5;

void text(const std::string& value, ui::DirectTheme::Font font, const ImVec4& colour)
{
    editorText(value, ui::DirectTheme::font(font), colour);
}

// A bordered text button, `prominent` filled with the accent.
bool borderedButton(const std::string& title, bool enabled, bool prominent = false)
{
    // A disabled button never reports a press, so callers need not repeat the condition when they
    // act on the result.
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    // Three colours are pushed here and three popped below under the same condition; the counts
    // must stay equal.
    if (prominent) {
        ImGui::PushStyleColor(ImGuiCol_Button, ui::DirectTheme::accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::DirectTheme::accentHighlight);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{0, 0, 0, 0.9f});
    }
    const bool pressed = ImGui::Button(title.c_str());
    if (prominent) ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // The probe takes the last item submitted, so no other widget may come between the button and
    // this call.
    ui::WidgetProbe::recordLastItem(title.c_str());
    ImGui::EndDisabled();
    return pressed;
}

// A draggable divider between two panes; returns the pointer's movement while dragged.
float splitDivider(const char* id, float height)
{
    // Read before the button moves the cursor on, since the line is drawn from this corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui asserts on an invisible button of zero size, hence the floor of 1.
    ImGui::InvisibleButton(id, {dividerWidth, std::max(height, 1.0f)});
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::GetWindowDrawList()->AddLine({at.x + dividerWidth / 2, at.y}, {at.x + dividerWidth / 2, at.y + height},
                                        ImGui::GetColorU32(ui::DirectTheme::hairline));
    // This is the movement of one frame, not of the whole drag, so the caller adds it to its width
    // each time. The item stays active while the mouse button is held, even when the pointer
    // leaves the narrow strip.
    return ImGui::IsItemActive() ? ImGui::GetIO().MouseDelta.x : 0.0f;
}

} // namespace

SavedLookLayerEditorView::SavedLookLayerEditorView(CustomVisualEditorPort& port,
                                                   CompositionContentInspector::Uptime uptime)
    : port_(port), layerList_(port), canvasPane_(port, false), inspector_(port, std::move(uptime))
{
    appear();
}

std::vector<const VisualLayer*> SavedLookLayerEditorView::importedLayers() const
{
    // The qualifier is needed: inside the class the plain name would find this member function
    // instead of the free one.
    return editor::importedLayers(port_.session().compositionController().document());
}

void SavedLookLayerEditorView::appear()
{
    CompositionController& controller = port_.session().compositionController();
    const std::optional<VisualLayer> selected = controller.selectedLayer();
    // No selection returns here too, so opening the editor does not pick a layer where none was
    // selected.
    if (!selected || selected->kind != VisualLayerKind::generated) return;
    const auto imported = importedLayers();
    controller.setSelectedLayerID(imported.empty() ? std::nullopt : std::optional<Uuid>(imported.front()->id));
}

void SavedLookLayerEditorView::done()
{
    // Comes before closing because the view, and the canvas with it, is dropped once the editor
    // closes.
    canvasPane_.canvas().endInteraction();
    port_.closeEditor();
}

void SavedLookLayerEditorView::focusLost() { canvasPane_.canvas().endInteraction(); }

std::optional<bool> SavedLookLayerEditorView::handleFileDrop(std::vector<std::filesystem::path> files,
                                                             ImVec2 screenPoint)
{
    return canvasPane_.canvas().takeDrop(std::move(files), screenPoint);
}

void SavedLookLayerEditorView::dropBegan(ImVec2 screenPoint)
{
    // The flag is written either way, so a drop that begins off the canvas clears it.
    canvasPane_.canvas().setDropTargeted(canvasPane_.canvas().contains(screenPoint));
}

void SavedLookLayerEditorView::draw()
{
    const auto imported = importedLayers();
    ImGui::PushID("layerEditor");
    drawHeader(imported.size());

    // Measured after the header has put the cursor below itself, so this is the height left for
    // the panes. The floor matters because BeginChild reads a size of zero as "use what remains".
    const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    const float total = ImGui::GetContentRegionAvail().x;
    // Widths within their bounds; the canvas keeps its minimum by taking from the sides.
    layersWidth_ = std::clamp(layersWidth_, CompositionLayerList::minimumWidth, CompositionLayerList::maximumWidth);
    inspectorWidth_ = std::clamp(inspectorWidth_, CompositionInspector::minimumWidth, CompositionInspector::maximumWidth);
    // Captures by reference and is worked out anew at each call, so the second check below sees
    // the width the first one has just given up.
    const auto canvasWidth = [&] { return total - layersWidth_ - inspectorWidth_ - 2 * dividerWidth; };
    // If the canvas is 30 short, the layer list gives up to 30 but stops at its own minimum; the
    // inspector then gives what is still missing. When both are at their minimum the canvas may
    // end up narrower than its own.
    if (canvasWidth() < CompositionCanvasPane::minimumWidth)
        layersWidth_ = std::max(CompositionLayerList::minimumWidth,
                                layersWidth_ - (CompositionCanvasPane::minimumWidth - canvasWidth()));
    if (canvasWidth() < CompositionCanvasPane::minimumWidth)
        inspectorWidth_ = std::max(CompositionInspector::minimumWidth,
                                   inspectorWidth_ - (CompositionCanvasPane::minimumWidth - canvasWidth()));

    // Without spacing the panes and dividers stand edge to edge, which canvasWidth relies on: it
    // subtracts only the two dividers.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{1, 1, 1, 0.03f});
    ImGui::BeginChild("layerPane", {layersWidth_, height}, false, ImGuiWindowFlags_NoScrollbar);
    // BeginChild has already used the colour for its background. Popping it now keeps it from
    // child windows opened inside the list.
    ImGui::PopStyleColor();
    layerList_.draw(imported);
    ImGui::EndChild();
    ImGui::SameLine();
    // The list has been drawn at its old width and follows in the next frame, while the canvas
    // below already uses the new one.
    layersWidth_ += splitDivider("split.layers", height);
    ImGui::SameLine();
    ImGui::BeginChild("canvasPane", {std::max(canvasWidth(), 1.0f), height}, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    canvasPane_.draw();
    ImGui::EndChild();
    ImGui::SameLine();
    // Subtracted because the inspector lies to the right of its divider: moving the pointer 8 to
    // the right makes it 8 narrower.
    inspectorWidth_ -= splitDivider("split.inspector", height);
    ImGui::SameLine();
    ImGui::BeginChild("inspectorPane", {inspectorWidth_, height}, false, ImGuiWindowFlags_NoScrollbar);
    // Popped only once the child has begun, so the pane is placed without spacing but the
    // inspector's own contents get the normal spacing back.
    ImGui::PopStyleVar();
    inspector_.draw();
    ImGui::EndChild();
    handleDeleteKey();
    ImGui::PopID();
}

void SavedLookLayerEditorView::drawHeader(size_t importedCount)
{
    CompositionController& controller = port_.session().compositionController();
    // Two coordinate systems are in use: the cursor calls take positions local to the window, the
    // draw list takes screen positions.
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(screen, {screen.x + width, screen.y + headerHeight}, ImGui::GetColorU32(ImVec4{1, 1, 1, 0.04f}));
    list.AddLine({screen.x, screen.y + headerHeight - 0.5f}, {screen.x + width, screen.y + headerHeight - 0.5f},
                 ImGui::GetColorU32(ImVec4{1, 1, 1, 0.09f * 0.5f}));

    // Centres the icon of side 22 in the header: (62 - 22) / 2 puts it 20 below the top.
    ImGui::SetCursorPos({start.x + headerInset, start.y + (headerHeight - 22) / 2});
    ImGui::PushStyleColor(ImGuiCol_Text, ui::DirectTheme::accent);
    ui::VIcon(ui::VIconSymbol::layers, 22, ui::VIconEmphasis::selected);
    ImGui::PopStyleColor();
    ImFont* headline = ui::DirectTheme::font(ui::DirectTheme::Font::headline);
    ImFont* caption = ui::DirectTheme::font(ui::DirectTheme::Font::caption);
    // The text starts at 24 + 22 + 12 = 58 from the left. Both line heights and a gap of 1 are
    // centred as one block.
    ImGui::SetCursorPos({start.x + headerInset + 22 + headerSpacing,
                         start.y + (headerHeight - headline->FontSize - caption->FontSize - 1) / 2});
    ImGui::BeginGroup();
    text(localized("Edit Custom Visual"), ui::DirectTheme::Font::headline, ImVec4{1, 1, 1, 0.95f});
    const std::string count = localized("Production visual + ") + std::to_string(importedCount) + localized(" of ") +
                              std::to_string(importedLayerLimit) + localized(" media layers");
    text(count, ui::DirectTheme::Font::caption, ui::SystemColor::secondaryText);
    ImGui::EndGroup();

    // The controls, laid out from the right edge.
    const bool savedLook = port_.isSavedLook(controller.document().id);
    const bool unsaved = controller.hasUnsavedChanges();
    const std::string doneTitle = localized("Done");
    const std::string saveTitle = savedLook ? localized("Update Custom Visual") : localized("Save Custom Visual…");
    const std::string addTitle = localized("Add Image or GIF…");
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    // Matches the width ImGui::Button gives itself, the text plus the frame padding on both sides,
    // so the buttons can be placed before they are drawn.
    const auto buttonWidth = [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x + pad; };
    // From here x is the left edge of the control placed last. With a start of 0 and a width of
    // 1000 it begins at 976, and a Done button 50 wide stands at 926.
    float x = start.x + width - headerInset;
    const float buttonY = start.y + (headerHeight - ImGui::GetFrameHeight()) / 2;
    const float iconY = start.y + (headerHeight - ui::vIconButtonSide) / 2;

    x -= buttonWidth(doneTitle);
    ImGui::SetCursorPos({x, buttonY});
    if (borderedButton(doneTitle, true, true)) done();
    x -= headerSpacing + buttonWidth(saveTitle);
    ImGui::SetCursorPos({x, buttonY});
    if (savedLook) {
        if (borderedButton(saveTitle, unsaved)) {
            // The task holds on to the port rather than to this view, which may be gone by the
            // time it runs. The port has to outlive the task.
            CustomVisualEditorPort& port = port_;
            port_.session().executor().post([&port] { port.saveVisual(); });
        }
    } else if (borderedButton(saveTitle, importedCount > 0 || unsaved)) {
        // A visual not saved yet can be saved as soon as it has an imported layer, even with no
        // unsaved change; updating a saved one needs a change.
        port_.presentSaveCustomVisualDialog();
    }
    x -= headerSpacing + buttonWidth(addTitle);
    ImGui::SetCursorPos({x, buttonY});
    if (borderedButton(addTitle, importedCount < importedLayerLimit)) port_.presentAddMediaPanel();

    // Placement runs from right to left, so redo comes first in the code and undo ends up on its
    // left.
    x -= headerSpacing + ui::vIconButtonSide;
    ImGui::SetCursorPos({x, iconY});
    ImGui::BeginDisabled(!controller.canRedo());
    if (ui::VIconButton(ui::VIconSymbol::redo, localized("Redo").c_str(), false)) controller.redo();
    // The probe gets a fixed English name here, whereas borderedButton records the localised
    // title.
    ui::WidgetProbe::recordLastItem("Redo");
    ImGui::EndDisabled();
    x -= headerSpacing + ui::vIconButtonSide;
    ImGui::SetCursorPos({x, iconY});
    ImGui::BeginDisabled(!controller.canUndo());
    if (ui::VIconButton(ui::VIconSymbol::undo, localized("Undo").c_str(), false)) controller.undo();
    ui::WidgetProbe::recordLastItem("Undo");
    ImGui::EndDisabled();

    // The controls leave the cursor wherever the last one stood. The panes start from this
    // position and draw measures the remaining height from it.
    ImGui::SetCursorPos({start.x, start.y + headerHeight});
}

void SavedLookLayerEditorView::handleDeleteKey()
{
    // Only while the editor has the keyboard and no text is being typed.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::GetIO().WantTextInput) return;
    // The false turns key repeat off, so holding Delete removes one layer and not a series.
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false)) return;
    CompositionController& controller = port_.session().compositionController();
    const std::optional<VisualLayer> selected = controller.selectedLayer();
    // A selected generated layer is left alone; only image-like layers can be deleted with the
    // key.
    if (selected && isImageLike(selected->kind)) controller.deleteSelectedLayer();
}

} // namespace velorama::editor
