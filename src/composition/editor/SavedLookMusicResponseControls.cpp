#include "composition/editor/SavedLookMusicResponseControls.h"

#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "ui/WidgetProbe.h"

namespace velorama::editor {

SavedLookMusicResponseControls::SavedLookMusicResponseControls(CompositionController& controller,
                                                               EditorControls& controls)
    : controller_(controller), controls_(controls)
{
}

void SavedLookMusicResponseControls::draw(const VisualLayer& layer)
{
    ImGui::PushID("music-response");
    controls_.section("MUSIC RESPONSE", [&] {
        drawSourcePicker(layer);
        const Uuid id = layer.id;
        for (const MusicResponseRow& row : musicResponseRows(layer.kind)) {
            // The row's end may be reported after this frame: the callbacks keep their own copies.
            const std::string_view property = row.property;
            controls_.sliderRow(
                localized(row.title), controller_.musicResponseStrength(id, std::string(property)), {0, 1}, 100, "%",
                [this, id, property](double strength) {
                    // A drag gathers its values; a value delivered outside one stands alone.
                    if (!drag_) beginStrengthDrag(id, property);
                    const ModulationSource source = controller_.musicResponseSource(id);
                    controller_.setMusicResponseStrengthLive(id, std::string(property), source, strength);
                },
                [this, id, property](bool editing) {
                    if (editing) beginStrengthDrag(id, property);
                    else endStrengthDrag();
                });
        }
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
        const std::string text = localized(caption);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ui::WidgetProbe::recordLastText(text);
        ImGui::PopStyleColor();
    });
    ImGui::PopID();
}

void SavedLookMusicResponseControls::drawSourcePicker(const VisualLayer& layer)
{
    const Source current = musicResponseSourceFor(controller_.musicResponseSource(layer.id));
    // The labels are looked up once per draw; five short texts.
    std::array<std::string, allMusicResponseSources.size()> labels;
    for (size_t i = 0; i < labels.size(); ++i) labels[i] = localized(label(allMusicResponseSources[i]));
    const auto chosen = controls_.pickerRow(localized("Source"), size_t(current), labels.size(),
                                            [&](size_t i) -> const std::string& { return labels[i]; });
    if (chosen)
        controller_.setMusicResponseSource(layer.id, modulationSource(allMusicResponseSources[*chosen]));
}

void SavedLookMusicResponseControls::beginStrengthDrag(const Uuid& layer, std::string_view property)
{
    if (drag_) endStrengthDrag();
    drag_ = StrengthDrag{layer, std::string(property), controller_.musicResponseMapping(layer, std::string(property))};
    // Opening an edit would turn a built-in visual into a variation even for a
    // drag that changes nothing; the first live value opens it there.
    if (controller_.document().origin != VisualDocumentOrigin::builtIn) controller_.beginEditTransaction();
}

void SavedLookMusicResponseControls::endStrengthDrag()
{
    if (!drag_) return;
    const StrengthDrag ending = std::move(*drag_);
    drag_.reset();
    const auto after = controller_.musicResponseMapping(ending.layer, ending.property);
    controller_.commitEditTransaction(localized(musicResponseDragName(ending.before, after)));
}

} // namespace velorama::editor
