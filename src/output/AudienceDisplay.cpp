/*
 * Turns the stored display preference into a connected screen and keeps the audience window, the
 * request flag and the selected display ID in step with it. A choice, a toggle or a change of
 * displays resolves a screen and then either presents on it or closes the window with a notice.
 * The window answers through audiencePresentationChanged, which clears the request and the ID when
 * the output goes. Because close reports before it returns, a move has to close first and present
 * second.
 */
#include "output/AudienceDisplay.h"

#include "platform/Localization.h"

namespace velorama {

namespace {
// Both factors are widened before multiplying, so the product is formed in 64 bits.
int64_t pixelArea(const Screen& screen) { return int64_t(screen.width) * int64_t(screen.height); }
} // namespace

AudienceDisplay::AudienceDisplay(AudienceDisplayServices services)
    : services_(std::move(services))
{
    outputDisplayPreference.set(OutputDisplayPreference::fromStoredValue(services_.defaults.stringValue(preferenceKey)));
    // Displays connected at construction count as known, so handleScreenParametersChange treats
    // only later arrivals as new.
    knownScreenIDs_ = connectedScreenIDs();
}

std::set<uint32_t> AudienceDisplay::connectedScreenIDs() const
{
    std::set<uint32_t> ids;
    for (auto& screen : services_.screens.screens())
        if (screen.displayNumber) ids.insert(*screen.displayNumber);
    return ids;
}

std::optional<Screen> AudienceDisplay::screenWithUUID(const std::string& uuid) const
{
    for (auto& screen : services_.screens.screens())
        if (screen.displayNumber && screen.displayUUID == uuid) return screen;
    return std::nullopt;
}

// A fixed choice has no fallback: a missing built-in or named display yields none, which toggling
// and choosing report to the user. Automatic goes from the largest external screen to the built-in
// one, then to the system's main screen. With 2560 x 1440 and 3840 x 2160 attached, areas of
// 3,686,400 and 8,294,400 pick the second.
std::optional<Screen> AudienceDisplay::resolveAudienceScreen() const
{
    const OutputDisplayPreference& preference = outputDisplayPreference.get();
    const auto screens = services_.screens.screens();
    const auto firstBuiltIn = [&]() -> std::optional<Screen> {
        for (auto& screen : screens)
            if (screen.displayNumber && screen.builtIn) return screen;
        return std::nullopt;
    };
    switch (preference.kind) {
    case OutputDisplayPreference::Kind::builtIn: return firstBuiltIn();
    case OutputDisplayPreference::Kind::display: return screenWithUUID(preference.uuid);
    case OutputDisplayPreference::Kind::automatic: break;
    }

    // The largest external display; on equal areas the one the system lists first.
    const Screen* pick = nullptr;
    for (auto& screen : screens)
        if (screen.displayNumber && !screen.builtIn && (!pick || pixelArea(screen) > pixelArea(*pick))) pick = &screen;
    if (pick) return *pick;
    if (auto builtIn = firstBuiltIn()) return builtIn;
    return services_.screens.mainScreen();
}

void AudienceDisplay::presentAudienceOutput(const Screen& screen)
{
    requested_ = true;
    selectedOutputDisplayID.set(screen.displayNumber);
    services_.window.present(screen);
    services_.showNotice(localizedWith("Visual output sent to %@ · Audio output unchanged", screen.name));
}

void AudienceDisplay::toggleAudienceOutput()
{
    // The window's visibility decides, not requested_, so a requested output that is not showing
    // is sent again rather than closed.
    if (services_.window.isVisible()) {
        requested_ = false;
        services_.window.close();
        return;
    }
    if (auto screen = resolveAudienceScreen())
        presentAudienceOutput(*screen);
    else
        services_.showNotice(localized("The selected audience display is not connected"));
}

void AudienceDisplay::chooseOutputDisplay(OutputDisplayPreference preference)
{
    // Taken first, because the next line moves the preference away.
    const std::string stored = preference.storedValue();
    outputDisplayPreference.set(std::move(preference));
    services_.defaults.set(preferenceKey, stored);
    if (!services_.window.isVisible()) return;
    if (auto screen = resolveAudienceScreen()) {
        // The report made by this close clears requested_ and the selected ID. Presenting
        // afterwards sets both again; the other order would wipe the new values.
        services_.window.close();
        presentAudienceOutput(*screen);
    } else {
        requested_ = false;
        services_.window.close();
        services_.showNotice(localized("The selected audience display is not connected"));
    }
}

std::string AudienceDisplay::outputDisplayName() const
{
    const OutputDisplayPreference& preference = outputDisplayPreference.get();
    switch (preference.kind) {
    case OutputDisplayPreference::Kind::automatic: return localized("Automatic");
    case OutputDisplayPreference::Kind::builtIn: return localized("Built-in Display");
    case OutputDisplayPreference::Kind::display: break;
    }
    if (auto screen = screenWithUUID(preference.uuid)) return screen->name;
    return localized("Unavailable Display");
}

void AudienceDisplay::audiencePresentationChanged(bool presented)
{
    isAudienceOutputPresented.set(presented);
    if (!presented) {
        requested_ = false;
        selectedOutputDisplayID.set(std::nullopt);
    }
}

void AudienceDisplay::handleScreenParametersChange()
{
    const auto screens = services_.screens.screens();
    std::set<uint32_t> current;
    for (auto& screen : screens)
        if (screen.displayNumber) current.insert(*screen.displayNumber);
    // When several displays arrive in one change, the first unknown one in the system's order is
    // taken.
    std::optional<Screen> newScreen;
    for (auto& screen : screens)
        if (screen.displayNumber && !knownScreenIDs_.contains(*screen.displayNumber)) {
            newScreen = screen;
            break;
        }
    const size_t previousCount = knownScreenIDs_.size();
    knownScreenIDs_ = current;

    const bool automatic = outputDisplayPreference.get().kind == OutputDisplayPreference::Kind::automatic;
    const auto selected = selectedOutputDisplayID.get();
    if (requested_ && selected && !current.contains(*selected)) {
        // The display carrying the output went away.
        services_.window.close();
        selectedOutputDisplayID.set(std::nullopt);
        // Automatic looks for another screen among those left, and presenting restores the request
        // that the close cleared. A fixed choice ends the output here instead of moving it to a
        // display the user did not pick.
        if (automatic) {
            if (auto screen = resolveAudienceScreen()) {
                presentAudienceOutput(*screen);
                return;
            }
        }
        requested_ = false;
        services_.showNotice(localized("Audience output stopped because the selected display disconnected"));
        return;
    }

    // Under automatic, a new display receives the output even when none was requested before.
    if (!automatic || !newScreen) return;
    // An output already running on a setup of several displays stays where it is.
    if (previousCount >= 2 && services_.window.isVisible()) return;
    if (services_.window.isVisible()) services_.window.close();
    presentAudienceOutput(*newScreen);
    // Replaces the notice presentAudienceOutput has just shown.
    services_.showNotice(localizedWith("Clean audience visuals are live on %@", newScreen->name));
}

} // namespace velorama
