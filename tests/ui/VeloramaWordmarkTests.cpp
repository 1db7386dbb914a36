/*
 * Tests the logo with the animated mark drawn over it, from plain formulas up to pixels. The first
 * tests check width, strength, phase, style and spring as functions of their inputs. The fixture
 * then draws frames under a hand-driven clock, so the redraw count, the displayed strength and the
 * picture can be compared at exact times. The last test runs the mark with unusable shaders and
 * watches the log and the window.
 */
#include "ImGuiTestWindow.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/ResourceLocator.h"
#include "support/TempDir.h"
#include "ui/CriticalSpring.h"
#include "ui/ReferenceDateClock.h"
#include "ui/DirectTheme.h"
#include "ui/VeloramaLogo.h"
#include "ui/VeloramaWordmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>

namespace velorama::ui {
namespace {

TEST(VeloramaWordmark, WidthFollowsTheLogoProportionsCappedOnWholePixels)
{
    struct Row {
        float height, maximumWidth, scale, width;
    };
    // The logo is 89 by 15, so a height of 30 gives 30 * 89 / 15 = 178, capped at the maximum
    // width. The result is then rounded to whole device pixels: 177.6 at scale 1.5 is 266.4
    // pixels, which becomes 266 and so 177.333 points. Rounding can exceed the cap slightly, as
    // 177.8 becomes 178. A scale below 1 counts as 1, since at 0.5 the width 177.3 would otherwise
    // become 178.
    for (const Row& row : {Row{30, 400, 1, 178}, Row{30, 120, 1, 120}, Row{30, 177.8f, 2, 178},
                           Row{30, 177.8f, 1, 178}, Row{30, 177.3f, 0.5f, 177}, Row{30, 177.3f, 1, 177},
                           Row{15, 1000, 3, 89}, Row{30, 177.6f, 1.5f, 177.333333f}})
        EXPECT_NEAR(wordmarkWidth(row.height, row.maximumWidth, row.scale), row.width, 1e-4)
            << row.height << " " << row.maximumWidth << " " << row.scale;
}

TEST(VeloramaWordmark, StrengthFollowsTheMusic)
{
    struct Row {
        float level;
        AudioActivityState activity;
        double strength;
    };
    // The level is clamped to 0..1 and a NaN counts as 0. Active music runs from 0.58 to 1 along a
    // curve with exponent 0.72, quiet music reaches from 0.22 to 0.45, and silence gives 0 at any
    // level.
    for (const Row& row : {Row{1.5f, AudioActivityState::active, 1.0}, Row{-0.2f, AudioActivityState::active, 0.58},
                           Row{0.5f, AudioActivityState::active, std::pow(0.5, 0.72) * 0.42 + 0.58},
                           Row{1.0f, AudioActivityState::quiet, 0.45}, Row{0.0f, AudioActivityState::quiet, 0.22},
                           Row{1.0f, AudioActivityState::silent, 0.0}, Row{NAN, AudioActivityState::active, 0.58}})
        EXPECT_NEAR(portalMarkStrength(row.level, row.activity), row.strength, 1e-6) << row.level;
    // Silent: invisible, at its smallest, with the timeline stopped.
    EXPECT_FLOAT_EQ(portalMarkScale(0.0), 0.96f);
    EXPECT_FALSE(portalMarkTimelineRuns(0.0, false));
    EXPECT_FALSE(portalMarkTimelineRuns(0.001, false));
    // The timeline needs a strength strictly above 0.001. Reduced motion stops it even at full
    // strength.
    EXPECT_TRUE(portalMarkTimelineRuns(0.0011, false));
    EXPECT_FALSE(portalMarkTimelineRuns(1.0, true));
}

TEST(LivingPortalMark, PhaseTurnsOnceEvery5Point2SecondsOrStandsStill)
{
    EXPECT_DOUBLE_EQ(portalMarkPhase(0.0, false), 0.0);
    EXPECT_NEAR(portalMarkPhase(2.6, false), 0.5, 1e-12);
    EXPECT_NEAR(portalMarkPhase(5.2 * 1000 + 1.3, false), 0.25, 1e-9);
    // Times before the reference date wrap forwards into 0..1: -1.3 s is a quarter turn back, so
    // the phase is 0.75 and not -0.25.
    EXPECT_NEAR(portalMarkPhase(-1.3, false), 0.75, 1e-12);
    // Reduced motion ignores the time and holds one fixed phase.
    EXPECT_DOUBLE_EQ(portalMarkPhase(812345.6, true), 0.12);
}

TEST(LivingPortalMark, TimelineDatesCountFromTheStartOf2001)
{
    // 978307200 is the Unix time of 1 January 2001, 00:00 UTC. The tolerance allows for std::time
    // counting whole seconds and for a second passing between the two readings.
    const double expected = double(std::time(nullptr)) - 978307200.0;
    EXPECT_NEAR(ReferenceDateClock().now(), expected, 2.0);
}

TEST(LivingPortalMark, LightAppearanceKeepsItsFainterHaloAndNormalBlending)
{
    const auto light = portalMarkStyle(true), dark = portalMarkStyle(false);
    EXPECT_LT(light.haloOpacity, dark.haloOpacity);
    EXPECT_LT(light.highlightGlowOpacity, dark.highlightGlowOpacity);
    EXPECT_FLOAT_EQ(light.haloWidth, 0.2f);
    EXPECT_FLOAT_EQ(dark.haloWidth, 0.17f);
    // Additive blending can only brighten what is behind it, so on a light background it would
    // wash out towards white.
    EXPECT_FALSE(light.additive);
    EXPECT_TRUE(dark.additive);
    EXPECT_FLOAT_EQ(light.saturation, 1.24f);
    EXPECT_FLOAT_EQ(dark.saturation, 1.0f);
    EXPECT_EQ(light.innerCount, 4);
    EXPECT_EQ(dark.innerCount, 5);
    EXPECT_FLOAT_EQ(dark.inner[0].w, 0.92f);
}

TEST(CriticalSpring, SettlesWithoutOvershootAndIndependentOfStep)
{
    CriticalSpring coarse(0.45, 1.0), fine(0.45, 1.0);
    // One step of 0.3 s must land where thirty steps of 0.01 s do, so the frame rate cannot change
    // the motion.
    coarse.advance(0.0, 0.3);
    for (int i = 0; i < 30; ++i) fine.advance(0.0, 0.01);
    EXPECT_NEAR(coarse.value(), fine.value(), 1e-9);
    double previous = 1.0;
    CriticalSpring spring(0.45, 1.0);
    for (int i = 0; i < 120; ++i) {
        const double v = spring.advance(0.0, 1.0 / 60);
        // Starting at 1 and heading for 0, the value may neither rise again nor pass below the
        // target. The 120 steps make 2 s, by which time it has to be nearly there.
        EXPECT_LE(v, previous);
        EXPECT_GE(v, 0.0);
        previous = v;
    }
    EXPECT_LT(previous, 1e-3);
}

TEST(VeloramaLogo, ArtworkFillsItsEightyNineByFifteenCanvas)
{
    const VectorPath& logo = veloramaLogo();
    // The bounds are those of the path's centre line. The stroke reaches half its width further on
    // each side, and that too must stay on the canvas.
    EXPECT_GE(logo.min.x - veloramaLogoStrokeWidth / 2, 0.0f);
    EXPECT_LE(logo.max.x + veloramaLogoStrokeWidth / 2, veloramaLogoWidth);
    EXPECT_GE(logo.min.y - veloramaLogoStrokeWidth / 2, 0.0f);
    EXPECT_LE(logo.max.y + veloramaLogoStrokeWidth / 2, veloramaLogoHeight);
    EXPECT_GT(logo.max.x - logo.min.x, 0.95f * (veloramaLogoWidth - veloramaLogoStrokeWidth));
}

// A window showing one wordmark, 60 points tall, its clock in our hands.
class WordmarkWindow : public ::testing::Test {
protected:
    testing::ImGuiTestWindow window{400, 100};
    ManualClock clock{812345678.0};
    // Built from the window's device and the clock, so it has to be declared after both: members
    // are constructed in this order and destroyed in reverse.
    VeloramaWordmark wordmark{window.device(), clock};
    // Set while a frame is drawn, so markPixels is meaningful only after at least one frame.
    ImVec2 boxAt;

    std::vector<testing::Rgba> frame(float level, AudioActivityState activity, bool reduceMotion = false)
    {
        return window.frame([&] {
            ImGui::SetCursorPos({20, 20});
            boxAt = ImGui::GetCursorScreenPos();
            // 356 is the full logo width for this height, 60 * 89 / 15, so the width cap does not
            // shrink it.
            wordmark.draw(356, 60, level, activity, reduceMotion);
        });
    }
    // Runs frames 1/60 s apart for `seconds`.
    std::vector<testing::Rgba> run(double seconds, float level, AudioActivityState activity, bool reduceMotion = false)
    {
        std::vector<testing::Rgba> last;
        for (int i = 0; i < int(std::lround(seconds * 60)); ++i) {
            // The clock moves before the frame is drawn, so the returned picture belongs to the
            // time the clock shows afterwards. Nothing else advances it.
            clock.advance(1.0 / 60);
            last = frame(level, activity, reduceMotion);
        }
        return last;
    }
    // Pixels of the mark's square.
    std::vector<testing::Rgba> markPixels(const std::vector<testing::Rgba>& pixels) const
    {
        std::vector<testing::Rgba> out;
        // The mark's centre is 51% across the box and halfway down. Taking 29 pixels each way
        // gives a 59 × 59 square that stays within the 60-point height.
        const int cx = int(boxAt.x + 0.51f * 356), cy = int(boxAt.y + 30);
        for (int y = cy - 29; y <= cy + 29; ++y)
            for (int x = cx - 29; x <= cx + 29; ++x) out.push_back(window.at(pixels, x, y));
        return out;
    }
    static bool same(const std::vector<testing::Rgba>& a, const std::vector<testing::Rgba>& b)
    {
        // With both ends given, std::equal also returns false for different lengths. Alpha is
        // ignored.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto p, auto q) {
            return p.r == q.r && p.g == q.g && p.b == q.b;
        });
    }
    // Pixels that are plainly not the logo's amber: the white-hot parts of the mark.
    static int brightWhite(const std::vector<testing::Rgba>& pixels)
    {
        int count = 0;
        for (const auto p : pixels)
            if (p.r > 220 && p.g > 200 && p.b > 170) ++count;
        return count;
    }
};

TEST_F(WordmarkWindow, SilentWordmarkShowsTheAmberLogoAndNoMark)
{
    const auto pixels = run(0.5, 0.0f, AudioActivityState::silent);
    int amber = 0, other = 0;
    for (const auto p : pixels) {
        if (p.r == 0 && p.g == 0 && p.b == 0) continue;
        // The logo's amber, blended with black at its smoothed edges, keeps the accent's hue.
        const float scale = p.r / (DirectTheme::accent.x * 255);
        if (std::abs(p.g - DirectTheme::accent.y * 255 * scale) < 4 && std::abs(p.b - DirectTheme::accent.z * 255 * scale) < 4)
            ++amber;
        else
            ++other;
    }
    EXPECT_GT(amber, 1000);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(wordmark.mark().redrawCount(), 0u);
    EXPECT_DOUBLE_EQ(wordmark.mark().displayedStrength(), 0.0);
}

TEST_F(WordmarkWindow, ActiveMarkTurnsBetweenFramesHalfASecondApart)
{
    // Three seconds let the strength settle at its target, about 0.938 for level 0.8, before the
    // picture is taken.
    const auto settled = markPixels(run(3.0, 0.8f, AudioActivityState::active));
    EXPECT_NEAR(wordmark.mark().displayedStrength(), std::pow(0.8, 0.72) * 0.42 + 0.58, 1e-3);
    EXPECT_GT(brightWhite(settled), 5);
    const auto later = markPixels(run(0.5, 0.8f, AudioActivityState::active));
    EXPECT_FALSE(same(settled, later));
    // At most 30 redraws a second: 3.5 s of 60-Hz frames.
    EXPECT_LE(wordmark.mark().redrawCount(), 3.5 * 30 + 2);
    EXPECT_GE(wordmark.mark().redrawCount(), 3.5 * 30 - 2);
}

TEST_F(WordmarkWindow, ReducedMotionMarkStandsStill)
{
    const auto settled = markPixels(run(3.0, 0.8f, AudioActivityState::active, true));
    EXPECT_GT(brightWhite(settled), 5) << "the mark is still drawn";
    const uint64_t redraws = wordmark.mark().redrawCount();
    const auto later = markPixels(run(0.5, 0.8f, AudioActivityState::active, true));
    EXPECT_TRUE(same(settled, later));
    EXPECT_EQ(wordmark.mark().redrawCount(), redraws);
    // A single picture serves the whole run, settling time included, because the phase is fixed.
    EXPECT_LE(redraws, 1u);
}

TEST_F(WordmarkWindow, GoingSilentFadesTheMarkOverSeveralFrames)
{
    run(3.0, 1.0f, AudioActivityState::active);
    const uint64_t redraws = wordmark.mark().redrawCount();
    std::vector<double> strengths;
    for (int i = 0; i < 12; ++i) {
        clock.advance(1.0 / 60);
        // The level stays at 1, so the fade comes from the activity alone, whose target strength
        // is 0 when silent.
        frame(1.0f, AudioActivityState::silent);
        strengths.push_back(wordmark.mark().displayedStrength());
    }
    EXPECT_GT(strengths[0], 0.9);
    // Index 5 is the sixth frame, 0.1 s after the music stopped.
    EXPECT_GT(strengths[5], 0.3) << "not gone at once";
    for (size_t i = 1; i < strengths.size(); ++i) EXPECT_LT(strengths[i], strengths[i - 1]);
    EXPECT_EQ(wordmark.mark().redrawCount(), redraws) << "a fading mark keeps its last picture";
    const auto gone = run(2.0, 1.0f, AudioActivityState::silent);
    EXPECT_LT(wordmark.mark().displayedStrength(), 0.001);
    EXPECT_EQ(brightWhite(markPixels(gone)), 0);
}

// The mark's shaders missing, or failing to build, leave the mark out of the
// picture with one logged line; the window draws on.
TEST(LivingPortalMarkShaders, MissingOrBrokenShadersLeaveTheMarkOut)
{
    std::vector<std::string> errors;
    setLogSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::error) errors.emplace_back(line);
    });
    testing::ImGuiTestWindow window{120, 120};
    ManualClock clock{812345678.0};
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "a fragment shader that does not compile" : "no shaders at all");
        errors.clear();
        testing::TempDir folder;
        if (broken) {
            // The vertex shader is a working copy, so the fragment shader is the only cause of the
            // failure.
            std::filesystem::copy_file(resources::shadersDirectory() / "vrama_fullscreen_vertex.vert",
                                       folder / "vrama_fullscreen_vertex.vert");
            // The temporary stream closes at the end of the statement, so the whole file is on
            // disk before the mark reads it.
            std::ofstream(folder / "vrama_portal_mark_fragment.frag") << "#version 450 core\nvoid main() { oops }\n";
        }
        LivingPortalMark mark(window.device(), clock, folder.path());
        EXPECT_FALSE(mark.isAvailable());
        EXPECT_EQ(mark.renderPass(60, 1, 0.25, false), nullptr);
        std::vector<testing::Rgba> pixels;
        // Several frames at full strength, with the clock moving each time, show that the failure
        // is logged once and not once per frame.
        for (int i = 0; i < 3; ++i) {
            clock.advance(1.0 / 30);
            pixels = window.frame([&] { mark.draw(*ImGui::GetWindowDrawList(), {60, 60}, 60, 1.0, {}); });
        }
        EXPECT_EQ(mark.redrawCount(), 0u);
        int lit = 0;
        for (const auto p : pixels) lit += (p.r | p.g | p.b) != 0;
        EXPECT_EQ(lit, 0) << "nothing of the mark is drawn";
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("portal mark"), std::string::npos) << errors[0];
    }
    // The sink refers to the local error list, so it must not stay installed once that list is
    // gone.
    setLogSink(nullptr);
}

} // namespace
} // namespace velorama::ui
