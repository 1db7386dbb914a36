#pragma once

// Opt-in usage analytics: two anonymous signals, the workspace becoming ready
// and a world being selected. Nothing is sent until the user turns sharing on
// (stored under "direct.shareAnonymousUsage"), nor ever under a test host, a
// collection review or a reference-output run, nor in a build without an
// analytics endpoint and application identifier. Main thread only.

#include "services/DirectAnalyticsDelivery.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/DefaultsStore.h"
#include "platform/Observable.h"

#include <map>
#include <optional>
#include <string>

namespace velorama {

class DirectAnalytics {
public:
    static constexpr std::string_view consentKey = "direct.shareAnonymousUsage";

    struct Event {
        enum class Kind { workspaceReady, visualizationSelected };
        Kind kind = Kind::workspaceReady;
        VisualSystemID world; // visualizationSelected only

        static Event workspaceReady() { return {Kind::workspaceReady, {}}; }
        static Event visualizationSelected(VisualSystemID world) { return {Kind::visualizationSelected, std::move(world)}; }
        // "VeloramaPro.workspaceReady", "VeloramaPro.visualizationSelected".
        const char* signalName() const;
    };

    // The process's instance: the standard defaults, an AnalyticsDelivery to
    // the build's endpoint, and sending permitted only by the environment and a
    // build that names an endpoint and an application identifier.
    static DirectAnalytics& shared();

    // The delivery must outlive this object.
    DirectAnalytics(DefaultsStore& defaults, DirectAnalyticsDelivery& delivery, bool permitsSending);
    DirectAnalytics(const DirectAnalytics&) = delete;
    DirectAnalytics& operator=(const DirectAnalytics&) = delete;

    // The user's consent: false until the user turns sharing on.
    Observable<bool> isEnabled;

    // Once, and only where sending is permitted: switches the delivery to the consent.
    void start();
    // Nothing unless permitted, started and enabled; a world outside the
    // catalogue sends nothing, and the same world twice in a row is sent once.
    void send(const Event& event);
    // Stores the consent, forgets the last world, and switches the delivery
    // only when sending is permitted and analytics has started.
    void setSharingEnabled(bool on);

    bool permitsSending() const { return permitsSending_; }
    bool started() const { return started_; }
    const std::optional<VisualSystemID>& lastVisualization() const { return lastVisualization_; }

    // False when VELORAMA_TEST_HOST, VRAMA_COLLECTION_REVIEW or
    // VELORAMA_REFERENCE_OUTPUT is present, whatever its value.
    static bool isSendingPermitted(const std::map<std::string, std::string>& environment);
    static std::map<std::string, std::string> processEnvironment();
    // Empty for workspaceReady; {"visualization": last non-empty "."
    // component} for a catalogue world; none for any other world.
    static std::optional<std::map<std::string, std::string>> signalParameters(const Event& event);

private:
    DefaultsStore& defaults_;
    DirectAnalyticsDelivery& delivery_;
    const bool permitsSending_;
    bool started_ = false;
    std::optional<VisualSystemID> lastVisualization_;
};

} // namespace velorama
