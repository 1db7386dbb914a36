#pragma once

#include <string_view>

namespace velorama {

// Every on/off switch read from the environment (traces, debug logging, GL
// debugging) reads the same way: a value turns the switch on when, lower-cased,
// it is "1", "true", "yes" or "on". Anything else, an empty value included, is
// off. Nothing is trimmed: " on" is off.
bool isSwitchValueOn(std::string_view value);

// The named variable of the process environment, read as a switch; unset is off.
bool environmentSwitch(const char* name);

} // namespace velorama
