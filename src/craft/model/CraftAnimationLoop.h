#pragma once

// What a keyframe track or a motion path does after its end.

#include "platform/JsonCoding.h"

namespace velorama {

enum class CraftAnimationLoop { none, repeatLoop, pingPong };

template <> struct EnumTraits<CraftAnimationLoop> {
    static constexpr std::string_view typeName = "loop";
    static constexpr json::EnumCase<CraftAnimationLoop> cases[] = {
        {CraftAnimationLoop::none, "none"},
        {CraftAnimationLoop::repeatLoop, "repeatLoop"},
        {CraftAnimationLoop::pingPong, "pingPong"},
    };
};

} // namespace velorama
