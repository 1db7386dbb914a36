#include "audio/AudioSnapshotDelivery.h"

#include "audio/AudioRhythmEventHistory.h"

namespace velorama {

AudioSnapshotDelivery::AudioSnapshotDelivery(MainExecutor& executor, AudioAnalyzer& analyzer,
                                             LiveAudioCalibration& liveCalibration, const AnalysisTuning& tuning,
                                             ReferenceCalibrationRun& referenceCalibration)
    : executor_(executor),
      analyzer_(analyzer),
      liveCalibration_(liveCalibration),
      tuning_(tuning),
      referenceCalibration_(referenceCalibration)
{
}

AudioSnapshotDelivery::~AudioSnapshotDelivery()
{
    task_.cancel();
}

void AudioSnapshotDelivery::start(SnapshotHandler handler)
{
    handler_ = handler;
    task_.cancel();
    // The task belongs to the delivery (it is cancelled with it), so `this` is
    // valid whenever it runs. The next tick is timed from the end of this one,
    // so a slow handler stretches the period instead of queueing ticks.
    task_ = executor_.scheduleRepeating(kInterval, [this, handler = std::move(handler)] { deliver(handler); }, 0.0);
}

void AudioSnapshotDelivery::pause()
{
    task_.cancel();
}

void AudioSnapshotDelivery::resume()
{
    if (handler_) start(handler_);
}

void AudioSnapshotDelivery::end()
{
    handler_ = nullptr;
    task_.cancel();
}

void AudioSnapshotDelivery::deliver(const SnapshotHandler& handler)
{
    // The analyser publishes each snapshot with the events of its own pass (its
    // history holds exactly what a snapshot delivers), so it is handed on as it is.
    static_assert(kDeliveredRhythmEvents == AudioRhythmEventHistory::kCapacity);
    AudioFeaturesSnapshot snapshot = analyzer_.latestSnapshot();

    if (!referenceCalibration_.isRunning()) {
        const float level = snapshot.structural.isAvailable ? snapshot.structural.peak : snapshot.peak;
        liveCalibration_.ingest(level, tuning_.analysisGainDecibels(), executor_.clock().now());
    }
    referenceCalibration_.recordReading(snapshot.rms);
    if (handler) handler(snapshot);
}

} // namespace velorama
