/*
 * Draws a row of three columns: a clipped title, an ImGui slider without its own number, and a
 * right-aligned read-out. The slider works on a float copy of the caller's double, which is
 * written back only on a change. The read-out is made after that, so it shows the new value in the
 * same frame.
 */
#include "app/workspace/InspectorSliderRow.h"

#include "app/workspace/InspectorTypography.h"
#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velorama::ui {

std::string InspectorSliderRow::readout(double value) const
{
    // The caller's label gets the raw value; displayTransform counts only for the percentage. A
    // transform that doubles turns 0.25 into 0.5, shown as 50%.
    if (valueLabel) return valueLabel(value);
    return localizedPercent(displayTransform ? displayTransform(value) : value);
}

bool InspectorSliderRow::draw(const std::string& identifier, double& value) const
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(minimumHeight, ImGui::GetFrameHeight());
    ImDrawList& list = *ImGui::GetWindowDrawList();

    ImFont* label = DirectTheme::font(DirectTheme::Font::label);
    const float titleY = origin.y + (height - label->FontSize) * 0.5f;
    list.PushClipRect({origin.x, origin.y}, {origin.x + titleWidth, origin.y + height}, true);
    list.AddText(label, label->FontSize, {origin.x, titleY}, ImGui::GetColorU32(SystemColor::primaryText),
                 title.c_str(), title.c_str() + title.size());
    list.PopClipRect();
    WidgetProbe::record((identifier + ".title").c_str(), origin, {origin.x + titleWidth, origin.y + height});

    const float sliderX = origin.x + titleWidth + spacing;
    // A row 300 wide leaves 300 - 84 - 52 - 16 = 148; below 162 the slider stays at 10.
    const float sliderWidth = std::max(10.0f, width - titleWidth - readoutWidth - 2 * spacing);
    ImGui::SetCursorScreenPos({sliderX, origin.y + (height - ImGui::GetFrameHeight()) * 0.5f});
    ImGui::SetNextItemWidth(sliderWidth);
    // A value that is not finite shows as the lower bound, but stays as it is until the slider is
    // moved.
    float shown = std::isfinite(value) ? float(value) : float(lower);
    // The slider's own label is the same in every row, so the identifier is what keeps the rows'
    // ImGui IDs apart.
    ImGui::PushID(identifier.c_str());
    // The empty format hides ImGui's number, NoRoundToFormat keeps the value continuous, and
    // AlwaysClamp holds typed input to the range as well.
    const bool changed = ImGui::SliderFloat("##slider", &shown, float(lower), float(upper), "",
                                            ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    ImGui::PopID();
    WidgetProbe::recordLastItem(identifier.c_str());
    // Written only on a change, so that an untouched double does not lose precision by going
    // through float.
    if (changed) value = shown;

    const std::string text = readout(value);
    ImFont* mono = DirectTheme::font(DirectTheme::Font::mono);
    const float textWidth = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0.0f, text.c_str()).x;
    const ImVec2 readoutMin{origin.x + width - readoutWidth, origin.y};
    list.PushClipRect(readoutMin, {readoutMin.x + readoutWidth, origin.y + height}, true);
    list.AddText(mono, mono->FontSize, {readoutMin.x + readoutWidth - textWidth, origin.y + (height - mono->FontSize) * 0.5f},
                 ImGui::GetColorU32(SystemColor::secondaryText), text.c_str(), text.c_str() + text.size());
    list.PopClipRect();
    WidgetProbe::record((identifier + ".readout").c_str(), readoutMin, {readoutMin.x + readoutWidth, origin.y + height});

    // The slider moved the cursor by its own height; put it under the full row, then reserve the
    // width with an empty item.
    ImGui::SetCursorScreenPos({origin.x, origin.y + height});
    ImGui::Dummy({width, 0});
    return changed;
}

} // namespace velorama::ui
