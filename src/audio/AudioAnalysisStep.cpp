/*
 * Turns the sample window into the level and spectral fields of a snapshot by passing values
 * between spectral_ and levels_. The window's raw RMS goes to levels_, the gains that come back
 * drive the FFT stage, and RMS and gains together then update the levels. fillSnapshot reads the
 * hop's measurements and also the current state of both members, so it belongs after measure and
 * decideActivity of the same hop and before the next one. While no audio arrives,
 * decayIdleSnapshot fades an existing snapshot instead of measuring.
 */
#include "audio/AudioAnalysisStep.h"

#include "audio/AudioLevelScale.h"
#include "platform/Clock.h"

#include <algorithm>

namespace velorama {

AudioAnalysisStep::AudioAnalysisStep(const Clock& clock, double sampleRate)
    : clock_(clock), spectral_(sampleRate), levels_(spectral_.sampleRate())
{
}

void AudioAnalysisStep::setSampleRate(double sampleRate)
{
    spectral_.setSampleRate(sampleRate);
    // Reads the rate back from spectral_ instead of passing the argument on, so both members work
    // with the same corrected rate.
    levels_.setSampleRate(spectral_.sampleRate());
}

std::optional<AudioAnalysisStep::Measurements> AudioAnalysisStep::measure(const AudioAnalysisControls& controls,
                                                                          bool runFFT)
{
    Measurements m;
    m.window = spectral_.unrollWindow();
    m.gains = levels_.stageGains(m.window.rms, controls);
    if (runFFT) {
        // Leaves before updateLevels, so a hop that cannot run its FFT does not update the levels.
        if (!spectral_.hasFFT()) return std::nullopt;
        const double start = monotonicNow();
        spectral_.runFFTStage(m.gains.effective, m.gains.manual);
        m.fftSeconds = monotonicNow() - start;
        m.ranFFT = true;
    }
    m.levels = levels_.updateLevels(m.window.rms, m.gains);
    return m;
}

AudioActivityState AudioAnalysisStep::decideActivity(float energyInput, double lastRhythmDetectionHostTime)
{
    return levels_.updateActivityState(energyInput, clock_.now(), lastRhythmDetectionHostTime);
}

void AudioAnalysisStep::fillSnapshot(AudioFeaturesSnapshot& s, const Measurements& m, AudioActivityState activity,
                                     const AudioResponseSettings& response) const
{
    const float envelope = m.levels.activityEnvelope;
    const SpectralBands& bands = spectral_.presentationBands();
    const SpectralBands& structuralBands = spectral_.structuralBands();
    auto lifted = [&](float level) {
        // The clamp comes before the curve and the envelope after it, so the envelope scales the
        // lifted level linearly.
        return AudioResponseSettings::responseCurve(std::clamp(level, 0.0f, 1.0f), response.bassResponse);
    };

    const double now = clock_.now();
    s.timestamp = now;
    s.analysisHostTime = now;
    s.rms = m.levels.energyInput;
    s.peak = audioLevelScale(m.gains.effective * m.window.peak);
    s.sub = lifted(bands.sub) * envelope;
    s.bass = lifted(bands.bass) * envelope;
    s.lowMid = bands.lowMid * envelope;
    s.mid = bands.mid * envelope;
    s.highMid = bands.highMid * envelope;
    s.treble = bands.treble * envelope;
    s.spectralCentroid = spectral_.centroid();
    s.spectralFlux = spectral_.flux();
    s.energy = levels_.fastEnergy();
    s.energyTrend = m.levels.energyTrend;
    s.activity = activity;

    StructuralAudioFeaturesSnapshot& st = s.structural;
    st.isAvailable = true;
    st.rms = m.levels.structuralEnergyInput;
    st.peak = audioLevelScale(m.gains.manual * m.window.peak);
    // Neither the response curve nor the envelope is applied to this mix. Sub 0.5 and bass 0.8
    // give 0.15 + 0.56 = 0.71.
    st.bass = std::min(0.3f * structuralBands.sub + 0.7f * structuralBands.bass, 1.0f);
    st.spectralCentroid = spectral_.centroid();
    st.spectralFlux = spectral_.structuralFlux();
    st.energy = levels_.structuralFastEnergy();
    st.energyTrend = m.levels.structuralEnergyTrend;
    st.activity = activity;

    spectral_.displaySpectrum(m.gains.effective, s.spectrum);
    spectral_.displayWaveform(m.gains.effective, s.waveform);
    for (float& bar : s.spectrum) bar *= envelope;
    for (float& point : s.waveform) point *= envelope;
}

bool AudioAnalysisStep::analyze(const AudioAnalysisControls& controls, bool runFFT, AudioFeaturesSnapshot& snapshot,
                                double lastRhythmDetectionHostTime)
{
    const auto m = measure(controls, runFFT);
    if (!m) return false;
    const AudioActivityState activity = decideActivity(m->levels.energyInput, lastRhythmDetectionHostTime);
    fillSnapshot(snapshot, *m, activity, controls.response);
    return true;
}

bool AudioAnalysisStep::decayIdleSnapshot(AudioFeaturesSnapshot& s, double lastAnalyzedAudioHostTime)
{
    // Both conditions must hold: a silent snapshot whose energy is still 0.5 keeps fading, and
    // needs 101 calls at 0.94 each to fall below 0.001.
    if (s.activity == AudioActivityState::silent && s.energy <= 0.001f) return false;

    const double now = clock_.now();
    // Comes before the state is read, so the snapshot gets the activity that results from this
    // decay.
    levels_.decayIdle(now, lastAnalyzedAudioHostTime);
    const AudioActivityState activity = levels_.activityState();
    constexpr float fade = 0.94f;

    s.timestamp = now;
    s.recentRhythmEvents.clear();
    s.rms *= fade;
    s.peak *= fade;
    for (float* band : {&s.sub, &s.bass, &s.lowMid, &s.mid, &s.highMid, &s.treble}) *band *= fade;
    s.energy *= fade;
    s.onsetStrength = s.transient = s.kickLikelihood = s.spectralFlux = 0.0f;
    // A fading snapshot must not report a rising trend: 0.2 becomes 0, while -0.1 stays.
    s.energyTrend = std::min(s.energyTrend, 0.0f);
    s.activity = activity;

    StructuralAudioFeaturesSnapshot& st = s.structural;
    st.rms *= fade;
    st.peak *= fade;
    st.bass *= fade;
    st.spectralFlux = st.onsetStrength = st.transient = st.kickLikelihood = 0.0f;
    // Taken from the tracker decayed above, not scaled from the snapshot's own value as s.energy
    // is. With fast 0.2 and slow 0.3 the trend below is -0.1.
    st.energy = levels_.structuralFastEnergy();
    st.energyTrend = std::min(levels_.structuralFastEnergy() - levels_.structuralSlowEnergy(), 0.0f);
    st.activity = activity;

    for (float& bar : s.spectrum) bar *= fade;
    for (float& point : s.waveform) point *= fade;
    return true;
}

void AudioAnalysisStep::resetLevelTracking()
{
    levels_.reset();
    spectral_.resetLevelTracking();
}

} // namespace velorama
