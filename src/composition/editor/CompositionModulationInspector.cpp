/*
 * Lists the modulation mappings of one layer as cards, below a header whose button adds a mapping.
 * Each draw collects the ids and positions of the layer's mappings from the document, then hands
 * them to the shared card one at a time, or shows an explanatory empty state when there are none.
 * The header comes first, and the document is read after it. Changes go through the composition
 * controller.
 */
#include "composition/editor/CompositionModulationInspector.h"

#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/WidgetProbe.h"

#include <algorithm>

namespace velorama::editor {

namespace {

const VisualLayer* findLayer(const VisualDocument& document, const Uuid& id)
{
    // The pointer leads into the document's layers and is good only until they change.
    for (const VisualLayer& layer : document.layers)
        if (layer.id == id) return &layer;
    return nullptr;
}

} // namespace

CompositionModulationInspector::CompositionModulationInspector(CompositionController& controller, Uuid layerID)
    : controller_(controller), layerID_(layerID), card_(controller, controls_)
{
}

void CompositionModulationInspector::addMapping()
{
    // The mapping is complete before the update starts, so the layer pointer is no longer needed
    // when the document changes.
    const ModulationMapping mapping = newModulationMapping(layerID_, findLayer(controller_.document(), layerID_));
    controller_.updateDocument(localized("Add Modulation"),
                               [&mapping](VisualDocument& d) { d.modulation.push_back(mapping); });
}

void CompositionModulationInspector::draw()
{
    ImGui::PushID("modulation-inspector");
    // Sets the distance between the header and the cards; drawEmptyState also counts on this
    // spacing of 16.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 16});
    drawHeader();
    const VisualDocument& document = controller_.document();
    // A copy of the layer: the cards' changes may move the document's layers.
    const VisualLayer* found = findLayer(document, layerID_);
    const std::optional<VisualLayer> layer = found ? std::optional<VisualLayer>(*found) : std::nullopt;
    // Uses the pointer into the document, so it has to run before any card can change the layers.
    modulationMappingsOfLayer(document, layerID_, found, positions_);
    listed_.clear();
    // The ids are copied out, so the loop below need not read the modulation list again after a
    // card has edited it. Both vectors are members and keep their capacity from frame to frame.
    for (size_t position : positions_) listed_.push_back(document.modulation[position].id);
    if (listed_.empty()) {
        drawEmptyState();
    } else {
        // Built once from the layer copy and shared by all cards of this frame.
        const std::vector<ModulationTargetOption> options = modulationTargetOptions(layer ? &*layer : nullptr);
        for (size_t i = 0; i < listed_.size(); ++i)
            card_.draw(layer ? &*layer : nullptr, listed_[i], positions_[i], &options);
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void CompositionModulationInspector::drawHeader()
{
    // Taken before the group starts, since the button is aligned against the full row afterwards.
    const float rowX = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    // As one group the two lines count as a single item, so SameLine can put the button beside
    // both.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 2});
    const std::string title = localized("MODULATION");
    ImGui::PushFont(ui::DirectTheme::font(ui::DirectTheme::Font::micro));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.35f});
    ImGui::TextUnformatted(title.c_str());
    ui::WidgetProbe::recordLastText(title);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const std::string subtitle = localized("Map music and controls directly to this layer");
    ImGui::PushFont(ui::DirectTheme::font(ui::DirectTheme::Font::caption));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
    ImGui::TextUnformatted(subtitle.c_str());
    ui::WidgetProbe::recordLastText(subtitle);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::EndGroup();

    // The bordered button: the add icon and "Mapping", 5 apart.
    const std::string label = localized("Mapping");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float iconSize = 15;
    const ImVec2 textSize = ImGui::CalcTextSize(label.c_str());
    // With a frame padding of 4 by 3 and a label of 50 by 13, the button is 8 + 15 + 5 + 50 = 78
    // wide and 15 + 6 = 21 high.
    const ImVec2 size{style.FramePadding.x * 2 + iconSize + 5 + textSize.x,
                      std::max(iconSize, textSize.y) + style.FramePadding.y * 2};
    // Aligns the button to the right; in a pane narrower than the button it starts at the row's
    // left edge instead.
    ImGui::SameLine(rowX + std::max(width - size.x, 0.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // The label is only an id, so the button draws no text and the icon and caption are painted
    // over it.
    const bool pressed = ImGui::Button("##add-mapping", size);
    ImGui::PopStyleVar();
    ui::WidgetProbe::recordLastItem("Mapping");
    // Drawing the icon moves the cursor, so the place below the button is kept and restored
    // afterwards.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({at.x + style.FramePadding.x, at.y + (size.y - iconSize) * 0.5f});
    ui::VIcon(ui::VIconSymbol::add, iconSize);
    ImGui::GetWindowDrawList()->AddText({at.x + style.FramePadding.x + iconSize + 5, at.y + (size.y - textSize.y) * 0.5f},
                                        ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy({0, 0});
    // The document is changed last, when all style and font pushes of the header are already
    // undone.
    if (pressed) addMapping();
}

void CompositionModulationInspector::drawEmptyState()
{
    const float width = ImGui::GetContentRegionAvail().x;
    const float rowX = ImGui::GetCursorPosX();
    // With the outer spacing of 16 the dummy is 8 high, and ImGui's own 16 after it makes 24. It
    // has to precede the push of the smaller spacing, which would break that sum.
    ImGui::Dummy({0, 24 - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 12});
    ImGui::SetCursorPosX(rowX + (width - 32) * 0.5f);
    ui::VIcon(ui::VIconSymbol::audio, 32, ui::VIconEmphasis::hero);
    const auto centred = [&](const std::string& text, bool wrapped) {
        // The width is capped at the pane. In a pane of 300, a text of 100 starts at 100, while
        // one of 500 starts at the left edge and wraps at 300. Wrapped lines are left-aligned
        // within that block, not centred one by one.
        const float textWidth = std::min(ImGui::CalcTextSize(text.c_str()).x, width);
        ImGui::SetCursorPosX(rowX + (width - textWidth) * 0.5f);
        if (wrapped) ImGui::PushTextWrapPos(rowX + (width + textWidth) * 0.5f);
        ImGui::TextUnformatted(text.c_str());
        if (wrapped) ImGui::PopTextWrapPos();
        ui::WidgetProbe::recordLastText(text);
    };
    centred(localized("No Modulation"), false);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
    centred(localized("Add a mapping to make this layer respond to bands, beats, events, MIDI, OSC, LFOs, or random "
                      "motion."),
            true);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // The outer spacing is back in force here, so the same sum gives 24 below the text.
    ImGui::Dummy({0, 24 - ImGui::GetStyle().ItemSpacing.y});
}

} // namespace velorama::editor
