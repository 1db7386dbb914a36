/*
 * Builds the parts of the workspace, converts its panels and tabs to and from text, and works out
 * the titles shown for the visual and the music. The constructor creates the parts in order of
 * dependence: catalogue before radio, control port before bridge. The title methods keep no state
 * of their own; each call reads the preferences, the radio and the coordinator's session afresh.
 * The text conversions share one table per enumeration, so both directions agree.
 */
#include "app/coordinator/DirectWorkspace.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/AppCoordinatorControlPort.h"
#include "services/DirectRadioController.h"
#include "control/DirectControlBridge.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/Url.h"
#include "radio/RadioCatalog.h"
#include "radio/RadioStation.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"

namespace velorama {

namespace {

// A panel needs a row here to have a text form. Without one, rawValue gives an empty view and
// panelFromRawValue cannot produce it; the array size grows with the rows.
constexpr std::array<std::pair<DirectWorkspace::Panel, std::string_view>, 4> panelNames{{
    {DirectWorkspace::Panel::music, "music"},
    {DirectWorkspace::Panel::look, "look"},
    {DirectWorkspace::Panel::perform, "perform"},
    {DirectWorkspace::Panel::screen, "screen"},
}};

constexpr std::array<std::pair<DirectWorkspace::PerformTab, std::string_view>, 3> performTabNames{{
    {DirectWorkspace::PerformTab::controls, "controls"},
    {DirectWorkspace::PerformTab::midi, "midi"},
    {DirectWorkspace::PerformTab::osc, "osc"},
}};

// Matches the whole text exactly, case included: "midi" finds a tab, "MIDI" gives none.
template <class Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view raw)
{
    for (const auto& [value, name] : names)
        if (name == raw) return value;
    return std::nullopt;
}

// The returned view points into a string literal of the table, so it stays valid for the whole
// run.
template <class Enum, size_t N>
std::string_view toRaw(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value)
{
    for (const auto& [candidate, name] : names)
        if (candidate == value) return name;
    return {};
}

} // namespace

std::string_view DirectWorkspace::rawValue(Panel panel) { return toRaw(panelNames, panel); }
std::optional<DirectWorkspace::Panel> DirectWorkspace::panelFromRawValue(std::string_view raw)
{
    return fromRaw(panelNames, raw);
}
std::string_view DirectWorkspace::rawValue(PerformTab tab) { return toRaw(performTabNames, tab); }
std::optional<DirectWorkspace::PerformTab> DirectWorkspace::performTabFromRawValue(std::string_view raw)
{
    return fromRaw(performTabNames, raw);
}

std::string DirectWorkspace::title(PerformTab tab)
{
    // The controls case leaves the switch to share the final return, which also gives a value
    // outside the enumerators a title.
    switch (tab) {
    case PerformTab::midi: return localized("MIDI");
    case PerformTab::osc: return localized("OSC");
    case PerformTab::controls: break;
    }
    return localized("Controls");
}

std::string DirectWorkspace::radioServiceBaseURL(std::string_view text)
{
    // Returns the parsed address in its absolute form, not the raw text. Text that does not parse,
    // or a plain HTTP address, falls back to the default.
    if (const auto url = Url::parse(text); url && isCredentialFreeHTTPSURL(*url)) return url->absoluteString();
    return defaultRadioServiceURL;
}

DirectWorkspace::DirectWorkspace(AppCoordinator& coordinator, DirectPreferences& preferences,
                                 DirectWorkspaceServices services)
    : coordinator_(coordinator), preferences_(preferences), services_(std::move(services))
{
    auto& session = coordinator_.session();
    // Url::parse is dereferenced without a test, which relies on radioServiceBaseURL returning
    // text that parses; the default address must therefore stay a valid URL.
    radioCatalog_ = std::make_unique<RadioCatalog>(*Url::parse(radioServiceBaseURL(services_.radioServiceURL)));
    radio_ = std::make_unique<DirectRadioController>(
        session.audioSourceManager(), preferences_, *radioCatalog_, session.executor(),
        services_.radioSourceMaker ? services_.radioSourceMaker
                                   : DirectRadioController::makeDefaultSource(session.executor()));
    // The bridge takes a reference to the port, so the port is made first. Members are destroyed
    // in reverse order of declaration, so the bridge also goes first.
    controlPort_ = std::make_unique<AppCoordinatorControlPort>(coordinator_);
    controls_ = std::make_unique<DirectControlBridge>(*controlPort_, preferences_);
    if (services_.outputController)
        performance_ = std::make_unique<DirectPerformanceController>(*services_.outputController, preferences_);
}

DirectWorkspace::~DirectWorkspace()
{
    // Ends a waiting "Last session" write, which would otherwise come due after the workspace is
    // gone.
    checkpointTask_.cancel();
}

MainExecutor& DirectWorkspace::executor() const
{
    return coordinator_.session().executor();
}

std::string DirectWorkspace::activeVisualTitle() const
{
    const auto& active = coordinator_.session().interface().activeVisualSystemID.get();
    if (const auto* descriptor = VisualSystemCatalog::descriptor(active)) return descriptor->displayName;
    return productName;
}

std::string DirectWorkspace::musicSourceTitle() const
{
    const auto& sourceID = preferences_.value().sourceID;
    // With the radio preferred, station "Nova" stopped and a microphone selected, the title is the
    // microphone's name; once "Nova" plays, it is "Nova".
    if (sourceID == DirectPreferenceDocument::radioSourceID) {
        const auto& station = radio_->station.get();
        if (station && radio_->state.get() == DirectRadioController::State::playing) return station->name;
        // The radio is chosen but not playing: name what is heard instead, when something is.
        const auto& audio = coordinator_.session().audioSourceManager();
        // A selected source of the radio kind is passed over here, so a radio that is not yet
        // playing is titled by its station below.
        if (const auto& heard = audio.selectedSourceID())
            if (const auto* descriptor = audio.source(*heard); descriptor && descriptor->kind != AudioSourceKind::radio)
                return descriptor->displayName;
        if (station) return station->name;
        return localized("Radio");
    }
    // A preferred source that is not in the current list, such as an unplugged device, matches
    // nothing and ends at "Choose music"; the stored preference is left as it is.
    if (sourceID) {
        for (const auto& source : coordinator_.session().audioSourceManager().sources())
            if (source.id == *sourceID) return source.displayName;
    }
    return localized("Choose music");
}

} // namespace velorama
