/*
 * Checks the path from temperature files to an on-screen notice: ThermalStateReader turns zone
 * temperatures and trip points into a state, updated() turns a state and a time into a protection
 * level, and the indicator turns both into text. Times are passed in or come from a manual clock,
 * and the reader is pointed at a temporary directory laid out like sysfs, so no test waits or
 * depends on the host's own sensors.
 */
#include "rendering/ThermalProtectionIndicator.h"
#include "rendering/ThermalRenderingProtection.h"
#include "rendering/ThermalStateReader.h"

#include "platform/Clock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

// The other fields keep their defaults, so comparing a whole record with this one also checks that
// no serious spell is being timed.
ThermalRenderingProtection protection(int state, int level)
{
    ThermalRenderingProtection p;
    p.state = state;
    p.level = level;
    return p;
}

TEST(ThermalProtection, IndicatorDecisionTable)
{
    struct Row {
        int state, level;
        const char* text;   // nullptr: nothing shown
    };
    // A state of 2 or more decides the text whatever the level, as {3, 2} shows. The level matters
    // just below that, where 1 or 2 gives the milder notice.
    const Row rows[] = {
        {0, 0, nullptr},
        {1, 0, nullptr},
        {2, 0, "Thermal pressure"},
        {3, 0, "Thermal pressure"},
        {0, 1, "Thermal protection active"},
        {1, 2, "Thermal protection active"},
        {3, 2, "Thermal pressure"},
    };
    for (const Row& r : rows) {
        const auto content = ThermalProtectionIndicator::content(protection(r.state, r.level));
        if (!r.text) {
            EXPECT_FALSE(content) << "state " << r.state << " level " << r.level;
            continue;
        }
        ASSERT_TRUE(content) << "state " << r.state << " level " << r.level;
        EXPECT_EQ(content->text, r.text);
        EXPECT_EQ(content->symbolName, "thermometer.high");
        EXPECT_EQ(content->accessibilityHint, "Opens rendering thermal protection controls");
    }
}

TEST(ThermalProtection, IndicatorPressRunsTheOwnersAction)
{
    int presses = 0;
    ThermalProtectionIndicator indicator{protection(2, 1), [&] { ++presses; }};
    indicator.press();
    EXPECT_EQ(presses, 1);
    ThermalProtectionIndicator{protection(2, 1), nullptr}.press();   // no action: nothing happens
    EXPECT_EQ(openThermalRenderingSettingsNotification, "Velorama.openThermalRenderingSettings");
}

TEST(ThermalProtection, RecordsCompareOptionalStartByPresence)
{
    ThermalRenderingProtection a, b;
    // Zero is a valid start time and must not be taken for "not set".
    b.seriousSince = 0.0;
    EXPECT_NE(a, b);
}

TEST(ThermalProtection, UpdateStepsUpAndNeverDown)
{
    ThermalRenderingProtection p;
    p = p.updated(thermalFair, 100);
    EXPECT_EQ(p, protection(1, 0));

    p = p.updated(thermalSerious, 101);
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.seriousSince, 101.0);
    // The serious spell began at 101, so this is 14.9 s into it, just short of the 15 s that raise
    // the level to 2.
    p = p.updated(thermalSerious, 115.9);
    EXPECT_EQ(p.level, 1);
    p = p.updated(thermalSerious, 116);   // 15 s serious
    EXPECT_EQ(p.level, 2);
    EXPECT_EQ(p.seriousSince, 101.0);

    // Cooling down ends the timed spell but keeps the level, so a later serious spell has to be
    // timed from its own start.
    p = p.updated(thermalNominal, 120);
    EXPECT_EQ(p.level, 2);   // only the controls give it back
    EXPECT_FALSE(p.seriousSince);
    EXPECT_EQ(p.state, thermalNominal);

    EXPECT_EQ(ThermalRenderingProtection{}.updated(thermalCritical, 5).level, 2);
}

TEST(ThermalProtection, RearmTimeHoldsTheProtectionBack)
{
    ThermalRenderingProtection p;
    p.rearmAt = 200;
    // Before rearmAt the state is recorded but no spell is started. Timing therefore begins at
    // 200, not 150, and level 2 comes at 215. The update at exactly 200 already counts.
    p = p.updated(thermalCritical, 150);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(p.state, thermalCritical);
    EXPECT_FALSE(p.seriousSince);
    p = p.updated(thermalSerious, 200);
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.seriousSince, 200.0);
    p = p.updated(thermalSerious, 215);
    EXPECT_EQ(p.level, 2);
}

TEST(ThermalProtection, ZoneStateFromTripPoints)
{
    using Trip = ThermalStateReader::TripPoint;
    const std::vector<Trip> laptop = {{"passive", 95}, {"hot", 100}, {"critical", 105}};
    const std::vector<Trip> criticalOnly = {{"critical", 100}};
    const std::vector<Trip> fanOnly = {{"active", 50}};
    struct Row {
        double celsius;
        const std::vector<Trip>* trips;
        int state;
    };
    // For the laptop, 85 is 10 below the passive trip and already fair. With just a critical trip
    // of 100, the readings 75, 85 and 95 lie 25, 15 and 5 below it and count as fair, serious and
    // critical. A fan trip gives no state even at 90, and an unreadable NaN stays nominal.
    const Row rows[] = {
        {60, &laptop, thermalNominal},  {85, &laptop, thermalFair},         {95, &laptop, thermalSerious},
        {99.9, &laptop, thermalSerious}, {100, &laptop, thermalCritical},   {74, &criticalOnly, thermalNominal},
        {75, &criticalOnly, thermalFair}, {85, &criticalOnly, thermalSerious}, {95, &criticalOnly, thermalCritical},
        {90, &fanOnly, thermalNominal},  {std::nan(""), &laptop, thermalNominal},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ThermalStateReader::zoneState(r.celsius, *r.trips), r.state) << r.celsius << " °C";
}

class ThermalStateReaderTest : public ::testing::Test {
protected:
    // Temperatures are in thousandths of a degree, as in sysfs: "45000" is 45 °C. Writing a zone
    // again with fewer trips leaves the files of the surplus trips in place.
    void zone(int index, const std::string& temp, std::vector<std::pair<std::string, std::string>> trips,
              const char* mode = "enabled")
    {
        const auto dir = sys.path() / "class" / "thermal" / ("thermal_zone" + std::to_string(index));
        testing::writeFile(dir / "temp", temp + "\n");
        testing::writeFile(dir / "mode", std::string(mode) + "\n");
        for (size_t i = 0; i < trips.size(); ++i) {
            testing::writeFile(dir / ("trip_point_" + std::to_string(i) + "_type"), trips[i].first + "\n");
            testing::writeFile(dir / ("trip_point_" + std::to_string(i) + "_temp"), trips[i].second + "\n");
        }
    }

    testing::TempDir sys;
    ManualClock clock{0};
};

TEST_F(ThermalStateReaderTest, HottestZoneDecidesAndReadsAreCached)
{
    zone(0, "45000", {{"passive", "95000"}, {"critical", "105000"}});
    // At 88 this zone is within 10 degrees of its passive trip, hence fair. The two hotter zones
    // below must be skipped for that to be the result; zone 3 would otherwise be critical.
    zone(1, "88000", {{"active", "60000"}, {"passive", "90000"}, {"critical", "100000"}});
    zone(2, "99000", {{"active", "70000"}});   // fan-only: says nothing
    zone(3, "120000", {{"critical", "100000"}}, "disabled");
    testing::writeFile(sys.path() / "class" / "thermal" / "cooling_device0" / "type", "Processor\n");
    ThermalStateReader reader(clock, sys.path(), 2.0);
    EXPECT_EQ(reader.state(), thermalFair);
    EXPECT_TRUE(reader.hasThermalZones());
    EXPECT_FALSE(reader.lowPowerMode());

    zone(1, "91000", {{"active", "60000"}, {"passive", "90000"}, {"critical", "100000"}});
    EXPECT_EQ(reader.state(), thermalFair);   // cached until the interval has passed
    clock.advance(2.0);
    EXPECT_EQ(reader.state(), thermalSerious);
}

TEST_F(ThermalStateReaderTest, NoUsableZonesStaysNominal)
{
    zone(0, "garbage", {{"passive", "90000"}});
    // At 50 °C this zone is above both trips and would read as critical if they were believed.
    // With them dropped it has no usable trip, so it does not count as a thermal zone either.
    zone(1, "50000", {{"passive", "0"}, {"critical", "-273000"}});   // firmware placeholders
    ThermalStateReader reader(clock, sys.path());
    EXPECT_EQ(reader.state(), thermalNominal);
    EXPECT_FALSE(reader.hasThermalZones());

    ThermalStateReader nothing(clock, sys.path() / "missing");
    EXPECT_EQ(nothing.state(), thermalNominal);
}

TEST_F(ThermalStateReaderTest, LowPowerFromThePlatformProfile)
{
    testing::writeFile(sys.path() / "firmware" / "acpi" / "platform_profile", "low-power\n");
    ThermalStateReader reader(clock, sys.path());
    EXPECT_TRUE(reader.lowPowerMode());
    testing::writeFile(sys.path() / "firmware" / "acpi" / "platform_profile", "balanced\n");
    // The profile is cached too, and this reader was given no interval, so the step must be at
    // least as long as the default.
    clock.advance(5);
    EXPECT_FALSE(reader.lowPowerMode());
}

} // namespace
} // namespace velorama
