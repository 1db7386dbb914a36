/*
 * Decides once per frame whether a kick was heard, from a rhythm event when the snapshot carries
 * one and otherwise from the rhythm lane's rising edge.
 */
#include "visuals/worlds/RunWorldKick.h"

#include <algorithm>

namespace velorama {

RunWorldKick::Heard RunWorldKick::listen(const AudioFeaturesSnapshot& audio, float rhythmKick, float pulseAge,
                                         float minimumGap, double uptime)
{
    Heard heard;
    if (audio.streamDiscontinuitySequence != lastRhythmStream) {
        lastRhythmSequence.reset();
        lastRhythmStream = audio.streamDiscontinuitySequence;
    }
    if (const auto& event = audio.rhythmEvent) {
        if (!lastRhythmSequence || *lastRhythmSequence != event->sequence) {
            // Remembered before the freshness and gap tests, so an event that fails either is not
            // tried again on later frames.
            lastRhythmSequence = event->sequence;
            const double age = uptime - event->captureHostTime;
            heard.freshEvent = event->captureHostTime <= 0.0 || (age >= -0.02 && age <= 0.2);
            if (heard.freshEvent && event->lowFrequencyEvidence > 0.2f && pulseAge > minimumGap)
                heard.kickStrength = std::min(std::max(event->strength, event->lowFrequencyEvidence), 1.5f);
        }
    } else if (rhythmKick > 0.3f && lastKick <= 0.3f && pulseAge > minimumGap) {
        heard.kickStrength = rhythmKick;
    }
    // Updated on event frames too, so a lane already above 0.3 when events stop is not mistaken
    // for a new crossing.
    lastKick = rhythmKick;
    return heard;
}

} // namespace velorama
