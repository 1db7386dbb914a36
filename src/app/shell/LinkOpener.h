#pragma once

// Opens a web page in the user's browser through xdg-open, started with an
// argument vector (never a shell), so the address is one argument whatever
// characters it holds.

#include <string>

namespace velorama {

// Only HTTPS addresses are opened; false when the address is refused or
// xdg-open could not be started.
bool openInBrowser(const std::string& address);

} // namespace velorama
