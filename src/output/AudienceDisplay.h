#pragma once

// The user's choice of audience display and what follows from it: which
// connected screen the choice means, sending the output there, showing and
// hiding it, and following displays as they are connected and disconnected.
// The window itself belongs to the AudienceOutputWindow; this keeps the
// bookkeeping of which display carries it and tells the user in a short notice.
// Main thread only.

#include "output/AudienceOutputWindow.h"
#include "output/OutputDisplayPreference.h"
#include "platform/DefaultsStore.h"
#include "platform/Observable.h"
#include "platform/window/ScreenProvider.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace velorama {

struct AudienceDisplayServices {
    ScreenProvider& screens;
    AudienceOutputWindow& window;
    DefaultsStore& defaults;
    // Shows a notice line, replacing the previous one.
    std::function<void(const std::string&)> showNotice;
};

class AudienceDisplay {
public:
    static constexpr const char* preferenceKey = "outputDisplayPreference";

    // Reads the stored choice and remembers the displays connected now.
    explicit AudienceDisplay(AudienceDisplayServices services);

    // The screen the current choice means now, or none.
    std::optional<Screen> resolveAudienceScreen() const;
    void presentAudienceOutput(const Screen& screen);
    // Hides the output when it is on screen, else sends it to the chosen display.
    void toggleAudienceOutput();
    // Stores the choice; output on screen moves to the newly chosen display.
    void chooseOutputDisplay(OutputDisplayPreference preference);
    std::string outputDisplayName() const;

    // The window's report that it is, or is no longer, on screen.
    void audiencePresentationChanged(bool presented);
    // Runs once for every display connected or disconnected.
    void handleScreenParametersChange();

    Observable<OutputDisplayPreference> outputDisplayPreference;
    // The display the output was last sent to.
    Observable<std::optional<uint32_t>> selectedOutputDisplayID;
    Observable<bool> isAudienceOutputPresented;

    bool isAudienceOutputRequested() const { return requested_; }
    const std::set<uint32_t>& knownOutputScreenIDs() const { return knownScreenIDs_; }

private:
    std::set<uint32_t> connectedScreenIDs() const;
    std::optional<Screen> screenWithUUID(const std::string& uuid) const;

    AudienceDisplayServices services_;
    bool requested_ = false;
    std::set<uint32_t> knownScreenIDs_;
};

} // namespace velorama
