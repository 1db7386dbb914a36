/*
 * Draws three groups of rendering settings, each inside a section that the host supplies, and
 * writes a change to the model as soon as the user makes it. Every frame starts from the model's
 * values, so apart from the expanded state of the fine-tune part nothing is kept here between
 * frames. The small helpers pair each widget with a probe record and report an edit either through
 * a callback or through a changed flag. Values copied at the start of draw show an edit on the
 * next frame at the earliest.
 */
#include "ui/settings/DisplayRenderingControls.h"

#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace velorama::ui {

namespace {

// Kept clear at the trailing end, as the host's cards pad their content.
constexpr float kTrailingInset = 12;

// Passes the end of the string explicitly and uses no format, so percent signs in a translation
// are shown as they are.
void text(const std::string& run)
{
    ImGui::TextUnformatted(run.c_str(), run.c_str() + run.size());
    WidgetProbe::recordLastText(run);
}

void caption(const std::string& run)
{
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    // The text goes in as an argument and not as the format, because TextWrapped would otherwise
    // interpret a percent sign in it.
    ImGui::TextWrapped("%s", run.c_str());
    WidgetProbe::recordLastText(run);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A titled drop-down over `options`; picking a row other than the selected one
// calls `pick` with its value. No option is selected when none equals `selected`.
template <class Value>
void picker(const std::string& title, const char* identifier, const std::vector<std::pair<std::string, Value>>& options,
            const Value& selected, const std::function<void(const Value&)>& pick)
{
    // The drop-downs line up after the longest usual title.
    const float titleEnd =
        ImGui::GetCursorPosX() + ImGui::CalcTextSize(title.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
    // Lowers the title to the baseline of the framed drop-down that follows on the same line.
    ImGui::AlignTextToFramePadding();
    text(title);
    // After the title the cursor is back at the start of the next line, so this is the left edge
    // of the row. The drop-down begins 170 from it, or later if the title needs more: with a
    // spacing of 8, a title 140 wide keeps 170 and one 200 wide moves it to 208.
    const float start = ImGui::GetCursorPosX();
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(titleEnd, start + 170.0f));
    // Finds the first option equal to the selected value. If there is none, the closed drop-down
    // is blank and picking any row counts as a change.
    const auto current = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.second == selected; });
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - kTrailingInset));
    // Appended rather than "##" + identifier, which GCC 12 misreads as a read past the string.
    std::string hidden = "##";
    hidden += identifier;
    if (ImGui::BeginCombo(hidden.c_str(), current == options.end() ? "" : current->first.c_str())) {
        for (size_t i = 0; i < options.size(); ++i) {
            // All rows use the same label, so the index is what keeps their IDs apart, even when
            // two options read alike.
            ImGui::PushID(int(i));
            const bool isSelected = options.begin() + ptrdiff_t(i) == current;
            if (ImGui::Selectable("##option", isSelected) && !isSelected) pick(options[i].second);
            // A non-zero argument is an offset from the start of the line, so the text is laid
            // over the full-width selectable. Drawing it separately also shows a label containing
            // ## in full, which ImGui would cut off in a widget label.
            ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
            ImGui::TextUnformatted(options[i].first.c_str(), options[i].first.c_str() + options[i].first.size());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    WidgetProbe::recordLastItem(identifier);
}

// Works on a copy of the value: the box returns the new state and sets changed, and nothing is
// stored until the caller passes the result to a setter. The part after ### keeps the ID the same
// when the title is translated.
bool toggle(const std::string& title, const char* identifier, bool value, bool& changed)
{
    const std::string label = title + "###" + identifier;
    changed = ImGui::Checkbox(label.c_str(), &value);
    WidgetProbe::recordLastItem(identifier);
    return value;
}

std::vector<std::pair<std::string, RenderDetail>> detailOptions()
{
    std::vector<std::pair<std::string, RenderDetail>> options;
    for (const auto detail : allRenderDetails)
        options.emplace_back(DisplayRenderingControlsModel::detailTitle(detail), detail);
    return options;
}

// Offers only the sizes listed. If the model holds another size, the picker built from them shows
// no selection.
std::vector<std::pair<std::string, int64_t>> sizeOptions(std::initializer_list<int64_t> sizes)
{
    std::vector<std::pair<std::string, int64_t>> options;
    for (const auto size : sizes) options.emplace_back(DisplayRenderingControlsModel::pixelSizeLabel(size), size);
    return options;
}

} // namespace

void DisplayRenderingControls::draw(const DisplayRenderingControlsModel& model, const Section& section)
{
    // A copy, so the rows that read from it show the state at the start of the frame even after a
    // setter has run. Rows that ask the model directly read its value at that moment.
    const auto settings = model.settings();
    // Shared by all toggles and overwritten by each one, so it has to be tested right after the
    // toggle it belongs to. The section bodies capture it and the settings by reference, so the
    // host has to run each body before draw returns.
    bool changed = false;

    section(localized("Resolution & Motion"), [&] {
        // The same resolutions in both lists, but with separate labels, because the model words
        // each one differently for the internal and the output size.
        std::vector<std::pair<std::string, DisplayRenderResolution>> internal, output;
        for (const auto option : allDisplayRenderResolutions) {
            internal.emplace_back(model.internalOptionLabel(option), option);
            output.emplace_back(model.outputOptionLabel(option), option);
        }
        picker<DisplayRenderResolution>(localized("Internal Rendering"), "direct.internalRendering", internal,
                                        model.internalResolution(),
                                        [&](const DisplayRenderResolution& r) { model.setInternalResolution(r); });
        caption(localized("Controls scene pixels. Lower sizes are spatially scaled to the app output; physics and "
                          "animation timing are unchanged."));
        picker<DisplayRenderResolution>(localized("Output Rendering"), "direct.outputRendering", output,
                                        settings.resolution,
                                        [&](const DisplayRenderResolution& r) { model.setResolution(r); });
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
        text(model.scalingSummary());
        ImGui::PopFont();
        caption(localized("Changing this recreates the app output surface. It does not force the monitor or "
                          "projector into a different hardware mode."));
        std::vector<std::pair<std::string, DisplayMotionRendering>> motions;
        for (const auto motion : allDisplayMotionRenderings)
            motions.emplace_back(DisplayRenderingControlsModel::motionOptionLabel(motion), motion);
        picker<DisplayMotionRendering>(localized("Motion"), "direct.advancedMotion", motions, settings.motion,
                                       [&](const DisplayMotionRendering& m) { model.setMotion(m); });
        caption(localized("Interpolation requires GPU support. If unavailable, the renderer uses real frames and "
                          "reports the fallback above."));
    });

    section(localized("Picture"), [&] {
        const bool fill = toggle(localized("Fill screen"), "direct.fillPicture", settings.fillPicture, changed);
        if (changed) model.setFillPicture(fill);
        caption(localized("Off shows the whole picture, with borders when needed. On fills the screen and crops the "
                          "edges."));
        const bool hdr = toggle(localized("HDR"), "direct.advancedHDR", settings.hdrEnabled, changed);
        if (changed) model.setHdrEnabled(hdr);

        ImGui::AlignTextToFramePadding();
        text(localized("Highlight strength"));
        ImGui::SameLine();
        constexpr float percentWidth = 44;
        // Leaves 44 points after the slider for the strength figure on the same line, besides the
        // usual inset, but keeps at least 60 for the slider.
        ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - percentWidth - kTrailingInset));
        float strength = float(settings.hdrStrength);
        // The empty format hides the slider's own number, as the text beside it shows the
        // strength. The raw position is rounded before it is stored: 0.376 becomes 37.6, then 38,
        // then 0.38.
        if (ImGui::SliderFloat("##direct.hdrStrength", &strength, 0.0f, 1.0f, "", ImGuiSliderFlags_NoRoundToFormat))
            // Steps of 0.01, as the slider's ticks.
            model.setHdrStrength(std::round(double(strength) * 100.0) / 100.0);
        WidgetProbe::recordLastItem("direct.hdrStrength");
        ImGui::SameLine();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
        text(model.strengthText());
        ImGui::PopFont();
        caption(localized("HDR highlights require an HDR output with available headroom. Strength has no effect on "
                          "SDR output."));
    });

    section(localized("Effects"), [&] {
        text(localized("Effects quality"));
        // The conversion drops any fraction, so the handle stands on one of the four whole levels
        // from 0 to 3.
        int level = int(model.effectsQuality());
        ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - kTrailingInset));
        // NoInput turns off typing a value, which ImGui does not clamp to the range by default.
        // The comparison calls the setter only for a different level; as the caption says, a level
        // sets all detail values together, so a needless call could replace individual edits.
        if (ImGui::SliderInt("##direct.effectsQuality", &level, 0, 3, "", ImGuiSliderFlags_NoInput) &&
            level != int(model.effectsQuality()))
            model.setEffectsQuality(double(level));
        WidgetProbe::recordLastItem("direct.effectsQuality");
        {
            ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
            ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
            // Three short labels on one line, placed by hand: no wrapping.
            ImGui::PushTextWrapPos(-1.0f);
            const float left = ImGui::GetCursorPosX();
            // The same width as the slider above, so the outer labels meet its ends. With a span
            // of 400, a title 100 wide starts at 150 and a right label 60 wide at 340. The widths
            // are measured in the caption font, so it has to be pushed first.
            const float span = std::max(60.0f, ImGui::GetContentRegionAvail().x - kTrailingInset);
            const std::string low = localized("Balanced"), high = localized("Maximum"), title = model.effectsTitle();
            text(low);
            ImGui::SameLine();
            ImGui::SetCursorPosX(left + (span - ImGui::CalcTextSize(title.c_str()).x) * 0.5f);
            text(title);
            ImGui::SameLine();
            ImGui::SetCursorPosX(left + span - ImGui::CalcTextSize(high.c_str()).x);
            text(high);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
        caption(localized("Sets the detail values below together. Individual edits preserve the other values and make "
                          "this Custom. Does not change resolution or motion."));

        // The open state is handed to ImGui each frame and read back from the node, which returns
        // the new state when clicked. The member therefore decides, not ImGui's own storage.
        ImGui::SetNextItemOpen(fineTuneExpanded);
        // NoTreePushOnOpen keeps the rows below at the same indent and means that no TreePop may
        // follow.
        fineTuneExpanded = ImGui::TreeNodeEx((localized("Fine-tune effects") + "###direct.fineTune").c_str(),
                                             ImGuiTreeNodeFlags_NoTreePushOnOpen);
        WidgetProbe::recordLastItem("direct.fineTune");
        if (fineTuneExpanded) {
            // This picker works on raw strings because the model reports the fluid grid as one. A
            // value that matches no known detail leaves the drop-down blank.
            std::vector<std::pair<std::string, std::string>> grids;
            for (const auto detail : allFluidFieldDetails)
                grids.emplace_back(DisplayRenderingControlsModel::fluidOptionLabel(detail), rawValue(detail));
            picker<std::string>(localized("Fluid grid"), "direct.fluidGrid", grids, model.fluid(),
                                [&](const std::string& raw) {
                                    // The raw string is turned back into a detail, and the model
                                    // is left alone if that fails.
                                    if (const auto detail = fluidFieldDetailFromRawValue(raw)) model.setFluid(*detail);
                                });
            caption(localized("Grid dimensions apply to 2D fluid solvers; other simulations retain their own "
                              "topology. Higher grids add spatial detail and GPU work without changing musical "
                              "behavior."));
            // One list serves the four detail pickers that follow; they differ only in the value
            // they read and the setter they call.
            const auto details = detailOptions();
            picker<RenderDetail>(localized("Simulation detail"), "direct.simulationDetail", details,
                                 model.simulation(), [&](const RenderDetail& d) { model.setSimulation(d); });
            picker<RenderDetail>(localized("Particles"), "direct.particles", details, model.particles(),
                                 [&](const RenderDetail& d) { model.setParticles(d); });
            picker<RenderDetail>(localized("Geometry"), "direct.geometry", details, model.geometry(),
                                 [&](const RenderDetail& d) { model.setGeometry(d); });
            picker<RenderDetail>(localized("Atmosphere"), "direct.atmosphere", details, model.atmosphere(),
                                 [&](const RenderDetail& d) { model.setAtmosphere(d); });
            picker<int64_t>(localized("Texture resolution"), "direct.textureResolution", sizeOptions({512, 1024}),
                            model.textures(), [&](const int64_t& size) { model.setTextures(size); });
            // Unlike the textures, this list includes 0 as a choice.
            picker<int64_t>(localized("Forest shadows"), "direct.forestShadows", sizeOptions({0, 512, 1024}),
                            model.shadows(), [&](const int64_t& size) { model.setShadows(size); });
            const bool prepare =
                toggle(localized("Prepare upcoming scenes"), "direct.prepareScenes", model.preparation(), changed);
            if (changed) model.setPreparation(prepare);
            caption(localized("Caches resources for upcoming scenes. Transitions use a frozen outgoing image, not two "
                              "live scenes."));
            const std::string restore = localized("Restore Preset Effects") + "###direct.restorePresetEffects";
            // The pickers above are already drawn by now, so they show the restored values on the
            // next frame at the earliest.
            if (ImGui::Button(restore.c_str())) model.restorePresetEffects();
            WidgetProbe::recordLastItem("direct.restorePresetEffects");
        }
        // Stands outside the expanded block, so the model alone decides whether it appears, even
        // while the fine-tune part is closed.
        if (model.showsRestoreSuggestedSettings()) {
            const std::string restore = localized("Restore Suggested Settings") + "###direct.restoreSuggestedSettings";
            if (ImGui::Button(restore.c_str())) model.restoreSuggestedSettings();
            WidgetProbe::recordLastItem("direct.restoreSuggestedSettings");
        }
    });
}

} // namespace velorama::ui
