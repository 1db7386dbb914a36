#pragma once

// How the editor writes a time in a clip: whole minutes, two digits at least,
// then seconds with one decimal ("00:05.0", "01:15.5", "60:00.0"; minutes do
// not wrap into hours). The time is rounded to tenths before it is split, so
// 59.96 s reads "01:00.0", not "00:60.0". Negative or non-finite times read
// "00:00.0".

#include <string>
#include <string_view>

namespace velorama::editor {

class ClipTimeText {
public:
    // Valid until the next call on this object; allocates nothing.
    std::string_view operator()(double seconds);

private:
    char buffer_[40];
};

std::string clipTimeText(double seconds);

} // namespace velorama::editor
