#pragma once

// A layout check for any pane drawn in an ImGuiTestWindow with a WidgetProbe
// on its context. After a frame it holds that:
//  - no control or text run crosses its clip rectangle sideways;
//  - no two of them overlap by more than 1 px;
//  - every text run wholly inside its clip has lit pixels in the read-back frame.
// Something below its clip is allowed only in a scrolling area: the check
// scrolls every area under the pointer to its end and looks again, and a run
// that then still lies outside its clip is reported. Controls named in
// `backgrounds` lie under the rest by design and are left out.

#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama::testing {

class LayoutAudit {
public:
    LayoutAudit(ImGuiTestWindow& window, ui::WidgetProbe& probe) : window_(window), probe_(probe) {}

    // The problems found, one line each; empty when the layout holds.
    std::vector<std::string> run(const std::function<void()>& widgets)
    {
        std::vector<std::string> problems;
        window_.frame(widgets);
        check(window_.frame(widgets), problems, false);
        // Scroll every area to its end: a wheel far down over the middle of the window.
        auto previous = std::move(window_.beforeNewFrame);
        window_.beforeNewFrame = [&](ImGuiIO& io) {
            io.MousePos = scrollAt.value_or(ImVec2{float(window_.width()) * 0.5f, float(window_.height()) * 0.75f});
            io.MouseWheel = -1000.0f;
        };
        for (int i = 0; i < 3; ++i) window_.frame(widgets);
        window_.beforeNewFrame = std::move(previous);
        check(window_.frame(widgets), problems, true);
        return problems;
    }

    std::vector<std::string> backgrounds;
    // Where the wheel turns; the middle of the window, three quarters down, when none.
    std::optional<ImVec2> scrollAt;

    static std::string describe(const std::vector<std::string>& problems)
    {
        std::string out;
        for (const auto& line : problems) out += line + "\n";
        return out;
    }

private:
    using Entry = ui::WidgetProbe::Entry;

    static std::string name(const Entry& entry)
    {
        std::string text = entry.identifier.substr(0, 48);
        return (entry.isText ? "text \"" + text + "\"" : "control " + text) + " at (" +
               std::to_string(int(entry.rect.min.x)) + "," + std::to_string(int(entry.rect.min.y)) + ")-(" +
               std::to_string(int(entry.rect.max.x)) + "," + std::to_string(int(entry.rect.max.y)) + ")";
    }

    static bool insideVertically(const Entry& e)
    {
        return e.rect.min.y >= e.clip.min.y - 0.5f && e.rect.max.y <= e.clip.max.y + 0.5f;
    }

    void check(const std::vector<Rgba>& pixels, std::vector<std::string>& problems, bool scrolled)
    {
        std::vector<Entry> entries;
        for (const auto& e : probe_.entries())
            if (e.isText || std::find(backgrounds.begin(), backgrounds.end(), e.identifier) == backgrounds.end())
                entries.push_back(e);
        const std::string when = scrolled ? " (scrolled to the end)" : "";
        for (const auto& e : entries) {
            if (e.rect.min.x < e.clip.min.x - 0.5f || e.rect.max.x > e.clip.max.x + 0.5f)
                problems.push_back(name(e) + " crosses its clip sideways" + when);
            // Partly visible at the bottom: fine above a scroll's end, not at it.
            const bool partly = e.rect.max.y > e.clip.max.y + 0.5f && e.rect.min.y < e.clip.max.y;
            if (scrolled && partly) problems.push_back(name(e) + " is cut off at the bottom" + when);
            if (e.isText && insideVertically(e) && !lit(pixels, e.rect))
                problems.push_back(name(e) + " has no lit pixels" + when);
        }
        for (size_t i = 0; i < entries.size(); ++i)
            for (size_t j = i + 1; j < entries.size(); ++j) {
                const Entry &a = entries[i], &b = entries[j];
                if (!insideVertically(a) || !insideVertically(b)) continue;
                const float w = std::min(a.rect.max.x, b.rect.max.x) - std::max(a.rect.min.x, b.rect.min.x);
                const float h = std::min(a.rect.max.y, b.rect.max.y) - std::max(a.rect.min.y, b.rect.min.y);
                if (w > 1.0f && h > 1.0f) problems.push_back(name(a) + " overlaps " + name(b) + when);
            }
    }

    bool lit(const std::vector<Rgba>& pixels, const ui::WidgetProbe::Rect& rect) const
    {
        const int x0 = std::max(0, int(rect.min.x)), x1 = std::min(window_.width(), int(rect.max.x) + 1);
        const int y0 = std::max(0, int(rect.min.y)), y1 = std::min(window_.height(), int(rect.max.y) + 1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgba p = window_.at(pixels, x, y);
                if (p.r + p.g + p.b > 150) return true;
            }
        return false;
    }

    ImGuiTestWindow& window_;
    ui::WidgetProbe& probe_;
};

} // namespace velorama::testing
