/*
 * Turns the audio source state and the published input level into a small meter row. The member
 * reading() gathers live values and hands them to the static overload, which holds the rules;
 * draw() then paints that one result, so icon, text and bar agree within a frame.
 */
#include "app/workspace/DirectMusicSignalView.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "platform/Localization.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velorama::ui {

DirectMusicSignalView::Reading DirectMusicSignalView::reading(bool running, float audioLevel, bool radioWaiting)
{
    Reading r;
    r.running = running;
    // The finite check comes first because clamp would pass NaN through. A stopped source, NaN or
    // infinity gives 0; a level of 1.7 gives 1.
    r.level = running && std::isfinite(audioLevel) ? std::clamp(audioLevel, 0.0f, 1.0f) : 0.0f;
    r.musicPresent = r.level > presenceThreshold;
    r.symbol = r.musicPresent ? "waveform" : "waveform.slash";
    // The square root widens quiet levels: 0.04 fills a fifth of the bar. A level of 0.002 still
    // shows about 4% while the text says it is waiting, since only the text and symbol use the
    // presence threshold.
    r.barFraction = std::min(1.0f, std::sqrt(r.level));
    r.barOrange = r.level > loudThreshold;
    if (!running) {
        r.statusText = localized(radioWaiting ? "Press play to start" : "Choose music to start");
        r.accessibilityValue = localized("Disconnected");
    } else {
        r.statusText = localized(r.musicPresent ? "Music detected" : "Waiting for music");
        r.accessibilityValue = r.statusText;
    }
    return r;
}

DirectMusicSignalView::Reading DirectMusicSignalView::reading() const
{
    auto& session = model_.coordinator().session();
    const bool running = session.audioSourceManager().sourceState().is(AudioSourceState::Case::running);
    // Matters only while the source is stopped, where it picks which of the two start prompts is
    // shown.
    const bool radioWaiting = model_.preferences().value().sourceID == DirectPreferenceDocument::radioSourceID &&
                              model_.radio().station.get().has_value();
    return reading(running, session.interface().audioLevel.get(), radioWaiting);
}

void DirectMusicSignalView::draw() const
{
    const Reading r = reading();
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float textHeight = caption->FontSize;
    constexpr float iconWidth = 20.0f, spacing = 10.0f, barHeight = 5.0f, lineSpacing = 5.0f;
    const float height = std::max(iconWidth, textHeight + lineSpacing + barHeight);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Reserves the whole row as one layout item. The painting below goes straight to the draw list
    // and moves no cursor, so the height must already cover icon, text and bar.
    ImGui::Dummy({width, height});
    WidgetProbe::recordLastItem("direct.musicSignal");

    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 iconColor = ImGui::GetColorU32(r.musicPresent ? SystemColor::green : SystemColor::secondaryText);
    drawIcon(list, r.symbol, {at.x, at.y + (height - iconWidth) * 0.5f}, iconWidth, iconColor);

    const float left = at.x + iconWidth + spacing;
    const float columnWidth = std::max(1.0f, width - iconWidth - spacing);
    const float top = at.y + (height - textHeight - lineSpacing - barHeight) * 0.5f;
    // Cuts a long translated status at the column's edge instead of letting it run out of the row.
    list.PushClipRect({left, at.y}, {left + columnWidth, at.y + height}, true);
    list.AddText(caption, caption->FontSize, {left, top}, ImGui::GetColorU32(SystemColor::secondaryText),
                 r.statusText.c_str(), r.statusText.c_str() + r.statusText.size());
    list.PopClipRect();
    const float barTop = top + textHeight + lineSpacing;
    list.AddRectFilled({left, barTop}, {left + columnWidth, barTop + barHeight}, ImGui::GetColorU32({1, 1, 1, 0.1f}),
                       barHeight * 0.5f);
    // The coloured part lies over the faint full-width track, so silence leaves just the track.
    if (r.barFraction > 0.0f)
        list.AddRectFilled({left, barTop}, {left + columnWidth * r.barFraction, barTop + barHeight},
                           ImGui::GetColorU32(r.barOrange ? SystemColor::orange : SystemColor::green),
                           barHeight * 0.5f);
}

} // namespace velorama::ui
