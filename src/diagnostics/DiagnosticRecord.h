#pragma once

#include <chrono>
#include <string>

namespace velorama {

// One line the diagnostics controller logged, with the wall-clock time it was
// recorded. Kept in memory only; nothing reads it back or writes it out.
struct DiagnosticRecord {
    std::chrono::system_clock::time_point timestamp;
    std::string message;
};

} // namespace velorama
