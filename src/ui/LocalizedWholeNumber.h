#pragma once

#include <string>

namespace velorama::ui {

// The number rounded to a whole one and written the way ICU's current default
// locale writes numbers ("-3", "1,024"); read at every call, so a change of
// locale shows at once. Not finite: the value as the C locale prints it.
std::string localizedWholeNumber(double value);

} // namespace velorama::ui
