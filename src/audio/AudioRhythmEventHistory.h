#pragma once

#include "model/audio/AudioRhythmEvent.h"

#include <vector>

namespace velorama {

// The newest rhythm events, oldest first, never more than kCapacity. The
// analyser keeps one on its own thread and publishes a copy with every
// snapshot, so a delivered snapshot carries the events of its own pass.
struct AudioRhythmEventHistory {
    static constexpr size_t kCapacity = 64;

    std::vector<AudioRhythmEvent> events;

    AudioRhythmEventHistory() { events.reserve(kCapacity); }

    // Drops the oldest event first when the history is full; never reallocates.
    void append(const AudioRhythmEvent& event)
    {
        if (events.size() >= kCapacity) events.erase(events.begin());
        events.push_back(event);
    }
    void clear() { events.clear(); }
};

} // namespace velorama
