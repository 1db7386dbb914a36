/*
 * Turns the time of the bridge's last MIDI input into a small status line of icon and text. The
 * constructor and a repeating task on the executor run tick(), which compares that time with the
 * clock and stores the result in current_. draw() paints only what is stored, so the line can
 * trail the input by about one tick.
 */
#include "app/workspace/DirectMIDIActivityView.h"

#include "control/DirectControlBridge.h"
#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <cfloat>
#include <chrono>

namespace velorama::ui {

double UnixDateClock::now() const
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

const Clock& wallClock()
{
    // Static because views keep a reference to the clock, not a copy.
    static const UnixDateClock clock;
    return clock;
}

} // namespace

DirectMIDIActivityView::DirectMIDIActivityView(DirectControlBridge& bridge, MainExecutor& executor, const Clock* dates)
    : bridge_(bridge), dates_(dates ? *dates : wallClock())
{
    // Fills current_ before the first draw instead of waiting for the scheduled task.
    tick();
    timeline_ = executor.scheduleRepeating(tickSeconds, [this] { tick(); }, tickSeconds);
}

DirectMIDIActivityView::Reading DirectMIDIActivityView::reading(std::optional<double> lastInputAt, double now)
{
    Reading r;
    // With input at 10.0, a reading at 10.4 is recent and one at 10.5 is not.
    r.recent = lastInputAt && now - *lastInputAt < recentSeconds;
    r.symbol = r.recent ? "circle.fill" : "circle";
    r.text = localized(r.recent ? "Receiving controls" : !lastInputAt ? "Move a control to test" : "Controller received");
    return r;
}

void DirectMIDIActivityView::tick()
{
    current_ = reading(bridge_.lastMIDIInputAt.get(), dates_.now());
}

void DirectMIDIActivityView::draw() const
{
    ImFont* caption = DirectTheme::font(DirectTheme::Font::caption);
    const float size = caption->FontSize;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float textWidth = caption->CalcTextSizeA(size, FLT_MAX, 0, current_.text.c_str()).x;
    // Reserves icon, gap and text as one item; the painting below takes no layout space itself.
    ImGui::Dummy({size + 7.0f + textWidth, size});
    WidgetProbe::recordLastItem("direct.midiActivity");
    ImDrawList& list = *ImGui::GetWindowDrawList();
    drawIcon(list, current_.symbol, at, size,
             ImGui::GetColorU32(current_.recent ? SystemColor::green : SystemColor::secondaryText));
    list.AddText(caption, size, {at.x + size + 7.0f, at.y}, ImGui::GetColorU32(SystemColor::secondaryText),
                 current_.text.c_str());
}

} // namespace velorama::ui
