#pragma once

#include "model/audio/AudioAnalysisDiagnostics.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/AutomationDecision.h"
#include "model/performance/MusicalStructureSnapshot.h"
#include "model/performance/PerformanceClockSnapshot.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace velorama {

// The nine values of the musical history analysis for one frame, in its order:
// rise4, rise16, onsetRise, bassOut, bassReturn, lift, repeat, novelty, history.
using MusicalHistoryValues = std::array<float, 9>;

// One analysis frame as the session's tick saw it, for the MUSIC line. The
// references must stay valid for the call that takes the frame.
struct MusicTraceFrame {
    std::string_view trigger;   // "decision", "state" or "beat"
    const AudioFeaturesSnapshot& audio;
    const PerformanceClockSnapshot& clock;
    const MusicalHistoryValues& history;
    const MusicalStructureSnapshot& structure;
    const AudioAnalysisDiagnostics& analysis;
    bool autoLevel = false;
    std::span<const AutomationDecision> decisions;
};

// "semantic:<event>", "prewarm:<world>" or "transition:<world>:<kind>",
// joined with ","; "none" for no decisions.
std::string formatDecisions(std::span<const AutomationDecision> decisions);

// The frame's line:
//   MUSIC trigger=… source=… bpm=… … decision=… queueMs=… discarded=… catchups=… overruns=…
// Decimals have three digits except noise (five) and queueMs (one).
std::string formatMusicTrace(const MusicTraceFrame& frame);

} // namespace velorama
