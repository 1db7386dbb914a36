/*
 * Lower-cases a short value into a stack buffer and compares it with the four accepted spellings,
 * allocating nothing.
 */
#include "platform/EnvironmentSwitch.h"

#include <cstdlib>

namespace velorama {

bool isSwitchValueOn(std::string_view value)
{
    // Longest accepted value is "true"; anything longer cannot match.
    if (value.empty() || value.size() > 4) return false;
    // Holds four bytes and no terminator, which is why the view below is given its length.
    char lower[4];
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const std::string_view v(lower, value.size());
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

bool environmentSwitch(const char* name)
{
    const char* value = std::getenv(name);
    return value && isSwitchValueOn(value);
}

} // namespace velorama
