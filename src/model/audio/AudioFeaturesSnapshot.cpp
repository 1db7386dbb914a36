/*
 * Builds the shared silent snapshot. Its timestamp is that of the first call, so its age grows
 * while the program runs.
 */
#include "model/audio/AudioFeaturesSnapshot.h"

#include "platform/Clock.h"

namespace velorama {

const AudioFeaturesSnapshot& AudioFeaturesSnapshot::silent()
{
    static const AudioFeaturesSnapshot snapshot = [] {
        AudioFeaturesSnapshot s;
        s.timestamp = monotonicNow();
        return s;
    }();
    return snapshot;
}

} // namespace velorama
