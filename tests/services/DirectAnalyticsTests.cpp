/*
 * Checks the consent rules of DirectAnalytics and the uploader AnalyticsDelivery that works behind
 * it. The first tests put a recorder behind the consent check, so the switches and signals it
 * passes on can be compared as whole lists. The later ones run the real delivery against a local
 * HTTPS server and read the posted JSON back. Consent lives in a DefaultsStore on a temporary
 * file, which lets a test seed the choice before construction or read it back through a second
 * store. Nothing passes through DirectAnalytics until start() has run, sending is permitted and
 * sharing is on.
 */
#include "services/AnalyticsDelivery.h"
#include "services/DirectAnalytics.h"

#include "support/HttpsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velorama;
using velorama::testing::HttpsTestServer;
using velorama::testing::TempDir;

namespace {

const VisualSystemID kGeometry("local.velorama.visual.geometry");
const VisualSystemID kMoonwake("local.tolvik.velorama.visual.moonwake");

// Records what DirectAnalytics asks of its delivery.
struct RecordingDelivery : DirectAnalyticsDelivery {
    // Each call is appended, repeats included, so comparing the whole vector also catches a
    // redundant switch.
    std::vector<bool> switches;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sent;
    void setEnabled(bool on) override { switches.push_back(on); }
    void send(const std::string& signal, const std::map<std::string, std::string>& parameters) override
    {
        sent.emplace_back(signal, parameters);
    }
};

TEST(DirectAnalytics, SendingIsPermittedOnlyOutsideTestHostsAndReviewRuns)
{
    // The presence of a marker variable decides, not its value: VELORAMA_TEST_HOST forbids sending
    // when it is empty and when it is "0". Unrelated variables leave sending permitted.
    struct Case {
        std::map<std::string, std::string> environment;
        bool permitted;
    } cases[] = {
        {{}, true},
        {{{"HOME", "/home/dj"}, {"VELORAMA_TELEMETRY", "1"}}, true},
        {{{"VELORAMA_TEST_HOST", ""}}, false},
        {{{"VELORAMA_TEST_HOST", "0"}}, false},
        {{{"VRAMA_COLLECTION_REVIEW", ""}}, false},
        {{{"VELORAMA_REFERENCE_OUTPUT", "/tmp/out"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(DirectAnalytics::isSendingPermitted(c.environment), c.permitted);
    // Our own test runner marks itself as a test host.
    EXPECT_FALSE(DirectAnalytics::isSendingPermitted(DirectAnalytics::processEnvironment()));
}

TEST(DirectAnalytics, ConsentStartsOffAndGatesEverySignal)
{
    TempDir dir;
    DefaultsStore defaults(dir / "defaults.json");
    RecordingDelivery delivery;
    DirectAnalytics analytics(defaults, delivery, true);
    EXPECT_FALSE(analytics.isEnabled.get()); // never written: off until the user opts in

    analytics.send(DirectAnalytics::Event::workspaceReady()); // not started
    analytics.start();
    analytics.start();
    // start() hands the stored choice to the delivery even when that choice is off, and the second
    // start() adds nothing, so there is one false and not two.
    EXPECT_EQ(delivery.switches, std::vector<bool>{false});
    analytics.send(DirectAnalytics::Event::workspaceReady()); // not enabled
    EXPECT_TRUE(delivery.sent.empty());

    analytics.setSharingEnabled(true);
    // The next line opens a second store on the same file, so the choice has to be on disk first.
    defaults.flush();
    EXPECT_EQ(DefaultsStore(dir / "defaults.json").boolValue(DirectAnalytics::consentKey), true);
    EXPECT_EQ(delivery.switches, (std::vector<bool>{false, true}));

    analytics.send(DirectAnalytics::Event::workspaceReady());
    // A world equal to the last one reported is dropped: geometry, geometry, moonwake, geometry
    // gives three signals.
    for (const auto& world : {kGeometry, kGeometry, kMoonwake, kGeometry})
        analytics.send(DirectAnalytics::Event::visualizationSelected(world));
    // An unknown ID sends nothing and leaves the remembered world alone, so the last visualization
    // is still geometry.
    analytics.send(DirectAnalytics::Event::visualizationSelected(VisualSystemID("local.velorama.visual.no-such")));
    EXPECT_EQ(analytics.lastVisualization(), kGeometry);

    analytics.setSharingEnabled(false);
    analytics.setSharingEnabled(true);
    analytics.send(DirectAnalytics::Event::visualizationSelected(kGeometry)); // forgotten, so reported again

    using Sent = std::pair<std::string, std::map<std::string, std::string>>;
    const std::string selected = "VeloramaPro.visualizationSelected";
    // Five signals in total: one workspaceReady, three from the loop and one after sharing was
    // switched back on.
    EXPECT_EQ(delivery.sent, (std::vector<Sent>{{"VeloramaPro.workspaceReady", {}},
                                                {selected, {{"visualization", "geometry"}}},
                                                {selected, {{"visualization", "moonwake"}}},
                                                {selected, {{"visualization", "geometry"}}},
                                                {selected, {{"visualization", "geometry"}}}}));
    EXPECT_EQ(delivery.switches, (std::vector<bool>{false, true, false, true}));
}

TEST(DirectAnalytics, ConsentChangesLeaveTheDeliveryAloneUntilStartedAndPermitted)
{
    TempDir dir;
    DefaultsStore defaults(dir / "defaults.json");
    RecordingDelivery delivery;
    {
        // The choice is saved although start() never ran. The next instance reads it from the same
        // store, while the delivery hears nothing of it.
        DirectAnalytics notStarted(defaults, delivery, true);
        notStarted.setSharingEnabled(true);
        EXPECT_TRUE(delivery.switches.empty());
    }
    DirectAnalytics notPermitted(defaults, delivery, false);
    EXPECT_TRUE(notPermitted.isEnabled.get()); // the stored choice
    notPermitted.start();
    notPermitted.setSharingEnabled(false);
    notPermitted.send(DirectAnalytics::Event::workspaceReady());
    EXPECT_TRUE(delivery.switches.empty());
    EXPECT_TRUE(delivery.sent.empty());
    // The lack of permission blocks the delivery, not the setting: the user's new choice is still
    // stored.
    EXPECT_EQ(defaults.boolValue(DirectAnalytics::consentKey), false);
}

// Each request body is a JSON array. Flattening the arrays in arrival order lets tests index
// signals without knowing how they were split into batches.
std::vector<Json> signalsOf(const std::vector<HttpsTestServer::Request>& requests)
{
    std::vector<Json> signals;
    for (const auto& request : requests)
        for (const auto& signal : Json::parse(request.body)) signals.push_back(signal);
    return signals;
}

AnalyticsDelivery::Settings settingsFor(const HttpsTestServer& server)
{
    // The second value comes back as the applicationID of each signal, and the last one lets the
    // client accept the test server's certificate.
    return {server.url("/signals"), "0F8E5C2A-3B1D-4C6E-9A7F-112233445566", 0.05, 500, server.caFile().string()};
}

TEST(AnalyticsDelivery, BatchesReachTheEndpointOnlyWithConsent)
{
    HttpsTestServer server([](const HttpsTestServer::Request&) { return HttpsTestServer::Response{204}; });
    TempDir dir;
    DefaultsStore defaults(dir / "defaults.json");
    AnalyticsDelivery delivery(settingsFor(server));
    DirectAnalytics analytics(defaults, delivery, true);

    analytics.start();
    analytics.send(DirectAnalytics::Event::workspaceReady());
    // Without this pause the checks below would pass even if a batch were merely waiting to go
    // out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // several transmit intervals
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(delivery.hasClient());

    analytics.setSharingEnabled(true);
    analytics.send(DirectAnalytics::Event::workspaceReady());
    for (const auto& world : {kGeometry, kGeometry, kMoonwake, kGeometry})
        analytics.send(DirectAnalytics::Event::visualizationSelected(world));

    std::vector<Json> signals;
    // The signals may arrive in one request or in several, so each round waits briefly for one
    // request more than seen so far and parses them all again.
    for (int attempt = 0; attempt < 100 && signals.size() < 4; ++attempt) {
        server.waitForRequests(server.requests().size() + 1, 0.1);
        signals = signalsOf(server.requests());
    }
    // The tests below index into the vector, so a wrong count must end the test here. Four is
    // workspaceReady plus three worlds, the repeated geometry being dropped.
    ASSERT_EQ(signals.size(), 4u);
    EXPECT_EQ(signals[0]["name"], "VeloramaPro.workspaceReady");
    // The delivery adds the distribution itself: DirectAnalytics passes workspaceReady on with no
    // parameters.
    EXPECT_EQ(signals[0]["parameters"], (Json{{"distribution", "direct"}}));
    EXPECT_EQ(signals[3]["parameters"], (Json{{"distribution", "direct"}, {"visualization", "geometry"}}));
    EXPECT_EQ(signals[2]["parameters"]["visualization"], "moonwake");
    for (const auto& signal : signals) {
        EXPECT_EQ(signal["applicationID"], "0F8E5C2A-3B1D-4C6E-9A7F-112233445566");
        EXPECT_EQ(signal["sessionID"], signals[0]["sessionID"]);
        EXPECT_TRUE(signal["time"].is_string());
    }
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/signals");
    }

    // A new switch-on begins a new session.
    analytics.setSharingEnabled(false);
    analytics.setSharingEnabled(true);
    analytics.send(DirectAnalytics::Event::visualizationSelected(kGeometry));
    const size_t before = server.requests().size();
    ASSERT_TRUE(server.waitForRequests(before + 1, 5));
    const auto later = signalsOf(server.requests());
    EXPECT_EQ(later.back()["parameters"]["visualization"], "geometry");
    EXPECT_NE(later.back()["sessionID"], signals[0]["sessionID"]);
}

TEST(AnalyticsDelivery, SwitchingOffAbortsAStalledUploadAndSendsNothingMore)
{
    HttpsTestServer server([](const HttpsTestServer::Request&) {
        HttpsTestServer::Response response;
        response.stall = true;
        return response;
    });
    TempDir dir;
    DefaultsStore defaults(dir / "defaults.json");
    // Seeding consent before construction makes start() switch the delivery on, with no call to
    // setSharingEnabled(true).
    defaults.set(DirectAnalytics::consentKey, true);
    AnalyticsDelivery delivery(settingsFor(server));
    DirectAnalytics analytics(defaults, delivery, true);
    analytics.start();
    analytics.send(DirectAnalytics::Event::workspaceReady());
    ASSERT_TRUE(server.waitForRequests(1, 5));

    analytics.setSharingEnabled(false);
    // A negative result means that the client was still connected when the wait ran out.
    const double took = server.waitForStallDeparture(3);
    EXPECT_GE(took, 0) << "the upload was not aborted";
    EXPECT_LT(took, 1.0);

    analytics.send(DirectAnalytics::Event::visualizationSelected(kMoonwake));
    delivery.send("VeloramaPro.workspaceReady", {}); // straight to the delivery, still refused
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 1u);
    // This is asked of the class and not of the instance, so switching off has withdrawn
    // permission for the whole process.
    EXPECT_FALSE(AnalyticsDelivery::deliveryAllowed());
}

} // namespace
