#pragma once

// A file's size as people read it: "Zero KB" for nothing, "1 byte" and
// "N bytes" below 1000, then 1000-based units: KB without decimals, MB with
// one, GB and above with two, trailing zeros dropped ("2.1 MB", "3 GB"), in
// the current locale's decimal separator. A count that rounds up to 1000 of
// its unit is written in the next ("1 MB", not "1000 KB").

#include <cstdint>
#include <string>

namespace velorama::editor {

std::string byteCountText(int64_t bytes);

} // namespace velorama::editor
