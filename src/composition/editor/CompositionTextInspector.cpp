/*
 * Draws the editing rows for a text layer and turns what the user does in them into changes sent
 * to the composition controller. Values are read from the layer passed to draw, never from the
 * controller, so an edit shows once the caller passes a newer layer. Pickers, toggles and the text
 * box make one named change per use through updateLayerText. Sliders and colour wells instead open
 * a transaction, send live updates and commit under a name when the edit ends. The rows and the
 * state of a running drag belong to the shared EditorControls.
 */
#include "composition/editor/CompositionTextInspector.h"

#include "composition/editor/TextInspectorRules.h"
#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "ui/WidgetProbe.h"

namespace velorama::editor {

namespace {

// The casts are explicit because braced initialisation rejects an implicit narrowing to ImVec4's
// floats.
ImVec4 toImColor(TextColor c) { return {float(c.red), float(c.green), float(c.blue), float(c.alpha)}; }
TextColor fromImColor(ImVec4 c) { return {c.x, c.y, c.z, c.w}; }

// Applies an edit to the layer's text by the text edit rule, as a live edit.
void liveTextEdit(CompositionController& controller, const Uuid& layer,
                  const std::function<void(TextLayerContent&)>& edit)
{
    // The edit runs on a copy that is then stored back whole, so a layer without text gains
    // complete default content plus the edited value, not a half-filled one.
    controller.updateLayerLive(layer, [&](VisualLayer& l) {
        TextLayerContent text = l.text.value_or(TextLayerContent::defaultContent());
        edit(text);
        l.text = std::move(text);
    });
}

// Draws one labelled combo over a fixed array and calls choose with the entry clicked, even if it
// was already selected. With no selection the preview is blank and no entry is highlighted.
template <class Value, size_t N, class Title>
void picker(const char* label, const std::array<Value, N>& values, std::optional<size_t> selected, Title title,
            const std::function<void(Value)>& choose)
{
    const std::string shownLabel = localized(label);
    const std::string preview = selected ? localized(title(values[*selected])) : std::string();
    // The unlocalised label is the ID scope: it keeps the "##picker" combos apart and stays the
    // same when the language changes.
    ImGui::PushID(label);
    ImGui::TextUnformatted(shownLabel.c_str());
    // SameLine counts its offset from the window's left edge, not from the content, so the window
    // padding is added to land in the control column.
    ImGui::SameLine(editorRowTitleWidth + editorRowSpacing + ImGui::GetStyle().WindowPadding.x);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##picker", preview.c_str(), ImGuiComboFlags_HeightLargest)) {
        for (size_t i = 0; i < N; ++i) {
            const std::string entry = localized(title(values[i]));
            if (ImGui::Selectable(entry.c_str(), selected && *selected == i)) choose(values[i]);
            ui::WidgetProbe::recordLastItem(entry.c_str());
        }
        ImGui::EndCombo();
    }
    ui::WidgetProbe::recordLastItem(label);
    ui::WidgetProbe::recordLastText(preview);
    ImGui::PopID();
}

} // namespace

void CompositionTextInspector::draw(const VisualLayer& layer)
{
    // Scopes the IDs of all four sections, so their row names can't clash with equal names
    // elsewhere in the same window.
    ImGui::PushID("text-inspector");
    drawText(layer);
    // ImGui adds its own item spacing next to the dummy, so one spacing is taken off the wanted
    // gap.
    ImGui::Dummy({0, editorSectionsGap - ImGui::GetStyle().ItemSpacing.y});
    drawStroke(layer);
    ImGui::Dummy({0, editorSectionsGap - ImGui::GetStyle().ItemSpacing.y});
    drawShadow(layer);
    ImGui::Dummy({0, editorSectionsGap - ImGui::GetStyle().ItemSpacing.y});
    drawGlow(layer);
    ImGui::PopID();
}

void CompositionTextInspector::drawText(const VisualLayer& layer)
{
    // The const reference holds for the whole function, whether the conditional yields existing
    // content or a temporary, because binding a temporary extends its life.
    const TextLayerContent& shown = layer.text ? *layer.text : TextLayerContent::defaultContent();
    const Uuid id = layer.id;
    controls_.section("TEXT", [&] {
        // The box keeps a draft of its own and calls back when it loses focus with a changed text,
        // so typing a sentence makes one change and not one per key.
        controls_.textEditor("Text", shown.text, 72, [&](const std::string& text) {
            controller_.updateLayerText(id, localized("Edit Text"),
                                        [&](TextLayerContent& c) { c.text = committedText(text); });
        });
        // The local picker doesn't note the text it shows, unlike EditorControls::beginPicker, so
        // the layer's font name is noted here.
        controls_.noteText(shown.fontName);
        // The names are copied into an array of views because picker takes a std::array whose
        // element type is exactly its Value.
        std::array<std::string_view, textFontNames.size()> fonts;
        for (size_t i = 0; i < fonts.size(); ++i) fonts[i] = textFontNames[i];
        picker<std::string_view>("Font", fonts, textFontIndex(shown.fontName),
                                 [](std::string_view name) { return name; }, [&](std::string_view name) {
                                     controller_.updateLayerText(id, localized("Edit Text"), [&](TextLayerContent& c) {
                                         c.fontName = std::string(name);
                                     });
                                 });
        // Stays empty when the layer's weight is not among the listed values; the picker then
        // shows a blank preview.
        std::optional<size_t> weight;
        for (size_t i = 0; i < allTextWeightValues.size(); ++i)
            if (allTextWeightValues[i] == shown.fontWeight) weight = i;
        picker<TextWeightValue>("Weight", allTextWeightValues, weight, textWeightTitle, [&](TextWeightValue value) {
            controller_.updateLayerText(id, localized("Edit Text"), [&](TextLayerContent& c) { c.fontWeight = value; });
        });
        std::optional<size_t> alignment;
        for (size_t i = 0; i < allTextAlignmentValues.size(); ++i)
            if (allTextAlignmentValues[i] == shown.alignment) alignment = i;
        picker<TextAlignmentValue>("Alignment", allTextAlignmentValues, alignment, textAlignmentTitle,
                                   [&](TextAlignmentValue value) {
                                       controller_.updateLayerText(id, localized("Edit Text"),
                                                                   [&](TextLayerContent& c) { c.alignment = value; });
                                   });
        // A pointer to member tells textRow which number to read and write, so the three rows
        // share one function and differ in name, field and range.
        textRow(layer, "Size", &TextLayerContent::fontSize, {8, 720});
        textRow(layer, "Tracking", &TextLayerContent::tracking, {-20, 80});
        textRow(layer, "Line Spacing", &TextLayerContent::lineSpacing, {-20, 120});
        colorRow(id, "Fill", "Change Text Color", toImColor(fillColor(shown)),
                 [](TextLayerContent& c, ImVec4 color) { setFillColor(c, fromImColor(color)); });
    });
}

void CompositionTextInspector::textRow(const VisualLayer& layer, const char* title, double TextLayerContent::*field,
                                       EditorRange range)
{
    const Uuid id = layer.id;
    const double value = layer.text ? (*layer.text).*field : 0.0;
    // The slider calls the last callback with true when grabbed and false when let go, so the live
    // writes fall between begin and commit and a whole drag becomes one "Edit Text Style" change.
    // That callback can run in a later frame, after this function has returned, so it must not use
    // locals by reference; it reaches the controller through this object, which has to outlive the
    // drag.
    controls_.sliderRow(
        localized(title), value, range, 1, {},
        [&, id, field](double v) { controller_.setTextValueLive(id, field, v); },
        [&, id](bool editing) {
            if (editing) controller_.beginEditTransaction();
            else controller_.commitEditTransaction(localized("Edit Text Style"));
        });
}

void CompositionTextInspector::effectToggle(const char* probeName, const Uuid& layer, bool present,
                                            const std::function<void(TextLayerContent&, bool)>& toggle)
{
    // Checkbox flips this local copy, so toggle receives the new state: with the effect present, a
    // click turns on to false and the effect is removed.
    bool on = present;
    const std::string label = localized("Enabled");
    if (ImGui::Checkbox(label.c_str(), &on))
        controller_.updateLayerText(layer, localized("Toggle Text Effect"), [&](TextLayerContent& c) { toggle(c, on); });
    // The three effect checkboxes all read "Enabled", so the probe gets a name that includes the
    // section.
    ui::WidgetProbe::recordLastItem(probeName);
}

void CompositionTextInspector::effectRow(const Uuid& layer, const char* title, double value, EditorRange range,
                                         const std::function<void(TextLayerContent&, double)>& set)
{
    // Works as textRow does, but writes through a setter, since the value lies inside an optional
    // effect. The write callback may refer to set because sliderRow calls it only before
    // returning.
    controls_.sliderRow(
        localized(title), value, range, 1, {},
        [&, layer](double v) { liveTextEdit(controller_, layer, [&](TextLayerContent& c) { set(c, v); }); },
        [&](bool editing) {
            if (editing) controller_.beginEditTransaction();
            else controller_.commitEditTransaction(localized("Edit Text Effect"));
        });
}

void CompositionTextInspector::colorRow(const Uuid& layer, const char* title, const char* changeName, ImVec4 shown,
                                        const std::function<void(TextLayerContent&, ImVec4)>& set)
{
    // changeName is captured by value because the closing call may come frames later. Just the
    // pointer is copied, so callers must pass text that lives on, such as a literal.
    controls_.colorRow(
        localized(title), shown,
        [&, layer](ImVec4 color) { liveTextEdit(controller_, layer, [&](TextLayerContent& c) { set(c, color); }); },
        [&, changeName](bool editing) {
            if (editing) controller_.beginEditTransaction();
            else controller_.commitEditTransaction(localized(changeName));
        });
}

void CompositionTextInspector::drawStroke(const VisualLayer& layer)
{
    // The conditional makes a copy of the optional, so a toggle further down doesn't change what
    // this draw shows: the rows appear or vanish with the next layer passed in.
    const auto& stroke = layer.text ? layer.text->stroke : std::optional<TextStrokeStyle>{};
    // "Enabled" and "Color" occur in all three effect sections; this scope gives them different
    // IDs, by which a running drag is also recognised.
    ImGui::PushID("stroke");
    controls_.section("STROKE", [&] {
        // Switching off drops the whole style, so switching on again starts from the defaults and
        // not from the earlier width and colour.
        effectToggle("STROKE Enabled", layer.id, stroke.has_value(), [](TextLayerContent& c, bool on) {
            c.stroke = on ? std::optional(defaultTextStroke()) : std::nullopt;
        });
        // Leaves just the section's lambda, so the PopID below still runs. Past this point
        // layer.text must hold a value, as the stroke came from it.
        if (!stroke) return;
        effectRow(layer.id, "Width", stroke->width, {0, 24},
                  [](TextLayerContent& c, double v) { setStrokeValue(c, &TextStrokeStyle::width, v); });
        colorRow(layer.id, "Color", "Change Stroke Color", toImColor(strokeColor(*layer.text)),
                 [](TextLayerContent& c, ImVec4 color) { setStrokeColor(c, fromImColor(color)); });
    });
    ImGui::PopID();
}

void CompositionTextInspector::drawShadow(const VisualLayer& layer)
{
    const auto& shadow = layer.text ? layer.text->shadow : std::optional<TextShadowStyle>{};
    ImGui::PushID("shadow");
    controls_.section("SHADOW", [&] {
        effectToggle("SHADOW Enabled", layer.id, shadow.has_value(), [](TextLayerContent& c, bool on) {
            c.shadow = on ? std::optional(defaultTextShadow()) : std::nullopt;
        });
        // Without a shadow there are no values to show, so the section ends after its checkbox.
        if (!shadow) return;
        effectRow(layer.id, "Blur", shadow->blur, {0, 60},
                  [](TextLayerContent& c, double v) { setShadowValue(c, &TextShadowStyle::blur, v); });
        // Offsets run to both sides of zero, here -80 to 80, while the blur starts at zero.
        effectRow(layer.id, "Offset X", shadow->offsetX, {-80, 80},
                  [](TextLayerContent& c, double v) { setShadowValue(c, &TextShadowStyle::offsetX, v); });
        effectRow(layer.id, "Offset Y", shadow->offsetY, {-80, 80},
                  [](TextLayerContent& c, double v) { setShadowValue(c, &TextShadowStyle::offsetY, v); });
        colorRow(layer.id, "Color", "Change Shadow Color", toImColor(shadowColor(*layer.text)),
                 [](TextLayerContent& c, ImVec4 color) { setShadowColor(c, fromImColor(color)); });
    });
    ImGui::PopID();
}

void CompositionTextInspector::drawGlow(const VisualLayer& layer)
{
    const auto& glow = layer.text ? layer.text->glow : std::optional<TextGlowStyle>{};
    ImGui::PushID("glow");
    controls_.section("GLOW", [&] {
        effectToggle("GLOW Enabled", layer.id, glow.has_value(), [](TextLayerContent& c, bool on) {
            c.glow = on ? std::optional(defaultTextGlow()) : std::nullopt;
        });
        // Past this check both the glow and layer.text are present, which the dereferences below
        // rely on.
        if (!glow) return;
        effectRow(layer.id, "Radius", glow->radius, {0, 80},
                  [](TextLayerContent& c, double v) { setGlowValue(c, &TextGlowStyle::radius, v); });
        effectRow(layer.id, "Intensity", glow->intensity, {0, 2},
                  [](TextLayerContent& c, double v) { setGlowValue(c, &TextGlowStyle::intensity, v); });
        colorRow(layer.id, "Color", "Change Glow Color", toImColor(glowColor(*layer.text)),
                 [](TextLayerContent& c, ImVec4 color) { setGlowColor(c, fromImColor(color)); });
    });
    ImGui::PopID();
}

} // namespace velorama::editor
