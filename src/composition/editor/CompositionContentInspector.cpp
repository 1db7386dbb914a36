/*
 * Draws one layer's controls and turns what the user does with them into calls on the session, the
 * composition controller or the port. A frame starts in draw(), which looks the layer up by
 * identifier, copies it into layer_ and picks the sections by kind; the helpers read that copy, so
 * they rely on draw() having filled it. World and loop changes go through the controller, trims
 * and pausing through the session, and a new playback rate to both. What lasts between frames is
 * the cached media line and the throttled clock.
 */
#include "composition/editor/CompositionContentInspector.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "session/PerformanceSession.h"
#include "ui/VIcon.h"
#include "ui/VIconButton.h"
#include "ui/WidgetProbe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velorama::editor {

namespace {

// Bounds the signed rate on both sides, so rates sent from here stay within -4 to 4. The speed
// slider's upper end is the same number and has to move with it.
constexpr double maximumPlaybackRate = 4.0;

// ImGui adds ItemSpacing.y after the Dummy, so that amount is taken off its height and the cursor
// moves down by exactly editorSectionsGap.
void sectionsGap()
{
    ImGui::Dummy({0, editorSectionsGap - ImGui::GetStyle().ItemSpacing.y});
}

// The return after the switch covers a value outside the enumerators; such a section is titled
// like the visual one.
const char* sectionTitle(VisualParameterSection section)
{
    switch (section) {
    case VisualParameterSection::reactivity: return "AUDIO REACTIVITY";
    case VisualParameterSection::visual: return "VISUAL";
    case VisualParameterSection::effects: return "EFFECTS";
    }
    return "VISUAL";
}

} // namespace

// text_ is built from controls_, so controls_ must stay declared before it in the class: members
// are initialised in declaration order, not in the order written here.
CompositionContentInspector::CompositionContentInspector(CompositionEditorPort& port, Uuid layerID, Uptime uptime)
    : port_(port), layerID_(layerID), uptime_(std::move(uptime)),
      text_(port.session().compositionController(), controls_)
{
    // An empty function means no clock was given. The replacement holds a reference to the
    // session, which therefore has to outlive this view.
    if (!uptime_) uptime_ = [&session = port_.session()] { return session.executor().clock().now(); };
}

void CompositionContentInspector::draw()
{
    const auto& layers = port_.session().compositionController().document().layers;
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const VisualLayer& l) { return l.id == layerID_; });
    // The layer may have been deleted since the identifier was set. Returning before PushID keeps
    // the ID stack balanced.
    if (found == layers.end()) return;
    // A copy: the changes made while drawing may move the document's layers.
    layer_ = *found;
    ImGui::PushID("content-inspector");
    switch (layer_.kind) {
    case VisualLayerKind::generated: drawGenerated(); break;
    case VisualLayerKind::image: drawMedia(); break;
    // Both kinds have a timeline, so they share the media section and add the playback controls
    // below it; a still image stops after the media section.
    case VisualLayerKind::animatedImage:
    case VisualLayerKind::video:
        drawMedia();
        sectionsGap();
        drawPlayback();
        break;
    case VisualLayerKind::text: text_.draw(layer_); break;
    }
    ImGui::PopID();
}

void CompositionContentInspector::drawGenerated()
{
    drawWorldPicker();
    // The picker may have changed the world: the rows follow what is stored now.
    if (layer_.visualSystemID) drawParameterSections(*layer_.visualSystemID);
}

// Shows the layer's world in a combo and applies a choice once the combo is closed. A layer
// without a world shows the particle universe as selected, though nothing is stored until the user
// picks, and drawGenerated() gives it no parameter rows.
void CompositionContentInspector::drawWorldPicker()
{
    const VisualSystemID selection = layer_.visualSystemID.value_or(VisualSystemID::particleUniverse());
    const VisualSystemDescriptor* shown = VisualSystemCatalog::descriptor(selection);
    // A world the catalogue doesn't know is shown by its raw identifier, so the combo is never
    // without a preview for it.
    const std::string& preview = shown ? shown->displayName : selection.rawValue();
    controls_.noteText(preview);
    controls_.section("VISUAL SYSTEM", [&] {
        const std::string label = localized("System");
        ImGui::TextUnformatted(label.c_str());
        // The offset counts from the window's left edge, not from the end of the label, so the
        // combo starts at the same x however long the localised label is.
        ImGui::SameLine(editorRowTitleWidth + editorRowSpacing + ImGui::GetStyle().WindowPadding.x);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The choice is only noted inside the loop and applied after EndCombo, so the document
        // doesn't change while the list is being drawn.
        std::optional<VisualSystemID> chosen;
        if (ImGui::BeginCombo("##system", preview.c_str(), ImGuiComboFlags_HeightLargest)) {
            for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
                // The identifier keeps the ImGui IDs apart even if two worlds share a display
                // name.
                ImGui::PushID(descriptor.id.rawValue().c_str());
                if (ImGui::Selectable(descriptor.displayName.c_str(), descriptor.id == selection))
                    chosen = descriptor.id;
                ui::WidgetProbe::recordLastItem(descriptor.displayName.c_str());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ui::WidgetProbe::recordLastItem("System");
        ui::WidgetProbe::recordLastText(preview);
        if (chosen) {
            // Two steps: the controller changes the world stored in the layer, then the session
            // selects the same one. Clicking the entry that is already selected runs both as well.
            port_.session().compositionController().changeLayerVisualSystem(layerID_, localized("Change Visual System"),
                                                                           *chosen);
            port_.session().selectVisualSystem(*chosen);
        }
    });
}

// Goes through the sections in a fixed order and, within each, through the descriptors in
// catalogue order. A section without descriptors is skipped before the gap, so it leaves neither a
// title nor an empty space.
void CompositionContentInspector::drawParameterSections(const VisualSystemID& world)
{
    const auto& descriptors = VisualSystemCatalog::parameterDescriptors(world);
    PerformanceSession& session = port_.session();
    for (VisualParameterSection section :
         {VisualParameterSection::reactivity, VisualParameterSection::visual, VisualParameterSection::effects}) {
        const bool any = std::any_of(descriptors.begin(), descriptors.end(),
                                     [&](const VisualParameterDescriptor& d) { return d.section == section; });
        if (!any) continue;
        sectionsGap();
        controls_.section(sectionTitle(section), [&] {
            const VisualParameterValues& overrides = session.manualVisualParameters();
            for (const VisualParameterDescriptor& descriptor : descriptors) {
                if (descriptor.section != section) continue;
                // Only overridden parameters are in the map; the others fall back to the
                // descriptor's default.
                const auto value = overrides.find(descriptor.id);
                ImGui::PushID(descriptor.id.c_str());
                // The callback captures this pointer instead of copying the string for every row
                // in every frame. It points into the catalogue's descriptors, which must stay in
                // place as long as the row can call back.
                const std::string* key = &descriptor.id;
                // Values run from 0 to 1 and the factor turns them into percent: with a
                // displayMultiplier of 1 the factor is 100, so 0.5 reads as 50%.
                controls_.sliderRow(
                    descriptor.title, value != overrides.end() ? value->second : descriptor.defaultValue, {0, 1},
                    descriptor.displayMultiplier * 100, "%",
                    [&session, key](double v) { session.setVisualParameterLive(*key, v); },
                    [&session](bool editing) {
                        CompositionController& controller = session.compositionController();
                        // The session refuses every value for a built-in visual; opening
                        // an edit would still turn it into a variation, so none is opened.
                        if (editing) {
                            if (controller.document().origin != VisualDocumentOrigin::builtIn)
                                controller.beginEditTransaction();
                        } else {
                            // Runs at the end of an edit for a built-in visual too, where no
                            // transaction was begun above.
                            controller.commitEditTransaction(localized("Adjust Visual"));
                        }
                    });
                ImGui::PopID();
            }
        });
    }
}

void CompositionContentInspector::drawMedia()
{
    controls_.section("MEDIA", [&] {
        // Only video has its own icon; still and animated images share one.
        ui::VIcon(layer_.kind == VisualLayerKind::video ? ui::VIconSymbol::video : ui::VIconSymbol::image, 16);
        ImGui::SameLine(0, 8);
        // The group makes the filename and the information line one item, so the SameLine after
        // EndGroup puts the relink button beside both.
        ImGui::BeginGroup();
        if (layer_.media) {
            controls_.noteText(layer_.media->originalFilename);
            ImGui::TextUnformatted(layer_.media->originalFilename.c_str());
            ui::WidgetProbe::recordLastText(layer_.media->originalFilename);
            // The line changes only with the media; rebuilt only then.
            if (informationSource_ != layer_.media) {
                // informationSource_ starts empty, so the first draw with media builds the line.
                // Comparing the whole reference means that relinking to a different file rebuilds
                // it.
                informationLine_ = mediaInformationLine(*layer_.media);
                informationSource_ = layer_.media;
            }
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
            ImGui::TextUnformatted(informationLine_.c_str());
            ui::WidgetProbe::recordLastText(informationLine_);
            ImGui::PopStyleColor();
        } else {
            // The relink button below is drawn in this case as well, which is how a layer without
            // media gets a file.
            const std::string missing = localized("Missing media");
            ImGui::TextUnformatted(missing.c_str());
            ui::WidgetProbe::recordLastText(missing);
        }
        ImGui::EndGroup();
        ImGui::SameLine();
        const std::string relink = localized("Relink Media\u2026");
        // The port takes no identifier and acts on the selected layer, so the layer shown here has
        // to be the selected one.
        if (ImGui::SmallButton(relink.c_str())) port_.relinkMedia();
        ui::WidgetProbe::recordLastItem("Relink Media\u2026");
    });
}

// Refreshes the clock text and progress at most once per clockInterval for the same layer. After
// an evaluation at 10.00, a call at 10.05 returns early and one at 10.12 evaluates again. A
// changed clip alone doesn't force a refresh; it shows at the next evaluation.
void CompositionContentInspector::evaluateClock(const ClipRange& clip)
{
    const double now = uptime_();
    // Besides the elapsed time, three cases force an evaluation: nothing evaluated yet, another
    // layer, and a clock that now reads earlier than the last time. Without the last test, a clock
    // set back would freeze the text until it caught up.
    if (clockValid_ && clockLayer_ == layerID_ && now - clockEvaluatedAt_ < clockInterval && now >= clockEvaluatedAt_)
        return;
    clockValid_ = true;
    clockLayer_ = layerID_;
    clockEvaluatedAt_ = now;
    const double t = port_.session().mediaLayerTime(layer_, now);
    const std::string_view time = timeText_(t);
    const std::string_view end = endText_(clip.end);
    // A string_view needn't end in a null character, so the lengths are passed as precisions.
    // snprintf cuts a longer text to fit the buffer and still terminates it.
    std::snprintf(clockText_, sizeof clockText_, "%.*s / %.*s", int(time.size()), time.data(), int(end.size()),
                  end.data());
    progressValue_ = clipProgressValue(clip, t);
    progressTotal_ = clipProgressTotal(clip);
}

// Draws from the frame's copy of the layer, while the callbacks carry the identifier and act on
// the session or controller. The trim rows come last because the section can end before them.
void CompositionContentInspector::drawPlayback()
{
    PerformanceSession& session = port_.session();
    CompositionController& controller = session.compositionController();
    const ClipTrimRows rows = clipTrimRows(layer_);
    const Uuid id = layerID_;
    controls_.section("PLAYBACK", [&] {
        ui::VIconButton(ui::VIconSymbol::previous, "Restart Clip", false, std::nullopt,
                        [&] { session.restartMediaLayer(id); });
        ui::WidgetProbe::recordLastItem("Restart Clip");
        ImGui::SameLine(0, 8);
        const auto& records = session.state().mediaPlaybackControls;
        const auto record = records.find(id);
        // A layer without a playback record counts as playing.
        const bool paused = record != records.end() && record->second.isPaused;
        ImGui::PushID("transport");
        ui::VIconButton(paused ? ui::VIconSymbol::play : ui::VIconSymbol::pause, paused ? "Play Clip" : "Pause Clip",
                        false, std::nullopt, [&] { session.setMediaLayerPaused(id, !paused); });
        ui::WidgetProbe::recordLastItem(paused ? "Play Clip" : "Pause Clip");
        ImGui::PopID();
        // Evaluated before the text and the bar are drawn, so both show the same moment.
        evaluateClock(rows.clip);
        ImGui::SameLine(0, 8);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
        ImGui::TextUnformatted(clockText_);
        ImGui::PopStyleColor();
        // The ratio is clamped because the playhead may lie outside the clip; a value of 3.2 with
        // a total of 10 fills 32%. The empty overlay string suppresses ImGui's own percentage
        // text.
        ImGui::ProgressBar(float(std::clamp(progressValue_ / progressTotal_, 0.0, 1.0)), {-FLT_MIN, 4}, "");
        ui::WidgetProbe::recordLastItem("Clip playhead");

        // ImGui toggles this local; the document is touched only in a frame where the box was
        // clicked.
        bool loops = layer_.loops;
        const std::string loopLabel = localized("Loop");
        if (ImGui::Checkbox(loopLabel.c_str(), &loops))
            controller.updateLayer(id, localized("Edit Media"), [loops](VisualLayer& l) { l.loops = loops; });
        ui::WidgetProbe::recordLastItem("Loop");

        // The direction is the sign of the rate and the speed is its magnitude, so the checkbox
        // and the slider below edit two halves of one number.
        bool reverse = layer_.playbackRate < 0;
        const std::string reverseLabel = localized("Reverse");
        if (ImGui::Checkbox(reverseLabel.c_str(), &reverse)) {
            const double rate = std::clamp(reversedPlaybackRate(layer_.playbackRate, reverse), -maximumPlaybackRate,
                                           maximumPlaybackRate);
            // The session and the stored layer both get the rate, so playback and document agree;
            // the commit then closes the change under its own name.
            session.setMediaLayerPlaybackRate(id, rate);
            controller.setLayerPlaybackRate(id, rate);
            controller.commitEditTransaction(localized("Change Playback Direction"));
        }
        ui::WidgetProbe::recordLastItem("Reverse");

        const bool backwards = layer_.playbackRate < 0;
        // The slider shows the magnitude and puts the direction back on each change: a rate of
        // -1.5 reads 1.5, and dragging to 2 passes -1 and 2 to speedPlaybackRate. The lower end of
        // 0.1 keeps the slider from reaching zero, which has no direction.
        controls_.sliderRow(
            localized("Speed"), std::fabs(layer_.playbackRate), {0.1, 4.0}, 1, "\u00D7",
            [&session, id, backwards](double speed) {
                const double rate = std::clamp(speedPlaybackRate(backwards ? -1.0 : 1.0, speed), -maximumPlaybackRate,
                                               maximumPlaybackRate);
                session.setMediaLayerPlaybackRate(id, rate);
                session.compositionController().setLayerPlaybackRate(id, rate);
            },
            [&session](bool editing) {
                CompositionController& c = session.compositionController();
                // One transaction spans the whole drag, so its many live values are committed as a
                // single change.
                if (editing) c.beginEditTransaction();
                else c.commitEditTransaction(localized("Change Playback Speed"));
            });

        // Leaves only the section's lambda, so section() still finishes as usual.
        if (!rows.showsTrimRows()) return;
        const ClipRange clip = rows.clip;
        // Each row sends the other end unchanged: for a clip from 2 to 8, moving In to 3 restarts
        // the layer with 3 and 8.
        controls_.commitSliderRow(localized("In"), clip.start, {rows.inMinimum, rows.inMaximum}, "s",
                                  [&session, id, clip](double start) { session.restartMediaLayerAt(id, start, clip.end); });
        controls_.commitSliderRow(localized("Out"), clip.end, {rows.outMinimum, rows.outMaximum}, "s",
                                  [&session, id, clip](double end) { session.restartMediaLayerAt(id, clip.start, end); });
    });
}

} // namespace velorama::editor
