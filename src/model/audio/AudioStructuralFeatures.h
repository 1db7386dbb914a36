#pragma once

// The structural features the automation reads from a snapshot: the
// analyser's own structural record when it has one, else a stand-in built
// from the snapshot's fast features (marked unavailable), so the automation
// always has something to integrate.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/audio/StructuralAudioFeaturesSnapshot.h"

namespace velorama {

StructuralAudioFeaturesSnapshot structuralFeatures(const AudioFeaturesSnapshot& snapshot);

} // namespace velorama
