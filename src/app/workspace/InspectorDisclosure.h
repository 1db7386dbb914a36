#pragma once

// A collapsible section of the live inspector: its title upper-cased in the
// badge font, letter-spaced 1.1 and secondary, with a disclosure arrow; while
// open, the content 12 points below it with 12 between rows. 8 points above
// and below, and a faint rule (the hairline at 0.38) over its bottom edge.
// The caller owns the open state.

#include <functional>
#include <string>

namespace velorama::ui {

struct InspectorDisclosure {
    static constexpr float outerSpacing = 8.0f;
    static constexpr float contentSpacing = 12.0f;
    static constexpr float tracking = 1.1f;
    static constexpr float ruleOpacity = 0.38f;

    // Draws at the cursor across the width available; a click on the title
    // flips `isExpanded`. `identifier` names the title for WidgetProbe.
    static void draw(const std::string& identifier, const std::string& title, bool& isExpanded,
                     const std::function<void()>& content);
};

} // namespace velorama::ui
