#pragma once

// The five controls every inspector section is built from, drawn with Dear
// ImGui:
// - a titled section;
// - a live slider row, which writes every movement at once and reports the
//   start and end of a drag, so the caller can gather the drag into one
//   undoable edit;
// - a commit slider row, which drags a private draft and hands the final value
//   over once, on release (even when unchanged);
// - a one-line text field that commits on Return (keeping the focus) or when
//   the focus leaves, and a multi-line editor that commits only when the focus
//   leaves, Return inserting a line break. Both commit only a text that differs
//   from the caller's; unfocused, their drafts follow the caller's value,
//   focused they keep the typing.
// The controls know nothing of layers or undo. Titles and texts are drawn as
// they stand, never as formats.
//
// The view-local state (drafts, focus, the drag under way) lives in one
// EditorControls per view, keyed by ImGui's identifiers in the current ID
// scope. A live slider that stops being drawn mid-drag (its layer deselected,
// its tab switched, the editor closed) still reports its end at the start of
// the next frame, or when the EditorControls goes, so no edit stays open.
// Main thread only; one ImGui context, current when the object is made (it
// may be destroyed before this object).

#include "composition/editor/EditorValueText.h"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct ImGuiContextHook;

namespace velorama::editor {

class EditorGlyphCoverage;

struct EditorRange {
    double lower = 0;
    double upper = 1;
};

// Layout of the slider rows, in points.
inline constexpr float editorRowTitleWidth = 82;
inline constexpr float editorRowValueWidth = 52;
inline constexpr float editorRowSpacing = 8;
inline constexpr float editorSectionSpacing = 12;
inline constexpr float editorSectionsGap = 24;

// A text drawn as it stands in the given font and colour (and recorded for the
// tests' widget probe).
void editorText(const std::string& value, ImFont* font, const ImVec4& colour);

class EditorControls {
public:
    EditorControls();
    // Reports the end of a live drag still under way (a value still being
    // typed is dropped).
    ~EditorControls();
    EditorControls(const EditorControls&) = delete;
    EditorControls& operator=(const EditorControls&) = delete;

    // A section's title in small capitals-style caption, then its rows.
    template <class Content> void section(std::string_view title, Content&& content)
    {
        sectionTitle(title);
        content();
        ImGui::Dummy({0, 0});
    }

    // `write` gets each new value (never one the user did not move to);
    // `onEditingChanged` true at the start of a drag or typed value, false at its end.
    void sliderRow(std::string_view title, double value, EditorRange range, double displayMultiplier,
                   std::string_view suffix, const std::function<void(double)>& write,
                   const std::function<void(bool)>& onEditingChanged);
    // `onCommit` once per drag, with the value at release.
    void commitSliderRow(std::string_view title, double value, EditorRange range, std::string_view suffix,
                         const std::function<void(double)>& onCommit);
    // The title is the field's placeholder.
    void textField(std::string_view title, const std::string& value, const std::function<void(const std::string&)>& onCommit);
    void textEditor(std::string_view identifier, const std::string& value, float height,
                    const std::function<void(const std::string&)>& onCommit);

    // A colour well with opacity, labelled by its title: every delivered colour
    // goes to `write`, bracketed by `onEditingChanged` as a live slider's drag
    // is (a single pick is a start, a write and an end in one frame).
    void colorRow(std::string_view title, ImVec4 color, const std::function<void(ImVec4)>& write,
                  const std::function<void(bool)>& onEditingChanged);

    // A labelled picker over `count` entries; the chosen entry's position on
    // the frame one is chosen. No entry shows as chosen when `selected` is none.
    template <class EntryTitle>
    std::optional<size_t> pickerRow(std::string_view title, std::optional<size_t> selected, size_t count,
                                    EntryTitle&& entryTitle)
    {
        std::optional<size_t> chosen;
        const std::string preview = selected ? std::string(entryTitle(*selected)) : std::string();
        if (beginPicker(title, preview)) {
            for (size_t i = 0; i < count; ++i)
                if (pickerEntry(entryTitle(i), selected && *selected == i)) chosen = i;
            endPicker();
        }
        return chosen;
    }

    // Where the texts drawn are noted so the fonts gain their characters; none by default.
    void setGlyphCoverage(EditorGlyphCoverage* coverage) { glyphs_ = coverage; }
    // Notes a text about to be drawn (names, file names, typed texts).
    void noteText(std::string_view text);

    // True while a live drag is under way (tests and the owner's teardown read it).
    bool isDragging() const { return drag_.has_value(); }

private:
    struct LiveDrag {
        unsigned id = 0;
        std::function<void(bool)> onEditingChanged;
        std::optional<double> typedValue;   // a Ctrl+click value, written when typing ends
        int lastFrame = 0;
    };
    struct CommitDraft {
        unsigned id = 0;
        double value = 0;
        int lastFrame = 0;
    };
    struct TextState {
        std::string draft;
        bool focused = false;
        bool refocusPending = false;
        int lastFrame = 0;
    };

    bool beginPicker(std::string_view title, std::string_view preview);
    bool pickerEntry(std::string_view title, bool selected);
    void endPicker();
    void sectionTitle(std::string_view title);
    void rowTitle(std::string_view title, bool limitedToTwoLines);
    void beginSliderRow(std::string_view title, bool limitedToTwoLines);
    void valueText(std::string_view text);
    TextState& textState(unsigned id, const std::string& value);
    void commitText(TextState& state, const std::string& value, const std::function<void(const std::string&)>& onCommit);
    // Runs before every new frame: ends the drags and drops the drafts of rows
    // that were not drawn in the frame just finished.
    void sweep(int finishedFrame);
    static void sweepHook(ImGuiContext* context, ImGuiContextHook* hook);

    ImGuiContext* context_ = nullptr;
    unsigned hookID_ = 0;
    unsigned shutdownHookID_ = 0;
    std::optional<LiveDrag> drag_;
    std::optional<CommitDraft> commitDraft_;
    std::unordered_map<unsigned, TextState> texts_;
    EditorValueText valueText_;
    EditorGlyphCoverage* glyphs_ = nullptr;
};

} // namespace velorama::editor
