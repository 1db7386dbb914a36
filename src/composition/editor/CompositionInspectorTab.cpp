/*
 * Turns a tab into its raw text and back; the way back compares rawValue over the listed tabs, so
 * the two cannot drift apart.
 */
#include "composition/editor/CompositionInspectorTab.h"

namespace velorama::editor {

std::string_view rawValue(CompositionInspectorTab tab)
{
    return tab == CompositionInspectorTab::animate ? "Animate" : "Layer";
}

std::optional<CompositionInspectorTab> compositionInspectorTabFromRaw(std::string_view raw)
{
    for (const auto tab : allCompositionInspectorTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

} // namespace velorama::editor
