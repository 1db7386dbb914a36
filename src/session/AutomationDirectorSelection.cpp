// The director's choice of the next world, the plans of ordinary changes, the
// hold window and the observation of journey worlds.

#include "session/AutomationDirector.h"

#include "session/StableHash.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

bool tempoKnown(double bpm) { return bpm > 1.0; }  // false for NaN too

float jitter(const VisualSystemID& id, uint64_t seed)
{
    // The remainder runs from 0 to 24, so the result lies between -0.012 and +0.012. Two worlds
    // can be moved at most 0.024 apart, less than the smallest fixed bonus in the score (0.025),
    // so this settles near ties and little else.
    return static_cast<float>((stableHash(id.rawValue()) ^ seed) % 25u) / 1000.0f - 0.012f;
}

// Calm, groove and lift say too little about the moment, so they keep the slower show phase the
// director already holds. The other arcs override it for this one choice without storing anything.
ImmersiveShowPhase phaseForArc(PerformanceArcState arc, ImmersiveShowPhase current)
{
    switch (arc) {
    case PerformanceArcState::calm:
    case PerformanceArcState::groove:
    case PerformanceArcState::lift: return current;
    case PerformanceArcState::build:
    case PerformanceArcState::preDrop: return ImmersiveShowPhase::withhold;
    case PerformanceArcState::impact: return ImmersiveShowPhase::reveal;
    case PerformanceArcState::peak: return ImmersiveShowPhase::peak;
    case PerformanceArcState::release: return ImmersiveShowPhase::breathe;
    }
    return current;
}

// The emphasis from arcEmphasis widens the target for reveal and peak alone. At its lower bound of
// 0.45 a reveal aims at 0.742, at 1 it aims at 0.94.
float intensityTarget(ImmersiveShowPhase phase, float emphasis)
{
    switch (phase) {
    case ImmersiveShowPhase::establish: return 0.24f;
    case ImmersiveShowPhase::develop: return 0.48f;
    case ImmersiveShowPhase::withhold: return 0.34f;
    case ImmersiveShowPhase::reveal: return 0.58f + 0.36f * emphasis;
    case ImmersiveShowPhase::peak: return 0.70f + 0.22f * emphasis;
    case ImmersiveShowPhase::breathe: return 0.20f;
    }
    return 0.24f;
}

} // namespace

float AutomationDirector::normalizedSelectionEnergy(float energy) const
{
    const AutomationDirectorState& d = state_;
    // With fewer than 24 samples the adaptive range has barely moved from its initial values, so
    // the raw energy is used instead.
    if (d.selectionEnergySamples < 24) return clamp01(energy);
    const float width = std::max(d.selectionEnergyCeiling - d.selectionEnergyFloor, 0.18f);
    // The floor maps to 0.08 and the ceiling to 0.92, which leaves room for energies just outside
    // the range. With floor 0.12 and ceiling 0.68, an energy of 0.40 gives 0.28 / 0.56 * 0.84 +
    // 0.08 = 0.5.
    return clamp01((energy - d.selectionEnergyFloor) / width * 0.84f + 0.08f);
}

float AutomationDirector::arcEmphasis(PerformanceArcState arc, float energy) const
{
    if (arc != PerformanceArcState::impact && arc != PerformanceArcState::peak) return 1.0f;
    const float e = normalizedSelectionEnergy(energy);
    const auto& phrases = state_.narrativePhraseEnergies;
    const float loudest = phrases.empty() ? 0.0f : *std::max_element(phrases.begin(), phrases.end());
    // The energy is judged against the loudest finished phrase, but that reference is not taken
    // below 0.25; e * 4 equals e / 0.25, so both branches meet there and an empty list cannot
    // divide by zero. With a loudest phrase of 0.8, e = 0.6 gives 0.75.
    const float x = loudest <= 0.25f ? e * 4.0f : e / loudest;
    return std::clamp(x, 0.45f, 1.0f);
}

// Adds a bonus for the kind of motion, 0.55 times the mean of the impact and peak weights, and a
// quarter of the lower energy bound. An explosive world with both weights at 0.9 and a lower bound
// of 0.5 gets 0.18 + 0.495 + 0.125 = 0.80. A motion family not listed here adds nothing.
float AutomationDirector::profileIntensity(const VisualPerformanceProfile& profile)
{
    float bonus = 0.0f;
    const std::string& motion = profile.motionFamily;
    if (motion == "explosive") bonus = 0.18f;
    else if (motion == "turbulent" || motion == "fracture") bonus = 0.14f;
    else if (motion == "forward" || motion == "ascending") bonus = 0.10f;
    else if (motion == "rhythmic" || motion == "orbital") bonus = 0.06f;
    return clamp01(bonus + (profile.impact + profile.peak) * 0.5f * 0.55f + profile.energyRange.lower * 0.25f);
}

AutomationDirector::EnergyFit AutomationDirector::energyFit(const VisualPerformanceProfile::EnergyRange& range,
                                                            float e)
{
    const float lo = range.lower, hi = range.upper;
    const bool inside = lo <= e && e <= hi;
    const float d = inside ? 0.0f : std::min(std::abs(e - lo), std::abs(e - hi));
    const float halfWidth = std::max((hi - lo) * 0.5f, 0.12f);
    const float fit = inside ? std::max(1.0f - 0.22f * std::abs(e - (lo + hi) / 2.0f) / halfWidth, 0.72f)
                             : std::max(1.0f - d / 0.38f, 0.0f);
    return {fit, d < 0.18f};
}

// Rules apply in order of precedence: the performer's queued world, the fixed order, the sole
// alternative, and then the score. Every early return comes before any scoring work.
std::optional<VisualSystemID> AutomationDirector::selectNextVisual(AutoStyle style, const VisualSystemID& current,
                                                                   PerformanceArcState arc,
                                                                   const PerformanceClockSnapshot& clock,
                                                                   std::span<const VisualSystemID> rotation,
                                                                   float energy) const
{
    const AutomationDirectorState& d = state_;
    // Candidates are the rotation's worlds that the lookup knows, in order.
    // They are walked in place rather than collected, so a choice allocates
    // nothing but its answer.
    const auto known = [&](const VisualSystemID& id) { return worlds_.descriptor(id) != nullptr; };
    size_t candidateCount = 0;
    for (const auto& id : rotation)
        if (known(id)) ++candidateCount;
    if (candidateCount == 0) return std::nullopt;

    // The queued world wins over the style, but it must differ from the current one, be in the
    // rotation and be known to the lookup. Otherwise the style decides as usual and the queued
    // value stays stored, since this method is const.
    if (d.nextVisualOverrideID && *d.nextVisualOverrideID != current) {
        for (const auto& id : rotation)
            if (id == *d.nextVisualOverrideID && known(id)) return id;
    }

    // Takes the known world that follows the current one and wraps to the first. With A, B, C
    // where B is unknown, A leads to C and C leads back to A.
    if (style == AutoStyle::fixedOrder) {
        const VisualSystemID* first = nullptr;
        bool takeNext = false;
        for (const auto& id : rotation) {
            if (!known(id)) continue;
            if (!first) first = &id;
            if (takeNext) return id;
            if (id == current) {
                // The current world is the sole candidate, so there is nothing to change to.
                if (candidateCount < 2) return std::nullopt;
                takeNext = true;
            }
        }
        return *first;  // the current world is absent, or was the last candidate
    }

    const float e = normalizedSelectionEnergy(energy);
    // Without a phrase index, eight bars count as a phrase, the same fallback runUpdate uses for
    // the narrative.
    const int64_t phraseKey = clock.phraseIndex ? *clock.phraseIndex : clock.barIndex / 8;
    const ImmersiveShowPhase phase = phaseForArc(arc, d.structure.showPhase);
    const float target = intensityTarget(phase, arcEmphasis(arc, energy));

    float recentSum = 0.0f;
    int recentCount = 0;
    // Averages the intensity of the recent worlds that are still in the rotation and known; the
    // others leave the mean untouched.
    for (const auto& recentID : d.recentVisualIDs) {
        for (const auto& id : rotation) {
            if (id != recentID) continue;
            if (const VisualSystemDescriptor* entry = worlds_.descriptor(id)) {
                recentSum += profileIntensity(entry->performance);
                ++recentCount;
                break;
            }
        }
    }
    const float recentMean = recentCount > 0 ? recentSum / static_cast<float>(recentCount) : 0.0f;
    // This is negative for a mean below 0.66 and must not be applied then; the score checks the
    // mean first. A mean of 0.8 gives 0.077.
    const float recentPenalty = (recentMean - 0.66f) * 0.55f;

    // Stays null when the current world has left the rotation or is unknown; the score then skips
    // its comparisons with the current world.
    const VisualSystemDescriptor* currentEntry = nullptr;
    for (const auto& id : rotation)
        if (id == current && (currentEntry = worlds_.descriptor(id))) break;

    const VisualSystemID* onlyOther = nullptr;
    size_t otherCount = 0;
    for (const auto& id : rotation)
        if (id != current && known(id) && otherCount++ == 0) onlyOther = &id;
    if (otherCount == 0) return std::nullopt;
    // A sole alternative is taken whatever its score would be, so the scoring below has at least
    // two entries to compare.
    if (otherCount == 1) return *onlyOther;

    const auto score = [&](const VisualSystemDescriptor& c) {
        const VisualPerformanceProfile& p = c.performance;
        const EnergyFit fit = energyFit(p.energyRange, e);
        const float w = p.weight(arc);
        const float intensity = profileIntensity(p);
        const float q = 1.0f - std::abs(intensity - target) / 0.72f;
        float s = fit.fit * 0.3f + w * 0.48f + 0.1f;
        // A world more than 0.72 away from the target makes q negative. It then gets no bonus, but
        // no penalty either.
        if (q >= 0.0f) s += q * 0.16f;
        // After a run of intense worlds, further intense ones lose points so the show can ease
        // off, except in reveal and peak where force is wanted. A recent mean of 0.8 and an
        // intensity of 0.8 cost 0.077 + 0.067.
        if (recentMean > 0.66f && intensity > 0.64f && phase != ImmersiveShowPhase::reveal &&
            phase != ImmersiveShowPhase::peak)
            s -= recentPenalty + (intensity - 0.64f) * 0.42f;
        // Holding back before a drop and resting after a high both work against forceful worlds,
        // resting more strictly. An intensity of 0.9 loses about 0.13 while withholding and about
        // 0.30 while breathing.
        if (phase == ImmersiveShowPhase::withhold && intensity > 0.72f) s -= (intensity - 0.72f) * 0.72f;
        if (phase == ImmersiveShowPhase::breathe && intensity > 0.56f) s -= (intensity - 0.56f) * 0.88f;
        if (currentEntry) {
            const VisualPerformanceProfile& now = currentEntry->performance;
            if (p.visualFamily != now.visualFamily) s += 0.04f;
            if (p.motionFamily != now.motionFamily) s += 0.025f;
            // Kinship with the current world earns its bonus only when the candidate also suits
            // the energy and the arc, so affinity does not pull in a world that is wrong for the
            // moment.
            if (c.continuityGroup && currentEntry->continuityGroup &&
                *c.continuityGroup == *currentEntry->continuityGroup && fit.near && w >= 0.5f)
                s += 0.09f;
            if (currentEntry->preferredSuccessors.contains(c.id) && fit.near && w >= 0.5f) s += 0.06f;
        }
        const auto& recent = d.recentVisualIDs;
        if (!recent.empty()) {
            // The newest entry, last in the list, takes the heaviest penalty. The loop below
            // starts one before it, so it is not charged twice for a single entry.
            if (recent.back() == c.id) s -= 0.95f;
            for (size_t i = recent.size() - 1; i-- > 0;) {
                if (recent[i] != c.id) continue;
                // With six remembered worlds the newest loses 0.95, the two before it 0.42 and the
                // three oldest 0.24.
                s -= recent.size() - i <= 3 ? 0.42f : 0.24f;
                break;
            }
        }
        return s;
    };

    // The seed depends on the phrase alone, so repeated calls within a phrase agree while the next
    // phrase may order near ties differently. The product is unsigned and wraps around by
    // definition.
    const uint64_t seed = static_cast<uint64_t>(phraseKey) * 6364136223846793005ull;
    const VisualSystemID* best = nullptr;
    float bestTotal = 0.0f;
    for (const auto& id : rotation) {
        if (id == current) continue;
        const VisualSystemDescriptor* entry = worlds_.descriptor(id);
        if (!entry) continue;
        const float total = score(*entry) + jitter(id, seed);
        // The strict comparison keeps the world that stands earlier in the rotation when two
        // totals are equal.
        if (!best || bestTotal < total) {
            best = &id;
            bestTotal = total;
        }
    }
    return *best;
}

VisualTransitionPlan AutomationDirector::transitionPlan(const VisualSystemDescriptor* from,
                                                        const VisualSystemDescriptor* to, double bpm)
{
    const bool known = tempoKnown(bpm);
    // An unknown tempo takes the longest duration. At 120 bpm the base is 54 / 120 = 0.45 s.
    const double base = known ? std::clamp(54.0 / bpm, 0.42, 0.68) : 0.68;
    if (!from || !to) return {VisualTransitionKind::crossfade, base, 0.52f};
    const bool sameGroup = from->continuityGroup && to->continuityGroup && *from->continuityGroup == *to->continuityGroup;
    // Related worlds blend with a plain crossfade, a little longer than the base: 0.504 s at 120
    // bpm. Unrelated ones get the longer blur dissolve, about 0.767 s at that tempo.
    if (sameGroup || from->performance.motionFamily == to->performance.motionFamily)
        return {VisualTransitionKind::crossfade, std::min(base * 1.12, 0.82), 0.54f};
    return {VisualTransitionKind::blurDissolve, known ? std::clamp(92.0 / bpm, 0.72, 1.02) : 1.02, 0.58f};
}

AutomationDirector::HoldWindow AutomationDirector::holdWindow(const VisualSystemID& active, int64_t minimumHoldBars,
                                                              int64_t maximumHoldBars,
                                                              ListeningMode listeningMode) const
{
    const VisualPerformanceProfile* found = worlds_.performanceProfile(active);
    const VisualPerformanceProfile& profile = found ? *found : worlds_.fallbackProfile();
    const int64_t a = std::max<int64_t>(minimumHoldBars, profile.preferredMinimumBars);
    // The maximum is raised to at least the minimum, even when the world's profile prefers a
    // shorter stay than the session asks for.
    const int64_t b = std::max<int64_t>(a, std::min<int64_t>(maximumHoldBars, profile.preferredMaximumBars));

    HoldWindow hold;
    hold.finale = worlds_.finaleBarRange(active);
    if (listeningMode == ListeningMode::dj) {
        // In DJ mode a finale can only lengthen the hold; the session's and profile's bars stay in
        // force when they are longer.
        hold.minimum = std::max<int64_t>(a, hold.finale ? hold.finale->lower : 0);
        hold.maximum = std::max<int64_t>(b, hold.finale ? hold.finale->upper : 0);
    } else if (!hold.finale) {
        // Outside DJ mode the hold is kept short: 16 to 32 bars become 8 to 24, and 2 to 3 bars
        // become 4 to 8, so at least four bars remain between minimum and maximum.
        hold.minimum = std::clamp<int64_t>(a, 4, 8);
        hold.maximum = std::max<int64_t>(hold.minimum + 4, std::min<int64_t>(24, b));
    } else {
        // The finale range replaces the requested bars entirely, so that the world can play up to
        // its ending.
        hold.minimum = hold.finale->lower;
        hold.maximum = hold.finale->upper;
    }
    return hold;
}

// Wraps followJourney for callers outside an update. runUpdate calls followJourney directly,
// because update already publishes and a nested call would notify observers before the update has
// finished.
AutomationDirector::JourneyObservation
AutomationDirector::observeJourney(const VisualSystemID& current, const std::optional<HighFidelityJourneyState>& journey,
                                   std::optional<VisualSystemCatalog::BarRange> finale)
{
    JourneyObservation result;
    publishing([&] { result = followJourney(current, journey, finale); });
    return result;
}

AutomationDirector::JourneyObservation
AutomationDirector::followJourney(const VisualSystemID& current, const std::optional<HighFidelityJourneyState>& journey,
                                  std::optional<VisualSystemCatalog::BarRange> finale)
{
    AutomationDirectorState& d = state_;
    JourneyObservation result;
    if (!d.observedJourneyID || *d.observedJourneyID != current) {
        if (d.observedJourneyID) {
            *d.observedJourneyID = current;
        } else {
            journeyIDStorage_ = current;
            d.observedJourneyID = std::move(journeyIDStorage_);
        }
        // Taking over the epoch found at first sight keeps that first look from being read as a
        // new run. A world first seen at epoch 5 reaches its exit by this rule when epoch 6
        // appears.
        d.observedJourneyEpoch = journey ? std::optional<uint32_t>(journey->epoch) : std::nullopt;
        d.journeyExitReached = false;
    }
    if (!journey) return result;
    result.hasJourney = true;
    result.allowsAutomaticExit = journey->allowsAutomaticExit;
    // The outer test asks whether the flag is reported, the dereference what it says. Once true,
    // the exit stays reached until another world is observed, even if the flag returns to false.
    if (journey->allowsAutomaticExit) d.journeyExitReached = d.journeyExitReached || *journey->allowsAutomaticExit;
    if (!finale) {
        // Without a finale the journey governs the hold only if it reports an exit flag of its
        // own; otherwise the ordinary hold window applies.
        result.managed = journey->allowsAutomaticExit.has_value();
        return result;
    }
    result.finale = finale;
    // A new run of the journey means the previous one was played to its end.
    if (d.observedJourneyEpoch && *d.observedJourneyEpoch != journey->epoch) d.journeyExitReached = true;
    d.observedJourneyEpoch = journey->epoch;
    // The progress is converted to bars to compare it with the finale. With 64 bars in total, a
    // progress of 0.75 is bar 48 and reaches the exit of a finale that starts at 48.
    const double position = worlds_.journeyTotalBars(current) * static_cast<double>(journey->progress);
    result.barPosition = position;
    d.journeyExitReached = d.journeyExitReached || position >= static_cast<double>(finale->lower);
    result.managed = true;
    return result;
}

bool AutomationDirector::changeAllowed(bool changeDue, int64_t barsHeld, const HoldWindow& hold, bool journeyManaged,
                                       bool exitReached)
{
    if (!changeDue) return false;
    // The maximum hold overrides a journey that has not reached its exit, but a change must still
    // be due. With a hold of 8 to 24 bars, a journey past its exit may leave after 4 bars and an
    // ordinary world after 8.
    if (barsHeld >= hold.maximum) return true;
    if (journeyManaged) return exitReached && barsHeld >= std::min<int64_t>(4, hold.minimum);
    return barsHeld >= hold.minimum;
}

bool AutomationDirector::preparationLocked(const JourneyObservation& journey, bool exitReached, int64_t barsHeld,
                                           const HoldWindow& hold)
{
    // Preparation opens one bar before the maximum so that the next world can be ready when the
    // change is forced: with a maximum of 24, from 23 bars on.
    const bool beforeMaximum = barsHeld < std::max<int64_t>(0, hold.maximum - 1);
    // This tests whether an exit flag is reported, not whether it is true; the latched exitReached
    // carries the answer.
    if (journey.hasJourney && journey.allowsAutomaticExit) return exitReached ? false : beforeMaximum;
    if (journey.hasJourney && journey.finale) {
        // One bar of lead before the finale gives time to prepare, like the one bar before the
        // minimum hold below.
        const bool nearFinale =
            journey.barPosition && *journey.barPosition >= static_cast<double>(journey.finale->lower) - 1.0;
        return exitReached || nearFinale ? false : beforeMaximum;
    }
    if (barsHeld >= std::max<int64_t>(0, hold.minimum - 1)) return false;
    return beforeMaximum;
}

} // namespace velorama
