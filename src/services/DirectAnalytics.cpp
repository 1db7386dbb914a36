/*
 * Decides whether a usage event goes to the delivery and builds its parameters. An event passes
 * when sending was permitted at construction, `start` has run and consent is on; one that comes
 * earlier is dropped, not queued. Consent is read from the observable, which is seeded from the
 * defaults and written back to them on a change.
 */
#include "services/DirectAnalytics.h"

#include "BuildConfiguration.h"
#include "services/AnalyticsDelivery.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <string_view>

extern char** environ;

namespace velorama {

const char* DirectAnalytics::Event::signalName() const
{
    return kind == Kind::workspaceReady ? "VeloramaPro.workspaceReady" : "VeloramaPro.visualizationSelected";
}

DirectAnalytics& DirectAnalytics::shared()
{
    // Declared before `analytics`, which keeps a reference to it: function statics are destroyed
    // in reverse order, so the delivery goes last.
    static AnalyticsDelivery delivery(
        AnalyticsDelivery::Settings{build::analyticsEndpoint, build::analyticsAppID, 30, 500, std::nullopt});
    static DirectAnalytics analytics(DefaultsStore::standard(), delivery,
                                     isSendingPermitted(processEnvironment()) && *build::analyticsEndpoint != '\0' &&
                                         *build::analyticsAppID != '\0');
    return analytics;
}

DirectAnalytics::DirectAnalytics(DefaultsStore& defaults, DirectAnalyticsDelivery& delivery, bool permitsSending)
    : isEnabled(defaults.boolValue(consentKey).value_or(false)), defaults_(defaults), delivery_(delivery),
      permitsSending_(permitsSending)
{
}

bool DirectAnalytics::isSendingPermitted(const std::map<std::string, std::string>& environment)
{
    for (const char* key : {"VELORAMA_TEST_HOST", "VRAMA_COLLECTION_REVIEW", "VELORAMA_REFERENCE_OUTPUT"})
        if (environment.contains(key)) return false;
    return true;
}

std::map<std::string, std::string> DirectAnalytics::processEnvironment()
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Only the first equals sign splits, so "A=b=c" gives key "A" and value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

// An empty map means send without parameters; nullopt means do not send.
std::optional<std::map<std::string, std::string>> DirectAnalytics::signalParameters(const Event& event)
{
    if (event.kind == Event::Kind::workspaceReady) return std::map<std::string, std::string>{};
    if (!VisualSystemCatalog::descriptor(event.world)) return std::nullopt;
    const std::string& raw = event.world.rawValue();
    std::string_view last;
    size_t start = 0;
    // For "a.b." the passes find "a", then "b", then an empty piece that leaves `last` at "b". The
    // bound includes the size itself, and `start` then moves past it to end the loop.
    while (start <= raw.size()) {
        const size_t dot = std::min(raw.find('.', start), raw.size());
        if (dot > start) last = std::string_view(raw).substr(start, dot - start);
        start = dot + 1;
    }
    return std::map<std::string, std::string>{{"visualization", std::string(last)}};
}

void DirectAnalytics::start()
{
    if (started_ || !permitsSending_) return;
    started_ = true;
    delivery_.setEnabled(isEnabled.get());
}

void DirectAnalytics::send(const Event& event)
{
    if (!permitsSending_ || !started_) return;
    if (!isEnabled.get()) return;
    auto parameters = signalParameters(event);
    if (!parameters) return;
    // Remembered only after the checks above, so a world picked while sharing is off does not
    // block a later signal.
    if (event.kind == Event::Kind::visualizationSelected) {
        if (lastVisualization_ == event.world) return;
        lastVisualization_ = event.world;
    }
    delivery_.send(event.signalName(), *parameters);
}

void DirectAnalytics::setSharingEnabled(bool on)
{
    if (on == isEnabled.get()) return;
    isEnabled.set(on);
    defaults_.set(consentKey, on);
    // Lets the current world be sent again after consent is switched back on.
    lastVisualization_.reset();
    if (permitsSending_ && started_) delivery_.setEnabled(on);
}

} // namespace velorama
