#pragma once

// Turns MIDI messages into actions through a controller profile. The messages
// and the profile's mappings arrive with MIDI input; until then the engine
// only knows which profile is in use.

#include "platform/Uuid.h"

#include <optional>

namespace velorama {

class MIDIMappingEngine final {
public:
    // The controller profile in use; none before a profile is loaded.
    std::optional<Uuid> profileID;
};

} // namespace velorama
