/*
 * Checks the rules that single worlds add to the shared motion controller, such as time limits
 * between effects, thresholds, clamped parameters and travel speeds. The first test is a table of
 * named cases; each builds its own clock and controllers, feeds them a fixed input step by step
 * and compares what the controller reports with numbers worked out beforehand. Several cases also
 * check that the value reported is the one written to the output lanes. The second test pins down
 * which worlds count as journey worlds.
 */
#include "MotionScript.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualMotionFunctions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velorama;
using velorama::testing::lanes;
using velorama::testing::rhythmEvent;

namespace {

// Durations below are counted in these steps: 60 make a second, so a limit of 24 s is 1440 steps.
constexpr float step60 = 1.0f / 60.0f;

TEST(VisualMotionWorldRules, EachRuleInItsWorld)
{
    using Case = std::pair<const char*, std::function<void()>>;
    // The names show up in the failure trace, so they state the rule and its numbers.
    const Case cases[] = {
        {"geometry steps its topology on the cue grid, also through steps of no time", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             input.audio.rhythmEvent = rhythmEvent(1, AudioRhythmEventKind::onset, 0.8f, 0.0);
             motion.update(input, lanes(0.0f), step60);
             std::vector<float> targets{motion.topologyTarget()};
             for (int i = 0; i < 5; ++i) {
                 // No time passes here, so the cue does not age and every call moves the target
                 // one step further.
                 motion.update(input, lanes(0.0f), 0.0f);
                 targets.push_back(motion.topologyTarget());
             }
             // The seed's target 0.8016 has k = 4, so the grid is entered at 0.28.
             const std::vector<float> grid{0.28f, 0.68f, 0.08f, 0.48f, 0.88f, 0.28f};
             for (size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(targets[i], grid[i], 1e-6f) << i;
             motion.update(input, lanes(0.0f), step60);   // the cue ages: no more steps
             EXPECT_NEAR(motion.topologyTarget(), 0.28f, 1e-6f);
         }},
        {"a prism at most once per 24 s, lasting 6.2 s", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::particleWeatherGod(), clock);
             VisualFrameInput input;
             input.musicalDynamics.arcDrive = {0.0f, 0.0f, 0.0f, 0.6f};
             std::vector<int> starts;
             // A negative age means that no prism is running, so starting from -1 lets a prism in
             // the very first step count as a start.
             float previous = -1.0f;
             float longest = 0.0f;
             for (int i = 0; i < 60 * 400; ++i) {
                 const auto out = motion.update(input, lanes(1.0f, {0.5f, 0.5f, 0.5f, 1.0f}), step60);
                 const float age = motion.weatherPrismAge();
                 EXPECT_EQ(out.dynamics.w, age);
                 // A start is an age of exactly 0 right after a negative one.
                 if (age == 0.0f && previous < 0.0f) starts.push_back(i);
                 longest = std::max(longest, age);
                 previous = age;
             }
             // With fewer than two starts the loop below would compare nothing and pass without
             // having tested the gap.
             ASSERT_GE(starts.size(), 2u);
             for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 24 * 60);
             // The age moves in whole steps, so the largest one seen may fall short of 6.2 s by
             // part of a step; two steps are allowed.
             EXPECT_GT(longest, 6.2f - 2 * step60);
             EXPECT_LE(longest, 6.2f);
         }},
        {"fronts at most every 2.65 s for 2.45 s, never from onsets", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::particleWeatherGod(), clock);
             VisualFrameInput input;
             std::vector<int> starts;
             float longest = 0.0f;
             float previous = -1.0f;
             for (int i = 0; i < 60 * 12; ++i) {
                 // The clock moves before the event is built, because the event's time is given
                 // relative to now.
                 clock.advance(1.0 / 60.0);
                 input.audio.rhythmEvent.reset();
                 // Each event number is new, so a refused impact is refused for coming too soon
                 // and not for being a repeat.
                 if (i % 30 == 0)   // an impact every half second, an onset in between
                     input.audio.rhythmEvent = rhythmEvent(uint64_t(i + 1), AudioRhythmEventKind::lowFrequencyImpact,
                                                           0.9f, clock.now() - 0.05);
                 else if (i % 30 == 15)
                     input.audio.rhythmEvent =
                         rhythmEvent(uint64_t(i + 1), AudioRhythmEventKind::onset, 1.0f, clock.now());
                 const auto out = motion.update(input, lanes(0.5f), step60);
                 EXPECT_EQ(out.dynamics.z, motion.weatherFrontAge());
                 const float age = motion.weatherFrontAge();
                 if (age == 0.0f && previous != 0.0f) starts.push_back(i);
                 longest = std::max(longest, age);
                 previous = age;
             }
             // Impacts come every 30 steps, and 2.65 s is 159 steps. After the front at 0, the
             // impact at step 150 is too early and the one at 180 is the first that may start
             // another, which sets the spacing of 180 steps.
             EXPECT_EQ(starts, (std::vector<int>{0, 180, 360, 540}));   // every third impact
             EXPECT_LE(longest, 2.45f);
             EXPECT_GT(longest, 2.45f - 2 * step60);

             // Uses a new controller, so that no front from the impacts above is still running;
             // the age must stay negative throughout.
             VisualMotionController onsets(VisualSystemID::particleWeatherGod(), clock);
             for (int i = 0; i < 60; ++i) {
                 input.audio.rhythmEvent = rhythmEvent(uint64_t(i + 1), AudioRhythmEventKind::onset, 1.0f, 0.0);
                 onsets.update(input, lanes(0.5f), step60);
                 EXPECT_LT(onsets.weatherFrontAge(), 0.0f);
             }
         }},
        {"the garden is nourished only above activity 0.035", [] {
             ManualClock clock;
             VisualMotionController quiet(VisualSystemID::ridovevGarden(), clock);
             VisualMotionController lively(VisualSystemID::ridovevGarden(), clock);
             VisualFrameInput input;
             input.musicalDynamics.arcDrive = {0.0f, 0.0f, 0.5f, 0.0f};
             float previous = 0.0f;
             for (int i = 0; i < 3600; ++i) {
                 // An activity of exactly 0.035 sits on the threshold and must still give nothing,
                 // so the comparison behind it is strict. The rest of the input is the same for
                 // both gardens.
                 EXPECT_EQ(quiet.update(input, lanes(0.035f, Float4(1.0f)), step60).dynamics.w, 0.0f);
                 const float n = lively.update(input, lanes(0.6f, Float4(1.0f)), step60).dynamics.w;
                 // Nourishment may stand still but must not fall while the music goes on.
                 EXPECT_GE(n, previous);
                 previous = n;
             }
             EXPECT_EQ(quiet.gardenNourishment(), 0.0f);
             EXPECT_GT(lively.gardenNourishment(), 0.1f);
             EXPECT_LE(lively.gardenNourishment(), 1.0f);
         }},
        {"winter: moonlight 0 never melts; snowfall above 1 counts as 1", [] {
             ManualClock clock;
             VisualMotionController dark(VisualSystemID::winterWonderland(), clock);
             VisualMotionController heavy(VisualSystemID::winterWonderland(), clock);
             VisualMotionController full(VisualSystemID::winterWonderland(), clock);
             VisualFrameInput darkInput, heavyInput, fullInput;
             // Only one parameter is set in each input, so the others keep their defaults and
             // cannot explain a difference.
             darkInput.parameters = {{"moonlight", 0.0}};
             heavyInput.parameters = {{"snowfall", 7.0}};
             fullInput.parameters = {{"snowfall", 1.0}};
             float previous = 0.0f;
             for (int i = 0; i < 1800; ++i) {
                 const auto out = dark.update(darkInput, lanes(1.0f, Float4(1.5f)), step60);
                 // Activity and bands are as loud as they get in this case, yet without moonlight
                 // no heat builds up. The snowpack in w can therefore only stay or grow.
                 EXPECT_EQ(out.dynamics.z, 0.0f);
                 EXPECT_GE(out.dynamics.w, previous);
                 previous = out.dynamics.w;
                 // Compared exactly: if 7 is clamped to 1 before it is used, both controllers do
                 // the same arithmetic in every step.
                 EXPECT_EQ(heavy.update(heavyInput, lanes(1.0f), step60).dynamics.w,
                           full.update(fullInput, lanes(1.0f), step60).dynamics.w);
             }
             EXPECT_GT(dark.winterSnowpack(), 0.0f);
             // A bright moon over loud music melts what fell.
             const WinterSnow melted = advanceWinterSnow({0.5f, 0.9f}, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
             EXPECT_LT(melted.snowpack, 0.5f);
         }},
        {"the photonic pulse falls from 0.32 to 0 in 33 steps; one event raises it once", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::photonMurmuration(), clock);
             VisualFrameInput input;
             motion.trigger(PerformanceArcState::impact);
             EXPECT_EQ(motion.photonicDepthPulse(), 0.32f);
             // Stops one step short, so the two checks below pin the end between step 32, still
             // above 0, and step 33, exactly 0.
             for (int i = 0; i < 32; ++i) motion.update(input, lanes(0.0f), step60);
             EXPECT_GT(motion.photonicDepthPulse(), 0.0f);
             EXPECT_EQ(motion.update(input, lanes(0.0f), step60).dynamics.w, 0.0f);

             input.audio.rhythmEvent = rhythmEvent(5, AudioRhythmEventKind::lowFrequencyImpact, 1.1f, 0.0);
             motion.update(input, lanes(0.0f), step60);
             EXPECT_NEAR(motion.photonicDepthPulse(), photonicDepthKick(1.1f, 0.5f), 1e-6f);
             const float after = motion.photonicDepthPulse();
             // The input still carries event 5. If it were taken again, the pulse would go back up
             // instead of falling.
             motion.update(input, lanes(0.0f), step60);
             EXPECT_LT(motion.photonicDepthPulse(), after);
             // The limits of the kick: below 0.3 there is none, at 0.3 it sets in at 0.05, and
             // however strong the second argument is, it stops at 0.32.
             EXPECT_EQ(photonicDepthKick(0.29f, 0.0f), 0.0f);
             EXPECT_NEAR(photonicDepthKick(0.3f, 0.0f), 0.05f, 1e-6f);
             EXPECT_NEAR(photonicDepthKick(0.0f, 9.0f), 0.32f, 1e-6f);
         }},
        {"the tidal day: 153 s by default, 240 s at drift <= 0, a 12 s time-lapse at the top, an epoch per wrap", [] {
             // Drifts below 0 act like 0 and drifts above 1 like 1, while NaN gives the default
             // day of 153 s.
             for (auto [drift, period] : {std::pair<double, float>{-1.0, 240.0f}, {0.0, 240.0f}, {-2.0, 240.0f},
                                          {0.3, 195.0f}, {0.79, 42.85f}, {1.0, 12.0f}, {3.0, 12.0f},
                                          {std::nan(""), 153.0f}}) {
                 SCOPED_TRACE(drift);
                 ManualClock clock;
                 VisualMotionController motion(VisualSystemID::tidalHorizon(), clock);
                 VisualFrameInput input;
                 input.parameters = {{"dayNightDrift", drift}};
                 std::vector<int> wraps;
                 // A run of 2.2 days crosses the end of the day twice for any starting phase below
                 // 0.8, so the expected number of wraps is fixed.
                 for (int i = 0; i < int(period * 60.0f * 2.2f); ++i) {
                     // Read before the update, so the step in which the epoch changes is the step
                     // of the wrap.
                     const uint32_t epoch = motion.journeyState().epoch;
                     const auto out = motion.update(input, lanes(0.0f), step60);
                     EXPECT_EQ(out.dynamics.w, motion.tidalCyclePhase());
                     EXPECT_EQ(out.journey, Float4());   // not a journey world
                     if (motion.journeyState().epoch != epoch) wraps.push_back(i);
                 }
                 ASSERT_EQ(wraps.size(), 2u);
                 // The distance from one wrap to the next is a full day wherever the phase
                 // started. The tolerance of 0.05 s is three steps.
                 EXPECT_NEAR(float(wraps[1] - wraps[0]) / 60.0f, period, 0.05f);
                 EXPECT_EQ(motion.journeyState().epoch, 2u);
             }
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::tidalHorizon(), clock);
             VisualFrameInput input;
             std::vector<std::pair<float, bool>> seen;   // (phase, exit allowed) at the first step past each mark
             const std::vector<float> marks{0.3f, 0.5f, 0.7f, 0.95f};
             // The second condition also keeps the index into the marks valid once the last one
             // has been passed.
             for (int i = 0; i < 153 * 60 && seen.size() < marks.size(); ++i) {
                 motion.update(input, lanes(0.0f), step60);
                 if (motion.tidalCyclePhase() >= marks[seen.size()]) {
                     const auto state = motion.journeyState();
                     EXPECT_EQ(state.progress, motion.tidalCyclePhase());
                     // An unset exit flag counts as not allowed.
                     seen.push_back({state.progress, state.allowsAutomaticExit.value_or(false)});
                 }
             }
             ASSERT_EQ(seen.size(), 4u);
             // Leaving is allowed around 0.5 and near the end of the day at 0.95, but not in
             // between at 0.3 and 0.7.
             EXPECT_FALSE(seen[0].second);
             EXPECT_TRUE(seen[1].second);
             EXPECT_FALSE(seen[2].second);
             EXPECT_TRUE(seen[3].second);
         }},
        {"the salute takes strong events, early ones too", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::chromaticSalute(), clock);
             VisualFrameInput input;
             input.audio.captureHostTime = clock.now();
             // Counts the pulses in use. A pulse that is still running stays in the count, so the
             // checks below look for a change and not for a new start.
             const auto kicks = [&] { return std::count_if(motion.pulses().begin(), motion.pulses().end(),
                                                           [](const auto& p) { return !p.isIdle(); }); };
             input.audio.rhythmEvent = rhythmEvent(1, AudioRhythmEventKind::onset, 0.6f, clock.now(), 0.9f, 0.9f);
             // The onset is held for 20 steps with raised lanes and must still not kick, so
             // repetition does not make up for its strength.
             for (int i = 0; i < 20; ++i) motion.update(input, lanes(0.5f, {}, {1.0f, 1.0f, 0, 0}), step60);
             EXPECT_EQ(kicks(), 0);
             // Stamped 0.05 s ahead of the clock: an event slightly in the future is taken at
             // once.
             input.audio.rhythmEvent =
                 rhythmEvent(2, AudioRhythmEventKind::lowFrequencyImpact, 0.5f, clock.now() + 0.05, 0.4f, 0.3f);
             motion.update(input, lanes(0.5f), step60);
             EXPECT_EQ(kicks(), 1);
             EXPECT_EQ(motion.impulses().w, 1.0f);
             // Late by more than 0.2 s: not taken.
             for (int i = 0; i < 20; ++i) motion.update(VisualFrameInput{}, lanes(0.0f), step60);
             input.audio.rhythmEvent =
                 rhythmEvent(3, AudioRhythmEventKind::lowFrequencyImpact, 0.9f, clock.now() - 0.25, 0.9f, 0.9f);
             motion.update(input, lanes(0.5f), step60);
             // Still the one pulse from event 2. An event 0.25 s old is past the limit and adds
             // none.
             EXPECT_EQ(kicks(), 1);
             // The accent decays at 1.15 per second here, not 4.4.
             EXPECT_NEAR(motion.impulses().w, 1.0f - 21.0f * step60 * 1.15f, 1e-4f);
         }},
        {"electric veins travel fastest in chapter 4", [] {
             ManualClock clock;
             const auto settle = [&](int chapterBeats) {
                 VisualMotionController motion(VisualSystemID::electricVeins(), clock);
                 VisualFrameInput input;
                 input.clock.beatConfidence = 0.9f;
                 // Walks up in steps of two bars instead of jumping, so the controller passes
                 // through the chapters in between. The last value is the target itself: 34 bars
                 // are 136 beats, which is 17 * 8.
                 for (int beats = 0; beats <= chapterBeats; beats += 8) {
                     input.clock.beatIndex = beats;
                     motion.update(input, lanes(0.0f), step60);
                 }
                 // The beat index now stays put, which holds the chapter while the speed has 40 s
                 // to settle at its final value.
                 for (int i = 0; i < 60 * 40; ++i) motion.update(input, lanes(0.0f), step60);
                 return std::pair{motion.journeyState().chapterIndex, motion.travelVelocity()};
             };
             // First Current is 4 bars, then 8, 10, 12: chapter 4 starts at bar 34.
             const auto fourth = settle(34 * 4);
             EXPECT_EQ(fourth.first, 4);
             EXPECT_NEAR(fourth.second, 1.48f, 1e-3f);
             const auto first = settle(0);
             EXPECT_EQ(first.first, 0);
             EXPECT_NEAR(first.second, 0.32f, 1e-3f);
         }},
        {"without motion drive only molten-overhang travels", [] {
             ManualClock clock;
             for (const VisualSystemID* id : {&VisualSystemID::vectorOdyssey(), &VisualSystemID::laserCathedral(),
                                              &VisualSystemID::electricVeins(), &VisualSystemID::eventHorizon(),
                                              &VisualSystemID::moltenOverhang()}) {
                 SCOPED_TRACE(id->rawValue());
                 VisualMotionController motion(*id, clock);
                 VisualFrameInput input;
                 // With the clock stopped and the audio activity left at its default there is no
                 // motion drive, however loud the lanes are.
                 input.clock.running = false;
                 const float start = motion.phases().x;
                 for (int i = 0; i < 120; ++i) motion.update(input, lanes(0.8f, Float4(0.7f)), step60);
                 const bool molten = *id == VisualSystemID::moltenOverhang();
                 EXPECT_EQ(motion.phases().x != start, molten);
                 // The speed builds up even where the phase stands still; the drive decides
                 // whether that speed is turned into distance.
                 EXPECT_GT(motion.travelVelocity(), 0.0f);
                 input.clock.running = true;
                 input.audio.activity = AudioActivityState::active;
                 // One step with drive is enough to move the phase in every world of the list.
                 motion.update(input, lanes(0.8f, Float4(0.7f)), step60);
                 EXPECT_GT(motion.phases().x, start);
             }
         }},
        {"travel speed follows its named parameter", [] {
             ManualClock clock;
             VisualMotionController slow(VisualSystemID::vectorOdyssey(), clock);
             VisualMotionController fast(VisualSystemID::vectorOdyssey(), clock);
             VisualFrameInput slowInput, fastInput;
             slowInput.parameters = {{"cruiseSpeed", 0.0}};
             fastInput.parameters = {{"cruiseSpeed", 3.0}};
             slowInput.clock.beatConfidence = fastInput.clock.beatConfidence = 0.9f;   // held in chapter 0
             for (int i = 0; i < 60 * 30; ++i) {
                 const auto out = slow.update(slowInput, lanes(0.0f), step60);
                 EXPECT_EQ(out.dynamics.x, slow.travelVelocity());
                 fast.update(fastInput, lanes(0.0f), step60);
             }
             // Chapter 0 bias -0.1: 0.24 is lifted to the floor 0.28; cruise 3 counts as 1.
             EXPECT_NEAR(slow.travelVelocity(), 0.28f, 1e-3f);
             EXPECT_NEAR(fast.travelVelocity(), -0.1f + 0.34f + 0.46f, 1e-3f);
         }},
        {"helios aftermath: a climax crossing, then impact edges after 12 s", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::heliosDynamo(), clock);
             const Float4 origin{1.0f, 2.0f, 3.0f, 0.0f};
             // The first value is below the mark and sets the level from which the next call has
             // to rise. A timing of -1 means that no aftermath is running.
             motion.advanceAftermath(0.6f, {}, origin, 0.1f);
             EXPECT_EQ(motion.aftermath().timing.x, -1.0f);
             motion.advanceAftermath(0.7f, {}, origin, 0.1f);
             // The aftermath starts at age 0 with strength 0.85 and keeps the origin of the call
             // that set it off.
             EXPECT_EQ(motion.aftermath().timing, Float4(0.0f, 0.85f, 0.0f, 0.0f));
             EXPECT_EQ(motion.aftermath().origin, origin);
             const auto run = [&](float seconds) {
                 // Adding 0.5 rounds to the nearest whole number of 0.1 s steps, so 5 s is 50
                 // calls. The level stays at 0.7, which is no new crossing, and the impact is
                 // zero, which makes the next one an edge.
                 for (int i = 0; i < int(seconds * 10.0f + 0.5f); ++i) motion.advanceAftermath(0.7f, {}, {}, 0.1f);
             };
             run(5.0f);
             motion.advanceAftermath(0.7f, Float4(0.9f), {}, 0.1f);
             // The impact came 5 s into the aftermath, before the 12 s were over, so the age
             // simply goes on: 51 steps of 0.1 s.
             EXPECT_NEAR(motion.aftermath().timing.x, 5.1f, 1e-3f);
             motion.advanceAftermath(0.7f, Float4(0.9f), {}, 0.0f);   // no time: nothing at all
             run(8.0f);
             // By now the age is about 13 s, and the impact rises from zero again after the run.
             // This time it restarts the aftermath, with the impact's own 0.9 as strength and the
             // new origin.
             motion.advanceAftermath(0.7f, Float4(0.9f), Float4(4.0f), 0.1f);
             EXPECT_EQ(motion.aftermath().timing, Float4(0.0f, 0.9f, 0.0f, 0.0f));
             EXPECT_EQ(motion.aftermath().origin, Float4(4.0f));
             // Other worlds cross at 0.74.
             VisualMotionController other(VisualSystemID::singularityBloom(), clock);
             other.advanceAftermath(0.6f, {}, {}, 0.1f);
             // The same rise that set off the helios world does nothing here; only the step to
             // 0.75 passes the mark.
             other.advanceAftermath(0.7f, {}, {}, 0.1f);
             EXPECT_EQ(other.aftermath().timing.x, -1.0f);
             other.advanceAftermath(0.75f, {}, {}, 0.1f);
             EXPECT_EQ(other.aftermath().timing.x, 0.0f);
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        // An assertion that fails inside a case returns from that case's function only, so the
        // remaining cases still run.
        run();
    }
}

TEST(VisualMotionWorldRules, JourneyWorldSetCoversTheCatalogues)
{
    const auto& worlds = VisualMotionController::journeyWorlds();
    // The exact total, 59, makes a world added to or dropped from the set show up here, so the sum
    // has to be changed along with it.
    EXPECT_EQ(worlds.size(), 16u + 14u + 25u + 2u + 2u);
    EXPECT_TRUE(worlds.contains(NewJourneyCatalog::amberDunes()));
    EXPECT_TRUE(worlds.contains(ProceduralWorldCatalog::fiberNebula()));
    EXPECT_TRUE(worlds.contains(ProceduralWorldCatalog::summitfall()));
    // Reporting a journey state does not make a journey world: tidal horizon has a progress and an
    // epoch, but its journey lane stays zero, as its case above checks.
    EXPECT_FALSE(worlds.contains(VisualSystemID::tidalHorizon()));
    EXPECT_FALSE(worlds.contains(VisualSystemID::moltenOverhang()));
}

} // namespace
