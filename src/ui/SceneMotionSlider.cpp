/*
 * Draws the scene-motion control and makes its texts. The label and the tooltip are built from the
 * value as it stood before this frame's edit, so a drag shows in the words on the next frame. The
 * value is kept by the caller; nothing is stored here.
 */
#include "ui/SceneMotionSlider.h"

#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/IntensityLabel.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <cmath>

namespace velorama::ui {

namespace {

// Rounding a non-finite value to a whole number has no result: it stays "--".
std::string wholePercent(double value)
{
    // Tested after the multiplication, so a huge finite value whose product overflows is caught
    // too. The test must come before the cast, which is undefined for such numbers.
    const double percent = std::round(value * 100.0);
    if (!std::isfinite(percent)) return "--";
    return std::to_string(static_cast<long long>(percent));
}

} // namespace

std::string sceneMotionText(double value)
{
    return localizedIntensityLabel(static_cast<float>(value)) + " \xC2\xB7 " + wholePercent(value) + "%";
}

std::string sceneMotionAccessibilityValue(double value)
{
    return localizedIntensityLabel(static_cast<float>(value)) + ", " + wholePercent(value) + localized(" percent");
}

bool SceneMotionSlider(double& value, float width)
{
    ImGui::PushID("sceneMotion");
    ImGui::BeginGroup();
    const float left = ImGui::GetCursorPosX();
    const std::string text = sceneMotionText(value);
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    ImGui::SetCursorPosX(left + (width - ImGui::CalcTextSize(text.c_str()).x) * 0.5f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();

    // A value that is not finite has no place on the slider, so the handle starts in the middle;
    // the caller's value stays as it is until the user moves it.
    float edited = std::isfinite(value) ? static_cast<float>(value) : 0.5f;
    ImGui::SetCursorPosX(left);
    ImGui::SetNextItemWidth(width);
    // The clamp flag also holds a number typed into the slider within 0 to 1. The empty format
    // leaves the bar without a number, as the text above shows it.
    const bool changed = ImGui::SliderFloat("##slider", &edited, 0.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp);
    WidgetProbe::recordLastItem("sceneMotion.slider");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", sceneMotionAccessibilityValue(value).c_str());
    // Written back only on a change; otherwise the trip through float would shave digits off the
    // caller's double on each frame.
    if (changed) value = edited;

    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::micro));
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    const char* captions[] = {"Subtle", "Gentle", "Balanced", "Energetic", "Wild"};
    // Each caption moves the cursor down a line, so the shared top is kept and set again for each.
    const float top = ImGui::GetCursorPosY();
    for (int i = 0; i < 5; ++i) {
        const std::string caption = localized(captions[i]);
        // With a width of 200 and a caption 40 wide, the middle one starts at 80 and so is
        // centred.
        const float captionWidth = ImGui::CalcTextSize(caption.c_str()).x;
        // First at the leading edge, last at the trailing one, the others spread evenly between.
        const float x = left + (width - captionWidth) * float(i) / 4.0f;
        ImGui::SetCursorPos({x, top});
        ImGui::TextUnformatted(caption.c_str());
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::EndGroup();
    ImGui::PopID();
    return changed;
}

} // namespace velorama::ui
