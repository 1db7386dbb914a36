#pragma once

// The two tabs of the editor's inspector: a layer's settings and its modulation.

#include <array>
#include <optional>
#include <string_view>

namespace velorama::editor {

enum class CompositionInspectorTab { layer, animate };

inline constexpr std::array<CompositionInspectorTab, 2> allCompositionInspectorTabs{CompositionInspectorTab::layer,
                                                                                    CompositionInspectorTab::animate};

// "Layer" and "Animate", also the segments' labels.
std::string_view rawValue(CompositionInspectorTab tab);
// Exactly the two raw values; anything else is none.
std::optional<CompositionInspectorTab> compositionInspectorTabFromRaw(std::string_view raw);

} // namespace velorama::editor
