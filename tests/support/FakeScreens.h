#pragma once

// Displays a test lists by hand, for whatever asks a ScreenProvider.

#include "platform/window/ScreenProvider.h"

#include <string>
#include <vector>

namespace velorama::testing {

class FakeScreens final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override { return list; }
    std::vector<Screen> list;
};

inline Screen fakeScreen(std::string identity, int width, int height, double refresh = 60)
{
    Screen s;
    s.identity = identity;
    s.name = identity;
    s.width = width;
    s.height = height;
    s.refreshRate = refresh;
    return s;
}

} // namespace velorama::testing
