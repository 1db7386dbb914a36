#pragma once

#include "platform/window/Screen.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velorama {

// The displays attached to this computer. Main thread only.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;

    // Every display, the main one first.
    virtual std::vector<Screen> screens() const = 0;

    // The display the desktop calls primary; none when no display is attached.
    std::optional<Screen> mainScreen() const
    {
        auto all = screens();
        if (all.empty()) return std::nullopt;
        return all.front();
    }

    std::optional<Screen> screen(std::string_view identity) const
    {
        for (auto& s : screens())
            if (s.identity == identity) return s;
        return std::nullopt;
    }
};

} // namespace velorama
