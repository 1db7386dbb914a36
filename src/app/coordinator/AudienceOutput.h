#pragma once

// What the coordinator needs of the owner of the audience window: closing it
// and hearing when its presentation changes. The owner calls
// onPresentationChanged with true once a window is in front, and with false
// from inside close() before close() returns.

#include <functional>

namespace velorama {

class AudienceOutput {
public:
    virtual ~AudienceOutput() = default;
    virtual void close() = 0;

    std::function<void(bool presented)> onPresentationChanged;
};

} // namespace velorama
