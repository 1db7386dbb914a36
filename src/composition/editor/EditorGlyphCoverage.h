#pragma once

// Lets the editor's fonts show every script typed into it. The interface's
// fonts hold Latin glyphs only; layer names, file names and typed texts may be
// in any script. Views note each such text before they draw it; when a
// character beyond Latin-1 appears for the first time, the atlas is due for a
// rebuild, which adds the noted characters to every font, from its own face
// where it has them and from DejaVu Sans (merged in) where it does not.
//
// ImGui reads the atlas while a frame is built, so the owner of the atlas
// rebuilds between frames and then uploads its texture again. Only the Basic
// Multilingual Plane: ImGui's characters are 16 bits wide. Main thread only.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace velorama::editor {

class EditorGlyphCoverage {
public:
    // The fallback face: DejaVu Sans as fontconfig finds it, or a file given.
    explicit EditorGlyphCoverage(std::string fallbackFace = {});

    // Cheap for texts whose characters were all noted before.
    void note(std::string_view utf8);
    bool needsRebuild() const { return pending_; }
    // Every font of the atlas again, each with the noted characters and the
    // fallback merged in; then builds the atlas. The ranges live in this
    // object, which must outlive the atlas's later builds.
    void rebuild(ImFontAtlas& atlas);
    size_t notedCount() const { return notedCount_; }
    const std::string& fallbackFace() const { return fallbackFace_; }

private:
    std::string fallbackFace_;
    std::vector<bool> noted_;
    size_t notedCount_ = 0;
    bool pending_ = false;
    ImVector<ImWchar> ranges_;
};

// The file of DejaVu Sans, empty when fontconfig knows none.
std::string dejaVuSansFile();

} // namespace velorama::editor
