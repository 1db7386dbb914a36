#pragma once

// Where tests find the interface's controls: each control records its
// identifier ("direct.perform", ...) with the rectangle it took this frame.
// A probe is attached to one ImGui context; with none attached recording costs
// one pointer test.

#include <imgui.h>

#include <map>
#include <optional>
#include <string>

namespace velorama::ui {

class WidgetProbe {
public:
    struct Rect {
        ImVec2 min, max;
        ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
        float width() const { return max.x - min.x; }
        float height() const { return max.y - min.y; }
    };

    // Attaches to the current context until the probe is destroyed.
    WidgetProbe();
    ~WidgetProbe();
    WidgetProbe(const WidgetProbe&) = delete;
    WidgetProbe& operator=(const WidgetProbe&) = delete;

    // The rectangle recorded under the identifier in the newest frame, none when
    // the control was not drawn then.
    std::optional<Rect> rect(const std::string& identifier) const;

    // Records the last submitted item under the identifier.
    static void recordLastItem(const char* identifier);
    // Records a rectangle the caller laid out itself.
    static void record(const char* identifier, ImVec2 min, ImVec2 max);

private:
    ImGuiContext* context_;
    std::map<std::string, std::pair<int, Rect>> rects_;
};

} // namespace velorama::ui
