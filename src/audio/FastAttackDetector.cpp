#include "audio/FastAttackDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {
// How much of a rise sounds like a snare or a clap: a body and a noise burst
// together. The smaller of the two, as a share of the whole rise with the
// sub band's: a kick or a bass note has a body but next to no hiss, a hat
// hiss but next to no body, so either reads low where a snare does not.
float snareShareOf(float bodyRise, float hissRise, float subRise)
{
    const float total = bodyRise + hissRise + subRise;
    return total > 1e-12f ? std::min(bodyRise, hissRise) / total : 0.0f;
}
} // namespace

void FastAttackDetector::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate > 1.0 ? sampleRate : 1.0;
}

std::optional<AudioRhythmEvent> FastAttackDetector::analyzeHop(std::span<const float> hop, double endHostTime,
                                                               double now, const AudioAnalysisControls& controls)
{
    const auto n = static_cast<int64_t>(hop.size());
    if (n == 0) return std::nullopt;

    const float rate = static_cast<float>(sampleRate_);
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float a35 = std::min(twoPi * 35.0f / rate, 1.0f);
    const float a180 = std::min(twoPi * 180.0f / rate, 1.0f);
    const float a150 = std::min(twoPi * 150.0f / rate, 1.0f);
    const float a2500 = 1.0f - std::exp(-twoPi * 2500.0f / rate);
    const float a5000 = 1.0f - std::exp(-twoPi * 5000.0f / rate);
    const float a100 = 1.0f - std::exp(-twoPi * 100.0f / rate);

    float bandSquares = 0.0f;
    float stepSquares = 0.0f;
    float bodySquares = 0.0f;
    float hissSquares = 0.0f;
    float subSquares = 0.0f;
    float largestStep = 0.0f;
    int64_t peakIndex = n - 1;
    // The band sums before the sharpest sample, and up to where an earlier
    // attack's snare window closes within this hop.
    BandPowers beforePeak;
    BandPowers windowPart;
    const int64_t windowEnd = snareWindow_.sequence != 0 ? std::min(snareWindow_.samplesLeft, n) : -1;
    for (int64_t i = 0; i < n; ++i) {
        if (i == windowEnd) windowPart = {bodySquares, hissSquares, subSquares};
        const float x = hop[static_cast<size_t>(i)];
        lowPass_ += a180 * (x - lowPass_);
        highPassBase_ += a35 * (x - highPassBase_);
        const float band = lowPass_ - highPassBase_;
        const float step = x - previousSample_;
        previousSample_ = x;
        // Two poles above the body: one alone lets a hat's hiss through.
        bodyLowPass_ += a2500 * (x - bodyLowPass_);
        bodyLowPass2_ += a2500 * (bodyLowPass_ - bodyLowPass2_);
        bodyBase_ += a150 * (x - bodyBase_);
        hissBase_ += a5000 * (x - hissBase_);
        subLowPass_ += a100 * (x - subLowPass_);
        subLowPass2_ += a100 * (subLowPass_ - subLowPass2_);
        if (std::abs(step) > largestStep) {
            largestStep = std::abs(step);
            peakIndex = i;
            beforePeak = {bodySquares, hissSquares, subSquares};
        }
        const float body = bodyLowPass2_ - bodyBase_;
        const float hiss = x - hissBase_;
        subSquares += subLowPass2_ * subLowPass2_;
        bodySquares += body * body;
        hissSquares += hiss * hiss;
        bandSquares += band * band;
        stepSquares += step * step;
    }
    const BandPowers hopSums{bodySquares, hissSquares, subSquares};
    if (windowEnd >= 0) advanceSnareWindow(windowEnd < n ? windowPart : hopSums, windowEnd);
    const float broadbandEnergy = std::sqrt(stepSquares / static_cast<float>(n));
    const float lowEnergy = std::sqrt(bandSquares / static_cast<float>(n));
    // Powers, not amplitudes: the share then sets a hat (a few percent) well
    // apart from a snare or a clap, even when a hat sounds with them.
    const float bodyEnergy = bodySquares / static_cast<float>(n);
    const float hissEnergy = hissSquares / static_cast<float>(n);
    const float bodyRise = std::max(bodyEnergy - priorBodyEnergy_, 0.0f);
    const float hissRise = std::max(hissEnergy - priorHissEnergy_, 0.0f);
    // A bass note starting under a hat also rises in the body band, through
    // its upper harmonics; its fundamental below 100 Hz, which a snare or a
    // clap barely reaches, counts against the body.
    const float subEnergy = subSquares / static_cast<float>(n);
    const float subRise = std::max(subEnergy - priorSubEnergy_, 0.0f);
    const float bodyShare = snareShareOf(bodyRise, hissRise, subRise);
    const float subBefore = priorSubEnergy_;
    const BandPowers priorPowers{priorBodyEnergy_, priorHissEnergy_, priorSubEnergy_};
    priorBodyEnergy_ = bodyEnergy;
    priorHissEnergy_ = hissEnergy;
    priorSubEnergy_ = subEnergy;
    reviseBody(subEnergy, n);

    const float broadbandNovelty =
        (std::max(broadbandEnergy - priorBroadbandEnergy_, 0.0f) - 0.35f * broadbandDeviation_) /
        std::max(1.8f * broadbandDeviation_ + 0.55f * broadbandBaseline_, 0.00035f);
    const float lowNovelty = (std::max(lowEnergy - priorLowEnergy_, 0.0f) - 0.3f * lowDeviation_) /
                             std::max(1.6f * lowDeviation_ + 0.5f * lowBaseline_, 0.0002f);

    // One sixtieth of the decibels, not one twentieth: the gain only nudges the
    // evidence, so a hot gain setting does not turn every hop into an event.
    const float decibels = std::isfinite(controls.gainDecibels) ? std::clamp(controls.gainDecibels, -12.0f, 24.0f) : 0.0f;
    const float gain = std::pow(10.0f, decibels / 60.0f);
    float broadband = broadbandNovelty > 0.0f ? std::min(broadbandNovelty * gain, 1.0f) : 0.0f;
    float low = lowNovelty > 0.0f ? std::min(lowNovelty * gain, 1.0f) : 0.0f;

    const bool microphone = profile_ == AudioInputAnalysisProfile::microphone;
    if (microphone) {
        low = std::min(std::max(0.65f * low + 0.58f * microphoneAttack_.low, low), 1.0f);
        broadband = std::min(std::max(0.7f * broadband + 0.48f * microphoneAttack_.broadband, broadband), 1.0f);
        microphoneAttack_ = {low, broadband};
    }
    latestLowEvidence_ = low;
    latestBroadbandEvidence_ = broadband;

    broadbandBaseline_ += (broadbandEnergy - broadbandBaseline_) * 0.018f;
    broadbandDeviation_ += (std::abs(broadbandEnergy - broadbandBaseline_) - broadbandDeviation_) * 0.035f;
    lowBaseline_ += (lowEnergy - lowBaseline_) * 0.018f;
    lowDeviation_ += (std::abs(lowEnergy - lowBaseline_) - lowDeviation_) * 0.035f;
    priorBroadbandEnergy_ = broadbandEnergy;
    priorLowEnergy_ = lowEnergy;

    if (suppressEventHops_ > 0) {
        --suppressEventHops_;
        return std::nullopt;
    }

    const double captureTime =
        endHostTime > 0.0 ? endHostTime - static_cast<double>(n - 1 - peakIndex) / sampleRate_ : 0.0;
    const double t = captureTime > 0.0 ? captureTime : now;
    const bool clearOfImpact = t - lastLowImpactHostTime_ >= kImpactRefractorySeconds;
    const bool clearOfOnset = t - lastOnsetHostTime_ >= kOnsetRefractorySeconds;
    if (!clearOfImpact || !clearOfOnset) return std::nullopt;

    AudioRhythmEvent event;
    if (controls.response.acceptsLowFrequencyImpact(profile_, low, broadband)) {
        const float quality = std::clamp(0.62f * low + 0.38f * broadband, 0.0f, 1.0f);
        const float k = controls.response.kickStrength;
        event.kind = AudioRhythmEventKind::lowFrequencyImpact;
        event.strength = k * quality / ((k - 1.0f) * quality + 1.0f);
        lastLowImpactHostTime_ = t;
    } else if (broadband >= (microphone ? 0.42f : 0.52f)) {
        event.kind = AudioRhythmEventKind::onset;
        event.strength = broadband;
        lastOnsetHostTime_ = t;
    } else {
        return std::nullopt;
    }
    event.sequence = nextSequence_++;
    event.captureHostTime = captureTime;
    event.lowFrequencyEvidence = low;
    event.broadbandEvidence = broadband;
    event.bodyEvidence = std::isfinite(bodyShare) ? bodyShare : 0.0f;
    lastRhythmDetectionHostTime_ = t;
    bodyRevision_ = {};
    if (event.kind == AudioRhythmEventKind::onset)
        bodyRevision_ = {event.sequence, bodyRise, hissRise, subBefore, subEnergy,
                         static_cast<int64_t>(kBodyRevisionSeconds * sampleRate_)};
    latestEvent_ = event;
    if (event.kind == AudioRhythmEventKind::onset) {
        // Before the attack: the hop before and this one up to its sharpest
        // sample; after it, the rest of this hop and the hops to come.
        const float lead = static_cast<float>(n + peakIndex);
        const float hopLength = static_cast<float>(n);
        snareWindow_ = {event.sequence,
                        {(priorPowers.body * hopLength + beforePeak.body) / lead,
                         (priorPowers.hiss * hopLength + beforePeak.hiss) / lead,
                         (priorPowers.sub * hopLength + beforePeak.sub) / lead},
                        {},
                        0,
                        std::max<int64_t>(static_cast<int64_t>(kSnareWindowSeconds * sampleRate_), 1)};
        advanceSnareWindow({hopSums.body - beforePeak.body, hopSums.hiss - beforePeak.hiss, hopSums.sub - beforePeak.sub},
                           n - peakIndex);
    }
    return event;
}

// A snare's or a clap's body and noise read over the same stretch from the
// attack on, wherever the attack falls within its hop: one hop's rise alone
// takes in as little as a sample of a hit that starts at its end, and a bass
// note's waveform swings a band's energy from hop to hop by more than a
// snare's body adds. A noise burst no louder than the running edge level (a
// groove's hats set it) is no snare's. Sets the latest event's body once the
// stretch is read.
void FastAttackDetector::advanceSnareWindow(const BandPowers& sums, int64_t samples)
{
    SnareWindow& w = snareWindow_;
    w.sums.body += sums.body;
    w.sums.hiss += sums.hiss;
    w.sums.sub += sums.sub;
    w.samples += samples;
    w.samplesLeft -= samples;
    if (w.samplesLeft > 0) return;
    const float span = static_cast<float>(std::max<int64_t>(w.samples, 1));
    const float bodyRise = std::max(w.sums.body / span - w.before.body, 0.0f);
    const float hissRise = std::max(w.sums.hiss / span - w.before.hiss, 0.0f);
    const float subRise = std::max(w.sums.sub / span - w.before.sub, 0.0f);
    const float edge = std::max(broadbandBaseline_ * broadbandBaseline_, 1e-12f);
    const float aboveEdge = std::clamp(hissRise / edge - 1.0f, 0.0f, 1.0f);
    const float share = aboveEdge * snareShareOf(bodyRise, hissRise, subRise);
    if (latestEvent_ && latestEvent_->sequence == w.sequence && std::isfinite(share))
        latestEvent_->bodyEvidence = share;
    if (bodyRevision_.sequence == w.sequence) {
        bodyRevision_.bodyRise = bodyRise;
        bodyRevision_.hissRise = hissRise;
    }
    w = {};
}

// A snare's or a clap's rise below 100 Hz is over within its first hop; a
// bass note's goes on as its fundamental builds. Only ever lowers the body.
void FastAttackDetector::reviseBody(float subEnergy, int64_t samples)
{
    BodyRevision& r = bodyRevision_;
    if (r.sequence == 0) return;
    r.subPeak = std::max(r.subPeak, subEnergy);
    r.samplesLeft -= samples;
    if (r.samplesLeft > 0) return;
    const float lateSubRise = std::max(r.subPeak - r.subBefore, 0.0f);
    const float share = snareShareOf(r.bodyRise, r.hissRise, lateSubRise);
    if (latestEvent_ && latestEvent_->sequence == r.sequence && std::isfinite(share))
        latestEvent_->bodyEvidence = std::min(latestEvent_->bodyEvidence, share);
    r = {};
}

void FastAttackDetector::resetStream()
{
    bodyRevision_ = {};
    snareWindow_ = {};
    lowPass_ = highPassBase_ = previousSample_ = 0.0f;
    bodyLowPass_ = bodyLowPass2_ = bodyBase_ = hissBase_ = 0.0f;
    subLowPass_ = subLowPass2_ = 0.0f;
    priorBodyEnergy_ = priorHissEnergy_ = priorSubEnergy_ = 0.0f;
    priorBroadbandEnergy_ = priorLowEnergy_ = 0.0f;
    latestLowEvidence_ = latestBroadbandEvidence_ = 0.0f;
    microphoneAttack_ = {};
    suppressEventHops_ = 1;
    latestEvent_.reset();
    lastLowImpactHostTime_ = lastOnsetHostTime_ = lastRhythmDetectionHostTime_ = kNoEvent;
}

void FastAttackDetector::resetLevelTracking()
{
    broadbandBaseline_ = 0.002f;
    broadbandDeviation_ = 0.002f;
    lowBaseline_ = 0.001f;
    lowDeviation_ = 0.001f;
}

} // namespace velorama
