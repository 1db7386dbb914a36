/*
 * Turns a score into mono samples whose beat times are known exactly. renderScore converts each
 * note's beat to seconds through the tempo map, and renderNote mixes that note's voice into one
 * shared buffer. The finished mix is then scaled to a fixed peak and, on request, covered with
 * pink noise. One Noise generator runs through the notes and on into the pink noise, so reordering
 * notes or changing how many values a voice draws alters the later noise as well.
 */
#include "support/TrackSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama::testing {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the same noise everywhere, unlike the standard distributions.
class Noise {
public:
    // A xorshift state of zero stays zero forever, so a zero seed is swapped for a nonzero
    // constant.
    explicit Noise(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    float next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Dividing the 32-bit state by 2^31 gives 0 to 2, and subtracting 1 centres it: a state of
        // 0x80000000 becomes 0.
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t state_;
};

// Equal temperament around note 69 at 440 Hz, where 12 notes double the frequency: note 57 gives
// 220 Hz and note 81 gives 880 Hz.
double midiFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Adds one note into `out` from sample `start`.
void renderNote(const ScoreNote& note, double heldSeconds, size_t start, double sr, Noise& noise,
                std::vector<float>& out)
{
    const float v = note.velocity;
    double length = 0.0;
    switch (note.instrument) {
    case Instrument::kick: length = 0.45; break;
    case Instrument::snare: length = 0.35; break;
    case Instrument::closedHat: length = 0.09; break;
    case Instrument::openHat: length = 0.5; break;
    case Instrument::crash: length = 2.5; break;
    case Instrument::tom: length = 0.45; break;
    // Pitched voices run past the held time so that their release can fade. The bass gets 0.06 s,
    // three of its 0.02 s release constants, which leaves about 5% at the cut.
    case Instrument::bass: length = heldSeconds + 0.06; break;
    case Instrument::pad: length = heldSeconds + 0.35; break;
    case Instrument::lead: length = heldSeconds + 0.1; break;
    case Instrument::clap: length = 0.3; break;
    }
    // Cuts the note at the end of the buffer. The comparison comes first because the unsigned
    // subtraction would wrap for a note that starts beyond the end.
    const size_t count = std::min(static_cast<size_t>(length * sr), out.size() > start ? out.size() - start : 0);
    // Counted in radians by the kick, snare and tom, but in cycles from 0 to 1 by the bass and
    // lead.
    double phase = 0.0;
    // The pad's three saws start a third of a cycle apart, so they do not begin in step.
    double phases[3] = {0.0, 0.33, 0.67};
    float low = 0.0f, low2 = 0.0f, prior = 0.0f;
    const double f = midiFrequency(note.midiNote);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sr;
        float x = 0.0f;
        switch (note.instrument) {
        case Instrument::kick: {
            // The pitch falls from 158 Hz towards 48 Hz; after 25 ms it is about 88 Hz. Since it
            // changes with each sample, the phase is accumulated instead of being computed from t.
            const double freq = 48.0 + 110.0 * std::exp(-t / 0.025);
            phase += kTwoPi * freq / sr;
            x = static_cast<float>(0.95 * std::sin(phase) * std::exp(-t / 0.16)) +
                0.35f * noise.next() * static_cast<float>(std::exp(-t / 0.002));
            break;
        }
        case Instrument::snare: {
            phase += kTwoPi * 190.0 / sr;
            const float n = noise.next();
            const float high = n - prior;  // first difference: a bright noise
            prior = n;
            x = static_cast<float>(0.35 * std::sin(phase) * std::exp(-t / 0.04)) +
                0.45f * high * static_cast<float>(std::exp(-t / 0.1));
            break;
        }
        case Instrument::closedHat:
        case Instrument::openHat:
        case Instrument::crash: {
            const float n = noise.next();
            const float high = n - prior;
            prior = n;
            // Time constants in seconds. Each must stay well below the voice's length above: the
            // closed hat's 0.022 over 0.09 s fades to under 2% before it is cut.
            const double decay = note.instrument == Instrument::closedHat ? 0.022
                                 : note.instrument == Instrument::openHat ? 0.16
                                                                          : 0.9;
            const float level = note.instrument == Instrument::crash ? 0.3f : 0.2f;
            x = level * high * static_cast<float>(std::exp(-t / decay));
            break;
        }
        case Instrument::clap: {
            // Hands clapping a few milliseconds apart: bursts of mid-bright
            // noise and a short tail, no low body at all.
            const float n = noise.next();
            low += 0.6f * (n - low);           // a gentle low-pass…
            const float band = low - low2;     // …minus a lower one: a band of about 1–5 kHz
            low2 += 0.14f * (low - low2);
            // Three bursts, at 0, 10 and 20 ms, because fmod restarts the decay every 10 ms. Each
            // falls to about 2% before the next begins.
            const double burst = t < 0.03 ? std::exp(-std::fmod(t, 0.01) / 0.0025) : 0.0;
            x = static_cast<float>(1.1 * band * (burst + 0.6 * std::exp(-t / 0.07)));
            break;
        }
        case Instrument::tom: {
            const double freq = f * (1.0 + 0.4 * std::exp(-t / 0.04));
            phase += kTwoPi * freq / sr;
            x = static_cast<float>(0.7 * std::sin(phase) * std::exp(-t / 0.15)) +
                0.15f * noise.next() * static_cast<float>(std::exp(-t / 0.004));
            break;
        }
        case Instrument::bass: {
            // A low-passed saw with a soft attack: a plucked electric bass.
            phase += f / sr;
            // One subtraction is enough as long as the note's frequency is below the sample rate.
            if (phase >= 1.0) phase -= 1.0;
            const float saw = static_cast<float>(2.0 * phase - 1.0);
            // Two one-pole low-passes in a row. The factor applies per sample, so the cutoff moves
            // with the sample rate.
            low += 0.08f * (saw - low);
            low2 += 0.08f * (low - low2);
            const double attack = std::min(t / 0.012, 1.0);
            const double body = 0.65 + 0.35 * std::exp(-t / 0.12);
            // The release starts from 1 at the end of the held time, so the level does not jump
            // there.
            const double release = t > heldSeconds ? std::exp(-(t - heldSeconds) / 0.02) : 1.0;
            x = static_cast<float>(1.4 * low2 * attack * body * release);
            break;
        }
        case Instrument::pad: {
            // Three detuned saws, slow attack, low-passed: a sustained chord tone.
            const double detune[3] = {0.997, 1.0, 1.004};
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                phases[k] += f * detune[k] / sr;
                if (phases[k] >= 1.0) phases[k] -= 1.0;
                sum += static_cast<float>(2.0 * phases[k] - 1.0);
            }
            low += 0.12f * (sum / 3.0f - low);
            const double attack = std::min(t / 0.18, 1.0);
            const double release = t > heldSeconds ? std::exp(-(t - heldSeconds) / 0.1) : 1.0;
            x = static_cast<float>(0.22 * low * attack * release);
            break;
        }
        case Instrument::lead: {
            const double vibrato = 1.0 + 0.004 * std::sin(kTwoPi * 5.0 * t);
            phase += f * vibrato / sr;
            if (phase >= 1.0) phase -= 1.0;
            // A triangle from the phase: 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
            const double tri = 1.0 - 4.0 * std::abs(phase - 0.5);
            const double attack = std::min(t / 0.02, 1.0);
            const double release = t > heldSeconds ? std::exp(-(t - heldSeconds) / 0.04) : 1.0;
            x = static_cast<float>(0.22 * tri * attack * release);
            break;
        }
        }
        // Adds instead of assigning, so overlapping notes mix.
        out[start + i] += v * x;
    }
}

} // namespace

// Sums the time spent in each tempo segment before the beat. With a lead-in of 0.25 s, 120 bpm
// from beat 0 and 60 bpm from beat 4, beat 6 falls at 0.25 + 4 × 0.5 + 2 × 1 = 4.25 s. The early
// exit relies on the segments being sorted.
double Score::secondsAt(double beat) const
{
    double seconds = leadInSeconds;
    for (size_t i = 0; i < tempo.size(); ++i) {
        const double from = tempo[i].fromBeat;
        // The last segment has no end of its own, so it reaches as far as the requested beat.
        const double to = i + 1 < tempo.size() ? tempo[i + 1].fromBeat : beat;
        if (beat <= from) break;
        seconds += (std::min(beat, to) - from) * 60.0 / tempo[i].bpm;
    }
    return seconds;
}

std::vector<double> Score::beatTimes() const
{
    std::vector<double> times;
    // Both ends count: a length of 4.5 beats gives beats 0 to 4, five times.
    for (int b = 0; b <= static_cast<int>(std::floor(lengthBeats)); ++b) times.push_back(secondsAt(b));
    return times;
}

RenderedTrack renderScore(const Score& score, uint32_t seed, double sampleRate, std::optional<double> pinkNoiseSNRDecibels)
{
    RenderedTrack track;
    track.sampleRate = sampleRate;
    track.beatTimes = score.beatTimes();
    track.finalBPM = score.finalBPM();
    // One extra second leaves room for tails; longer ones are cut by renderNote.
    const double end = score.secondsAt(score.lengthBeats) + 1.0;
    track.samples.assign(static_cast<size_t>(end * sampleRate), 0.0f);

    Noise noise(seed);
    for (const ScoreNote& note : score.notes) {
        const double onBeat = score.secondsAt(note.beat);
        // Taken as a difference of two mapped times, so a note held across a tempo change gets its
        // true length. The timing offset moves only the start, not this length.
        const double held = score.secondsAt(note.beat + note.lengthBeats) - onBeat;
        // An early offset can reach before the audio begins; a negative time must not get into the
        // conversion to size_t.
        const double start = std::max(onBeat + note.offsetSeconds, 0.0);
        renderNote(note, held, static_cast<size_t>(std::llround(start * sampleRate)), sampleRate, noise,
                   track.samples);
    }

    float peak = 0.0f;
    for (float x : track.samples) peak = std::max(peak, std::abs(x));
    // A silent track has no peak to divide by and stays silent.
    if (peak > 0.0f)
        for (float& x : track.samples) x *= 0.7f / peak;

    if (pinkNoiseSNRDecibels) {
        // Pink noise from white noise through a sum of one-pole filters.
        std::vector<float> pink(track.samples.size());
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        double noisePower = 0.0, signalPower = 0.0;
        for (size_t i = 0; i < pink.size(); ++i) {
            const double w = noise.next();
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            pink[i] = static_cast<float>(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
            // Updated after the sum, so each output sample uses the white value from the step
            // before.
            b6 = w * 0.115926;
            noisePower += static_cast<double>(pink[i]) * pink[i];
            signalPower += static_cast<double>(track.samples[i]) * track.samples[i];
        }
        // Brings the noise power to the signal power divided by 10^(dB/10): at 20 dB the noise has
        // a hundredth of the power, a tenth of the amplitude. A silent score gives a scale of 0,
        // so no noise is added.
        const double scale =
            std::sqrt(signalPower / std::max(noisePower, 1e-12) / std::pow(10.0, *pinkNoiseSNRDecibels / 10.0));
        float newPeak = 0.0f;
        for (size_t i = 0; i < pink.size(); ++i) {
            track.samples[i] += static_cast<float>(scale * pink[i]);
            newPeak = std::max(newPeak, std::abs(track.samples[i]));
        }
        // Signal and noise are scaled down together, which avoids clipping and keeps their ratio.
        if (newPeak > 0.95f)
            for (float& x : track.samples) x *= 0.95f / newPeak;
    }
    return track;
}

} // namespace velorama::testing
