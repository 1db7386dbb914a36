/*
 * Records where controls and text were drawn, for lookup by tests. The static record calls find
 * the probe through the current ImGui context's TestEngine pointer and return at once when it is
 * empty. Controls go into both a map by identifier and the frame's entry list, text runs only into
 * the list.
 */
#include "ui/WidgetProbe.h"

#include <imgui_internal.h>

namespace velorama::ui {

// ImGui's test-engine slot is unused in this build (no test engine is
// compiled in), so a probe can sit there without a global of its own.
WidgetProbe::WidgetProbe() : context_(ImGui::GetCurrentContext())
{
    if (context_) context_->TestEngine = this;
}

WidgetProbe::~WidgetProbe()
{
    // A probe attached later may have taken the slot, and must not be detached here. The context
    // is dereferenced, so it has to outlive the probe.
    if (context_ && context_->TestEngine == this) context_->TestEngine = nullptr;
}

std::optional<WidgetProbe::Rect> WidgetProbe::rect(const std::string& identifier) const
{
    const auto found = rects_.find(identifier);
    if (found == rects_.end()) return std::nullopt;
    // The map keeps controls from earlier frames, so the newest frame number in it decides what is
    // current. If "a" was last recorded in frame 10 and "b" in frame 11, asking for "a" gives
    // none.
    int newest = 0;
    for (const auto& [name, entry] : rects_) newest = std::max(newest, entry.first);
    if (found->second.first != newest) return std::nullopt;
    return found->second.second;
}

void WidgetProbe::recordLastItem(const char* identifier)
{
    record(identifier, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

namespace {

WidgetProbe::Rect currentClip(ImGuiContext& context)
{
    if (const ImGuiWindow* window = context.CurrentWindow) return {window->ClipRect.Min, window->ClipRect.Max};
    return {{0, 0}, context.IO.DisplaySize};
}

} // namespace

void WidgetProbe::record(const char* identifier, ImVec2 min, ImVec2 max)
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->TestEngine) return;
    auto* probe = static_cast<WidgetProbe*>(context->TestEngine);
    // An identifier recorded twice keeps only its last rectangle here, while the entry list holds
    // both.
    probe->rects_[identifier] = {context->FrameCount, Rect{min, max}};
    probe->add(Entry{identifier, false, Rect{min, max}, currentClip(*context)}, context->FrameCount);
}

void WidgetProbe::recordLastText(const std::string& text)
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->TestEngine) return;
    auto* probe = static_cast<WidgetProbe*>(context->TestEngine);
    probe->add(Entry{text, true, Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, currentClip(*context)},
               context->FrameCount);
}

void WidgetProbe::add(Entry entry, int frame)
{
    // The list is emptied by the first record of a new frame, so until then the previous frame's
    // entries remain readable.
    if (frame != entriesFrame_) {
        entries_.clear();
        entriesFrame_ = frame;
    }
    entries_.push_back(std::move(entry));
}

} // namespace velorama::ui
