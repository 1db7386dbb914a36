/*
 * Draws the calibration panel with ImGui and passes user input straight to the model, which holds
 * the state between frames. MusicalCalibrationPanel picks a two-column or a stacked layout from
 * the offered width; both draw the same picker, preview and controls, and the model's
 * usesReference decides which controls appear. Helpers report to WidgetProbe right after drawing,
 * since it records the last item, so nothing may be drawn in between. Style, font, ID and disabled
 * scopes are stacks, so each push needs its pop on every path.
 */
#include "ui/settings/MusicalCalibrationPanel.h"

#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/SceneMotionSlider.h"
#include "ui/VIcon.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace velorama::ui {

namespace {

using Model = MusicalCalibrationPanelModel;

// Vertical gaps between items: 14 in the wide layout's left column, 12 inside the controls and 16
// between the blocks of the narrow layout. The controls push their own gap, so 12 holds there in
// both layouts.
constexpr float kLeftColumnSpacing = 14.0f;
constexpr float kControlsSpacing = 12.0f;
constexpr float kNarrowSpacing = 16.0f;
constexpr float kControlsTrailingPadding = 8.0f;
constexpr float kPreviewMaxHeight = 260.0f;

void text(const std::string& run)
{
    // Drawn unformatted, so a percent sign in a translated or host-supplied text is shown as it is
    // rather than read as a format.
    ImGui::TextUnformatted(run.c_str(), run.c_str() + run.size());
    WidgetProbe::recordLastText(run);
}

void secondary(const std::string& run, float width)
{
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    // The wrap position is an x coordinate in the window, not a width, hence the cursor is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text(run);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The label in the larger semibold size, a flexible space, the value at the trailing edge.
void valueRow(const std::string& label, const std::string& value, float width)
{
    // Pushed before anything is measured, so that CalcTextSize uses the font the value is drawn
    // in.
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::calibrationValue));
    const float left = ImGui::GetCursorPosX();
    text(label);
    ImGui::SameLine();
    // The larger of the two positions keeps a long label from being drawn over. With left 8, width
    // 300 and a value 40 wide the value starts at 268, but if the label's line already reaches 290
    // it starts there.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + width - ImGui::CalcTextSize(value.c_str()).x));
    text(value);
    ImGui::PopFont();
}

// NaN and infinities become 0, as clamp alone would let NaN through to the progress bars.
double fraction01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

void progressBar(double fraction, const char* identifier, float width)
{
    // The empty overlay text suppresses the percentage ImGui would otherwise print on the bar.
    ImGui::ProgressBar(static_cast<float>(fraction01(fraction)), {width, 6.0f}, "");
    WidgetProbe::recordLastItem(identifier);
}

void calibrationAudioPicker(Model& model, float width)
{
    ImGui::BeginDisabled(!model.pickerEnabled());
    ImGui::PushID("calibrationAudio");
    // Two equal buttons and the gap between them fill the width: 340 with a spacing of 8 gives 166
    // each.
    const float segment = (width - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    const struct {
        const char* title;
        const char* identifier;
        bool value;
    } segments[] = {{"My Music", "calibration.myMusic", false}, {"Reference Track", "calibration.referenceTrack", true}};
    for (const auto& s : segments) {
        if (s.value) ImGui::SameLine();
        // Held in a constant because the click below can change the model. Asking it again at the
        // pop could unbalance the style colour stack.
        const bool selected = model.usesReference() == s.value;
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4{DirectTheme::accent.x, DirectTheme::accent.y,
                                                                    DirectTheme::accent.z, 0.3f});
        // ImGui takes the widget's ID from the part starting at "###", so the translated title can
        // change without changing the ID.
        const std::string label = localized(s.title) + "###" + s.identifier;
        if (ImGui::Button(label.c_str(), {segment, 0})) model.setUsesReference(s.value);
        WidgetProbe::recordLastItem(s.identifier);
        if (selected) ImGui::PopStyleColor();
    }
    ImGui::PopID();
    ImGui::EndDisabled();
}

void previewBlock(const PreviewContent& preview, float width)
{
    // 16:9, fitted to the width and at most 260 high.
    const float height = std::min(width * 9.0f / 16.0f, kPreviewMaxHeight);
    // Worked back from the limited height to keep the shape. A width of 400 gives 400 by 225; a
    // width of 600 would need 337.5, so the height stops at 260, the picture is about 462 wide and
    // it is centred with about 69 free on each side.
    const float fittedWidth = height * 16.0f / 9.0f;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 min{cursor.x + (width - fittedWidth) * 0.5f, cursor.y};
    const ImVec2 max{min.x + fittedWidth, min.y + height};
    // Reserves the full width in the layout. What follows goes to the draw list at absolute
    // positions and doesn't move the cursor.
    ImGui::Dummy({width, height});
    WidgetProbe::record("calibration.preview", min, max);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Keeps the callback's drawing inside the picture by intersecting with the clip already in
    // force. The callback must leave the clip stack as it found it, or the pop below removes the
    // wrong entry.
    draw->PushClipRect(min, max, true);
    if (preview) preview(min, max);
    draw->PopClipRect();

    const std::string label = localized("Glacier Run");
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    // Measured with the caption font explicitly, because the current font is a different one. The
    // 18 added to each side of the badge is 9 of padding at both ends.
    const ImVec2 labelSize = caption->CalcTextSizeA(caption->FontSize, FLT_MAX, 0.0f, label.c_str());
    const ImVec2 badgeMin{min.x + 10.0f, min.y + 10.0f};
    const ImVec2 badgeMax{badgeMin.x + labelSize.x + 18.0f, badgeMin.y + labelSize.y + 18.0f};
    draw->AddRectFilled(badgeMin, badgeMax, IM_COL32(0, 0, 0, 153), 6.0f);
    draw->AddText(caption, caption->FontSize, {badgeMin.x + 9.0f, badgeMin.y + 9.0f},
                  ImGui::GetColorU32(SystemColor::primaryText), label.c_str());
}

void referenceControls(Model& model, float width)
{
    const auto& inputs = model.inputs();
    ImGui::BeginDisabled(!model.transportEnabled());
    const char* label = inputs.referencePlaying ? "Pause Reference" : "Play Reference";
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("calibration.transport", {44, 44})) model.toggleReference();
    WidgetProbe::recordLastItem("calibration.transport");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", localized(label).c_str());
    // Moves back over the invisible button, which takes the clicks while the icon is only drawn on
    // top.
    ImGui::SetCursorScreenPos({origin.x + 11.0f, origin.y + 11.0f});
    ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
    VIcon(inputs.referencePlaying ? VIconSymbol::pause : VIconSymbol::play, 22.0f);
    ImGui::PopStyleColor();
    ImGui::EndDisabled();

    const std::string time = Model::referenceTimeText(inputs.referenceProgress);
    const float timeWidth = ImGui::CalcTextSize(time.c_str()).x;
    const float spacing = kControlsSpacing;
    ImGui::SetCursorScreenPos({origin.x + 44.0f + spacing, origin.y + 19.0f});
    // The bar gets what the button, the time and two gaps leave: for a width of 340 and a time 60
    // wide, 340 - 44 - 60 - 24 = 212. At least 20 remains in a tight column.
    ImGui::ProgressBar(static_cast<float>(fraction01(inputs.referenceProgress)),
                       {std::max(20.0f, width - 44.0f - timeWidth - 2.0f * spacing), 6.0f}, "");
    WidgetProbe::recordLastItem("calibration.referenceProgress");
    ImGui::SameLine(0.0f, spacing);
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, origin.y + 22.0f - ImGui::GetTextLineHeight() * 0.5f});
    text(time);
    // Leaves the hand-placed row for the left edge below it. The empty dummy submits an item
    // there, so ImGui counts the moved cursor in the content size.
    ImGui::SetCursorScreenPos({origin.x, origin.y + 44.0f + ImGui::GetStyle().ItemSpacing.y});
    ImGui::Dummy({0, 0});

    secondary(localized("Pause other music. Adjust Analysis Gain while the reference plays, then choose the "
                        "strength of the visual response below."),
              width);
}

void gainControls(Model& model, float width)
{
    valueRow(localized("Analysis Gain"), Model::gainText(model.gain()), width);
    // The slider needs a finite float, so a non-finite gain is shown as 0. The model is written
    // only when the slider reports an edit; drawing alone doesn't replace the stored gain.
    float gain = static_cast<float>(std::isfinite(model.gain()) ? model.gain() : 0.0);
    ImGui::SetNextItemWidth(width);
    if (ImGui::SliderFloat("##analysisGain", &gain, -12.0f, 24.0f, "", ImGuiSliderFlags_AlwaysClamp))
        model.setGain(gain);
    WidgetProbe::recordLastItem("calibration.gain");
}

void myMusicControls(Model& model, float width)
{
    const auto& inputs = model.inputs();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    text(inputs.sourceName);
    ImGui::PopFont();
    secondary(inputs.guidance, width);
    secondary(localized("Play a representative passage. Measure for 20 seconds, then apply the suggested gain or "
                        "adjust it below."),
              width);

    const float left = ImGui::GetCursorPosX();
    ImGui::BeginDisabled(!model.measureEnabled());
    // The title switches while a measurement runs, but the ID after "###" stays, so ImGui keeps
    // treating it as the same button.
    const std::string title =
        localized(model.isMeasuring() ? "Restart Measurement" : "Measure My Music") + "###calibration.measure";
    if (ImGui::Button(title.c_str())) model.measure();
    WidgetProbe::recordLastItem("calibration.measure");
    ImGui::EndDisabled();
    const std::string assessment = Model::assessmentTitle(model.assessment());
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + width - ImGui::CalcTextSize(assessment.c_str()).x));
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, Model::assessmentColor(model.assessment()));
    text(assessment);
    ImGui::PopStyleColor();

    progressBar(model.measurementProgress(), "calibration.measurementProgress", width);
    gainControls(model, width);
    // ImGui fills progress bars with the histogram colour, so this tints the level bar to match
    // the assessment text above.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, Model::assessmentColor(model.assessment()));
    progressBar(model.level(), "calibration.inputPeak", width);
    ImGui::PopStyleColor();

    if (const auto suggestion = model.suggestedGain()) {
        ImGui::AlignTextToFramePadding();
        text(Model::suggestionText(*suggestion));
        const std::string apply = localized("Apply Suggested Gain") + "###calibration.applyGain";
        ImGui::SameLine();
        // The last argument of CalcTextSize leaves the "###" part out of the measurement, and a
        // button is its text plus frame padding on both sides. A text 140 wide with padding 4
        // takes 148, so with left 8 and width 340 it starts at 200.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + width - ImGui::CalcTextSize(apply.c_str(),
                                      nullptr, true).x - ImGui::GetStyle().FramePadding.x * 2.0f));
        if (ImGui::Button(apply.c_str())) model.applySuggestedGain();
        WidgetProbe::recordLastItem("calibration.applyGain");
    }
    secondary(localized("Raise gain when the signal is too quiet; lower it when it is too hot. Check again if your "
                        "music volume, microphone position, or input device changes."),
              width);
}

void controlsColumn(Model& model, float width)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, kControlsSpacing});
    if (model.usesReference()) {
        referenceControls(model, width);
        gainControls(model, width);
        secondary(localized("This is a starting point. When you play your own music, adjust Analysis Gain further in "
                            "Settings \xE2\x80\xBA Audio as needed for its volume, microphone distance, or USB "
                            "input level."),
                  width);
    } else {
        myMusicControls(model, width);
    }
    ImGui::Separator();
    valueRow(localized("Scene Motion"), Model::responseText(model.response()), width);
    // The slider works on a local copy, and the model hears of it only when the slider returns
    // true.
    double response = model.response();
    if (SceneMotionSlider(response, width)) model.setResponse(response);
    secondary(localized("Watch Glacier Run and choose how strongly it moves and lights up with the music."), width);

    ImGui::AlignTextToFramePadding();
    const float left = ImGui::GetCursorPosX();
    text(localized("Response Profile"));
    ImGui::SameLine();
    // The combo takes the rest of the row but at least 80: if the label leaves only 70 of the
    // width, it runs 10 past the edge.
    ImGui::SetNextItemWidth(std::max(80.0f, left + width - ImGui::GetCursorPosX()));
    const std::string standard = localized("Standard"), boost = localized("Bass & Kick Boost");
    if (ImGui::BeginCombo("##responseProfile", model.boost() ? boost.c_str() : standard.c_str())) {
        // Selectable must come first in the condition, because calling it is what draws the
        // option; the test after it skips the write when the current profile is picked again.
        if (ImGui::Selectable(standard.c_str(), !model.boost()) && model.boost()) model.setBoost(false);
        if (ImGui::Selectable(boost.c_str(), model.boost()) && !model.boost()) model.setBoost(true);
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem("calibration.responseProfile");
    secondary(localized("Standard follows the full mix. Bass & Kick Boost emphasizes low-end musical cues."), width);
    ImGui::PopStyleVar();
}

} // namespace

void MusicalCalibrationPanel(MusicalCalibrationPanelModel& model, const PreviewContent& preview)
{
    ImGui::PushID("musicalCalibration");
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::calibrationBody));
    const float offered = ImGui::GetContentRegionAvail().x;
    if (model.isWide(offered)) {
        const ImVec2 top = ImGui::GetCursorPos();
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, kLeftColumnSpacing});
        calibrationAudioPicker(model, Model::leftColumnWidth);
        previewBlock(preview, Model::leftColumnWidth);
        const std::string footnote = localized("Your previous journey returns when you finish.");
        const float footnoteWidth = std::min(ImGui::CalcTextSize(footnote.c_str()).x, Model::leftColumnWidth);
        // Centres the footnote under the preview. It is then wrapped at one unit more than its
        // measured width, so that rounding doesn't push the last word onto a second line.
        ImGui::SetCursorPosX(top.x + (Model::leftColumnWidth - footnoteWidth) * 0.5f);
        secondary(footnote, footnoteWidth + 1.0f);
        ImGui::PopStyleVar();
        ImGui::EndGroup();

        // Returns to the height saved before the group, which places the controls beside the left
        // column instead of below it.
        ImGui::SetCursorPos({top.x + Model::leftColumnWidth + Model::columnSpacing, top.y});
        // The controls scroll on their own in a child window of fixed size. EndChild is required
        // whatever BeginChild returns, so its result is not tested.
        ImGui::BeginChild("calibration.controls", {Model::controlsAreaWidth, Model::controlsAreaHeight}, false,
                          ImGuiWindowFlags_AlwaysVerticalScrollbar);
        // 8 points clear of the scroll bar.
        controlsColumn(model, ImGui::GetContentRegionAvail().x - kControlsTrailingPadding);
        ImGui::EndChild();
    } else {
        // Stacked layout: the controls go straight into the current window, without a scroll area
        // of their own, and take the full offered width.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, kNarrowSpacing});
        calibrationAudioPicker(model, offered);
        previewBlock(preview, offered);
        controlsColumn(model, offered);
        ImGui::PopStyleVar();
    }
    ImGui::PopFont();
    ImGui::PopID();
}

} // namespace velorama::ui
