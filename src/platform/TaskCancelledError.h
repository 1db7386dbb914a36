#pragma once

#include <stdexcept>

namespace velorama {

// The error an asynchronous operation ends with when a newer operation or a stop
// superseded it. Callers treat it as "nothing to report", never as a failure.
class TaskCancelledError : public std::runtime_error {
public:
    TaskCancelledError() : std::runtime_error("cancelled") {}
};

} // namespace velorama
