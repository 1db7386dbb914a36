#pragma once

// Where tests find the interface's controls: each control records its
// identifier ("direct.perform", ...) with the rectangle it took this frame,
// and views record the text runs they draw, each with the clip rectangle it
// was drawn under, so a layout check can see what crosses or overlaps.
// A probe is attached to one ImGui context; with none attached recording costs
// one pointer test.

#include <imgui.h>

#include <map>
#include <optional>
#include <vector>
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

    // What was recorded in one frame: a control or a text run, where it went
    // and the clip rectangle of the window it was drawn in.
    struct Entry {
        std::string identifier;   // a control's identifier, or the text itself
        bool isText = false;
        Rect rect;
        Rect clip;
    };

    // The rectangle recorded under the identifier in the newest frame, none when
    // the control was not drawn then.
    std::optional<Rect> rect(const std::string& identifier) const;
    // Every control and text run of the newest frame, in drawing order.
    const std::vector<Entry>& entries() const { return entries_; }

    // Records the last submitted item under the identifier.
    static void recordLastItem(const char* identifier);
    // Records a rectangle the caller laid out itself.
    static void record(const char* identifier, ImVec2 min, ImVec2 max);
    // Records the last submitted item as a text run showing `text`.
    static void recordLastText(const std::string& text);

private:
    ImGuiContext* context_;
    void add(Entry entry, int frame);

    std::map<std::string, std::pair<int, Rect>> rects_;
    std::vector<Entry> entries_;
    int entriesFrame_ = -1;
};

} // namespace velorama::ui
