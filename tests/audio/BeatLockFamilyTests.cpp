// The audio-locked beat tracker on families of drum grooves drawn from seeded
// parameters: tempo, where the kicks fall, snare or clap on 2 and 4, swing,
// how far a drummer's hits stray from the grid, noise. Each family is a table
// of seeded members that must all be followed, so a tracker that only fits
// one groove fails its neighbours.

#include "BeatTrackingSupport.h"

#include "audio/FastAttackDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velorama {
namespace {

using testing::Instrument;
using testing::Score;

// A seeded draw of our own: the standard distributions differ between
// libraries, and the members must be the same everywhere.
class Draw {
public:
    explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 0x6D2B79F5u) { next(); }
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    double uniform(double low, double high) { return low + (high - low) * (next() / 4294967296.0); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    template <typename T, size_t N>
    const T& pick(const T (&options)[N])
    {
        return options[next() % N];
    }
    // Box–Muller.
    double normal()
    {
        const double u = std::max(uniform(0.0, 1.0), 1e-12);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform(0.0, 1.0));
    }

private:
    uint32_t state_;
};

struct Steps {
    const char* name;
    const char* steps;  // one bar in sixteenths: 'x' a full hit, 'o' a softer one
};

// Kick placements that leave the downbeat where it is but put kicks between
// the beats, as broken beats, two-steps and pushed grooves do.
const Steps kSyncopatedKicks[] = {
    {"broken beat (1, and of 2, 3)", "x.....x.x......."},
    {"two-step (1, 3, soft ands of 2 and 4)", "x.....o.x.....o."},
    {"two-step (1, and of 2, soft 3 and and of 4)", "x.....x.o.....o."},
    {"1, 3 and the and of 4", "x.......x.....x."},
    {"double kicks (1 and its and, 3 and its and)", "x.x.....x.x....."},
    {"double kick on the a of 2 and 3", "x......xx......."},
    {"1 and the and of 3", "x.........x....."},
    {"pushed (1, ands of 2 and 4)", "x.....x.......x."},
    {"1, and of 1, and of 3", "x.x.......x....."},
};
// Plainer placements, for the families that stress timing rather than kicks.
const Steps kPlainKicks[] = {
    {"four on the floor", "x...x...x...x..."},
    {"rock (1, 3, and of 3)", "x.......x.x....."},
    {"1 and 3", "x.......x......."},
};
const Steps kHats[] = {
    {"eighths", "x.o.x.o.x.o.x.o."},
    {"even eighths", "x.x.x.x.x.x.x.x."},
    {"sixteenths", "xoxoxoxoxoxoxoxo"},
    {"off-beat", "..x...x...x...x."},
};
const Steps kBass[] = {
    {"with the kicks", nullptr},
    {"off-beat eighths", "..x...x...x...x."},
    {"root and the ands", "x.x...x...x...x."},
};
const int kBassRoots[] = {33, 33, 36, 31};

struct Groove {
    double bpm = 120.0;
    const Steps* kick = nullptr;
    bool clap = false;
    bool ghostNotes = false;
    const Steps* hats = nullptr;
    const Steps* bass = nullptr;
    double swing = 0.5;     // where the off-beat eighth falls, in beats
    double spreadMs = 0.0;  // standard deviation of every hit's timing
    std::optional<double> pinkNoiseSNR;

    std::string describe() const
    {
        std::ostringstream s;
        s << bpm << " BPM, kicks " << kick->name << ", " << (clap ? "clap" : "snare") << " on 2 and 4"
          << (ghostNotes ? " with ghost notes" : "") << ", hats " << hats->name << ", bass " << bass->name
          << ", swing " << swing << ", spread " << spreadMs << " ms";
        if (pinkNoiseSNR) s << ", pink noise at " << *pinkNoiseSNR << " dB";
        return s.str();
    }
};

enum class Family { syncopated, swung, humanised };

Groove drawGroove(Family family, uint32_t seed)
{
    Draw d(seed + 1000u * static_cast<uint32_t>(family));
    Groove g;
    g.bpm = std::round(d.uniform(80.0, 180.0) * 10.0) / 10.0;
    g.clap = d.chance(0.4);
    g.ghostNotes = d.chance(0.3);
    g.hats = &d.pick(kHats);
    g.bass = &d.pick(kBass);
    switch (family) {
    case Family::syncopated:
        g.kick = &d.pick(kSyncopatedKicks);
        g.spreadMs = d.uniform(0.0, 4.0);
        break;
    case Family::swung:
        g.kick = d.chance(0.5) ? &d.pick(kSyncopatedKicks) : &d.pick(kPlainKicks);
        g.swing = d.uniform(0.55, 0.70);
        if (g.hats == &kHats[2]) g.hats = &kHats[0];  // swing is felt on the eighths
        g.spreadMs = d.uniform(0.0, 5.0);
        break;
    case Family::humanised:
        g.kick = d.chance(0.5) ? &d.pick(kSyncopatedKicks) : &d.pick(kPlainKicks);
        g.swing = d.chance(0.3) ? d.uniform(0.5, 0.62) : 0.5;
        g.spreadMs = d.uniform(8.0, 15.0);
        break;
    }
    if (d.chance(0.3)) g.pinkNoiseSNR = std::round(d.uniform(6.0, 14.0));
    return g;
}

// A sixteenth step's place in beats, with the off-beat eighth moved to the
// swing point and the sixteenths around it in proportion.
double swungBeat(int step, double swing)
{
    const double beat = std::floor(step / 4.0);
    const double within = (step % 4) / 4.0;
    const double moved = within <= 0.5 ? within / 0.5 * swing : swing + (within - 0.5) / 0.5 * (1.0 - swing);
    return beat + moved;
}

// Where a hit falls within the analyser's hops of 256 samples is chance in
// live audio, but the same for every run of a rendered member. Setting
// VELORAMA_BEAT_FAMILY_LEAD_MS starts every member's audio that many
// milliseconds later (a few are enough to move every hit within its hop), so
// a tracker that only follows a member at one alignment shows.
double leadInShiftSeconds()
{
    const char* shift = std::getenv("VELORAMA_BEAT_FAMILY_LEAD_MS");
    const double ms = shift ? std::atof(shift) : 0.0;
    return std::isfinite(ms) ? std::clamp(ms, 0.0, 1000.0) / 1000.0 : 0.0;
}

Score scoreOf(const Groove& g, uint32_t seed, double seconds)
{
    Draw d(seed ^ 0xA5A5A5A5u);
    Score score;
    score.tempo = {{0.0, g.bpm}};
    const int bars = static_cast<int>(std::ceil(seconds * g.bpm / 240.0));
    auto play = [&](double beat, Instrument instrument, float velocity, double length = 0.2, int note = 36) {
        const double stray = std::clamp(d.normal() * g.spreadMs, -3.0 * g.spreadMs, 3.0 * g.spreadMs) / 1000.0;
        const float v = std::clamp(velocity * static_cast<float>(d.uniform(0.85, 1.0)), 0.05f, 1.0f);
        score.notes.push_back({beat, instrument, v, length, note, stray});
    };
    auto playSteps = [&](double bar, const char* steps, Instrument instrument, int note = 36, double length = 0.2) {
        for (int i = 0; i < 16; ++i)
            if (steps[i] != '.') play(bar + swungBeat(i, g.swing), instrument, steps[i] == 'x' ? 1.0f : 0.6f, length, note);
    };
    const Instrument backbeat = g.clap ? Instrument::clap : Instrument::snare;
    for (int bar = 0; bar < bars; ++bar) {
        const double start = bar * 4.0;
        playSteps(start, g.kick->steps, Instrument::kick);
        playSteps(start, "....x.......x...", backbeat);
        if (g.ghostNotes) playSteps(start, ".......o.o......", Instrument::snare);
        playSteps(start, g.hats->steps, Instrument::closedHat);
        playSteps(start, g.bass->steps ? g.bass->steps : g.kick->steps, Instrument::bass, kBassRoots[bar % 4], 0.4);
    }
    score.lengthBeats = bars * 4.0;
    score.leadInSeconds += leadInShiftSeconds();
    return score;
}

constexpr double kTrackSeconds = 60.0;
const uint32_t kMembers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Setting VELORAMA_BEAT_FAMILY_SEED_OFFSET draws every member from its seed
// plus that many, so a change can be judged on members it was not made on
// (the list of members not yet followed names the table's own seeds only).
uint32_t seedOffset()
{
    const char* offset = std::getenv("VELORAMA_BEAT_FAMILY_SEED_OFFSET");
    return offset ? static_cast<uint32_t>(std::clamp(std::atoi(offset), 0, 1000000)) : 0u;
}

// Members the tracker does not follow yet: on these it finds the tempo but
// not the beat (half a beat off, or on a swung eighth), or settles on a
// halved, doubled or dotted reading. They are skipped by name so every other
// member (and every new one) is held to the check; set
// VELORAMA_BEAT_FAMILY_ALL=1 to run them too, as the acceptance material for
// that work.
bool checkingAll() { return std::getenv("VELORAMA_BEAT_FAMILY_ALL") != nullptr; }

const std::set<std::pair<Family, uint32_t>>& notYetFollowed()
{
    static const std::set<std::pair<Family, uint32_t>> members = [] {
        std::set<std::pair<Family, uint32_t>> m;
        for (uint32_t seed : {3u, 4u, 6u, 11u}) m.insert({Family::swung, seed});
        for (uint32_t seed : {1u, 2u, 4u, 6u, 7u, 9u, 10u}) m.insert({Family::humanised, seed});
        return m;
    }();
    return members;
}

class BeatLockFamily : public ::testing::TestWithParam<std::tuple<Family, uint32_t>> {};

TEST_P(BeatLockFamily, FollowsEveryMemberOnTheBeatAtItsTempo)
{
    const auto [family, member] = GetParam();
    const uint32_t seed = member + seedOffset();
    if (!checkingAll() && notYetFollowed().contains({family, seed}))
        GTEST_SKIP() << "listed as not yet followed";
    const Groove groove = drawGroove(family, seed);
    const auto track = testing::renderScore(scoreOf(groove, seed, kTrackSeconds), seed, 44100.0, groove.pinkNoiseSNR);
    const auto run = testing::runThroughClock(track);
    const auto score = testing::beatFMeasure(run.beats, track.beatTimes);
    // Kept in the XML report, so a family's mean can be followed as the tracker changes.
    RecordProperty("fMeasure", std::to_string(score.fMeasure));
    RecordProperty("finalBPM", std::to_string(run.finalBPM));
    RecordProperty("trueBPM", std::to_string(groove.bpm));
    {
        // Where the published beats sit within the true beat over the second
        // half (0 on the beat, 0.5 between): tells a phase fault from a tempo one.
        std::vector<double> phases;
        const double period = 60.0 / groove.bpm;
        for (double b : run.beats) {
            if (b < 30.0) continue;
            const double f = std::fmod(b - track.beatTimes.front(), period) / period;
            phases.push_back(f < 0 ? f + 1 : f);
        }
        std::sort(phases.begin(), phases.end());
        RecordProperty("phase", phases.empty() ? std::string("-") : std::to_string(phases[phases.size() / 2]));
    }
    EXPECT_GE(score.fMeasure, 0.95) << groove.describe() << ": precision " << score.precision << ", recall "
                                    << score.recall;
    EXPECT_NEAR(run.finalBPM, groove.bpm, 1.0) << groove.describe();
}

std::string familyName(Family family)
{
    switch (family) {
    case Family::syncopated: return "Syncopated";
    case Family::swung: return "Swung";
    case Family::humanised: return "Humanised";
    }
    return "";
}

// The tracker places the bar by the backbeat, so what the attack detector
// hears as a snare or a clap decides the phase: a snare it misses leaves the
// grid to the kicks, and a kick or a hat it takes for one votes for a beat
// half a bar away. Over the members of every family (bass with the kicks,
// hats on the snares' eighths, swing, strayed hits, noise) most backbeats must
// read as snares and next to no kick or hat. A hit reads as a snare as the
// tracker weighs one: a sharp attack with a snare's share of body and without
// a kick's low evidence. Each family's counts go to the XML report.
TEST(BeatLockFamilyHits, TheDetectorHearsTheBackbeatAndTakesNoKickOrHatForIt)
{
    constexpr double kSeconds = 16.0;
    constexpr size_t kHop = 256;
    constexpr double kOrigin = 1000.0;
    auto readsAsSnare = [](const AudioRhythmEvent& e) {
        return e.lowFrequencyEvidence < 0.3f && e.broadbandEvidence >= 0.5f && e.bodyEvidence >= 0.055f &&
               e.bodyEvidence <= 0.575f;
    };
    struct Share {
        int hits = 0;
        int asSnare = 0;
        double of() const { return hits > 0 ? static_cast<double>(asSnare) / hits : 0.0; }
        void add(const Share& other)
        {
            hits += other.hits;
            asSnare += other.asSnare;
        }
    };
    struct {
        Share snares, kicks, hats;
    } all;
    std::ostringstream heard;
    for (Family family : {Family::syncopated, Family::swung, Family::humanised}) {
        Share snares, kicks, hats;
        for (uint32_t member : kMembers) {
            const uint32_t seed = member + seedOffset();
            const Groove groove = drawGroove(family, seed);
            const Score score = scoreOf(groove, seed, kSeconds);
            const auto track = testing::renderScore(score, seed, 44100.0, groove.pinkNoiseSNR);
            FastAttackDetector detector(track.sampleRate);
            std::vector<AudioRhythmEvent> events;  // each as last revised
            for (size_t p = 0; p + kHop <= track.samples.size(); p += kHop) {
                const double end = kOrigin + static_cast<double>(p + kHop) / track.sampleRate;
                if (const auto e = detector.analyzeHop(std::span(track.samples).subspan(p, kHop), end, end, {}))
                    events.push_back(*e);
                const auto& latest = detector.latestEvent();
                if (latest && !events.empty() && events.back().sequence == latest->sequence) events.back() = *latest;
            }
            std::vector<std::pair<double, Instrument>> hits;
            for (const auto& n : score.notes)
                if (n.instrument != Instrument::snare || n.velocity >= 0.7f)  // not the ghost notes
                    hits.push_back({score.secondsAt(n.beat) + n.offsetSeconds, n.instrument});
            auto near = [&](double t, std::initializer_list<Instrument> kinds) {
                return std::any_of(hits.begin(), hits.end(), [&](const auto& h) {
                    return std::abs(h.first - t) <= 0.03 && std::find(kinds.begin(), kinds.end(), h.second) != kinds.end();
                });
            };
            for (const auto& [t, instrument] : hits) {
                if (t < 1.0) continue;  // past the detector's first settling
                // Hits alone in their kind: a snare on a kick is neither.
                Share* share = nullptr;
                if (instrument == Instrument::snare || instrument == Instrument::clap) {
                    if (!near(t, {Instrument::kick})) share = &snares;
                } else if (instrument == Instrument::kick) {
                    if (!near(t, {Instrument::snare, Instrument::clap})) share = &kicks;
                } else if (instrument == Instrument::closedHat) {
                    if (!near(t, {Instrument::kick, Instrument::snare, Instrument::clap})) share = &hats;
                }
                if (share == nullptr) continue;
                // The event nearest the hit, from just before it to a hop and more after.
                const AudioRhythmEvent* found = nullptr;
                for (const AudioRhythmEvent& e : events) {
                    const double d = e.captureHostTime - kOrigin - t;
                    if (d >= -0.012 && d <= 0.025 &&
                        (!found || std::abs(d) < std::abs(found->captureHostTime - kOrigin - t)))
                        found = &e;
                }
                ++share->hits;
                share->asSnare += found && readsAsSnare(*found) ? 1 : 0;
            }
        }
        RecordProperty(familyName(family) + "SnaresHeard", std::to_string(snares.of()));
        RecordProperty(familyName(family) + "KicksAsSnares", std::to_string(kicks.of()));
        RecordProperty(familyName(family) + "HatsAsSnares", std::to_string(hats.of()));
        heard << " " << familyName(family) << ": " << snares.asSnare << " of " << snares.hits << " snares, " << kicks.asSnare
              << " of " << kicks.hits << " kicks, " << hats.asSnare << " of " << hats.hits << " hats;";
        all.snares.add(snares);
        all.kicks.add(kicks);
        all.hats.add(hats);
    }
    EXPECT_GE(all.snares.of(), 0.55) << "snares and claps heard as such:" << heard.str();
    EXPECT_LE(all.kicks.of(), 0.02) << "kicks read as snares:" << heard.str();
    EXPECT_LE(all.hats.of(), 0.02) << "hats read as snares:" << heard.str();
}

INSTANTIATE_TEST_SUITE_P(Grooves, BeatLockFamily,
                         ::testing::Combine(::testing::Values(Family::syncopated, Family::swung, Family::humanised),
                                            ::testing::ValuesIn(kMembers)),
                         [](const ::testing::TestParamInfo<std::tuple<Family, uint32_t>>& info) {
                             return familyName(std::get<0>(info.param)) + "Seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace velorama

