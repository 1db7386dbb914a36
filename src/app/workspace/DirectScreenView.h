#pragma once

// The workspace's screen pane: where the user picks the display that gets the
// clean audience picture, starts and stops showing it there, switches this
// window to a full-screen preview and jumps to the Display settings. It owns
// no model: the choice and the presentation are the coordinator's audience
// display's. Its only state is the list of connected screens, read when the
// pane is made and replaced at every display event while it lives; there is
// no timer. Main thread.

#include "output/AudienceDisplay.h"
#include "platform/Observable.h"
#include "platform/window/Screen.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {
class DirectWorkspace;
class ScreenProvider;
class SdlEventPump;
} // namespace velorama

namespace velorama::ui {

struct DirectScreenViewServices {
    // The connected displays; none lists no screen.
    const ScreenProvider* screens = nullptr;
    // Where display events arrive; none keeps the first list.
    SdlEventPump* events = nullptr;
    // The workspace window's clean preview.
    std::function<void()> cleanPreview;
    // Opens the settings window or brings it to the front.
    std::function<void()> openSettings;
};

class DirectScreenView {
public:
    struct Row {
        std::string title;
        OutputDisplayPreference value;
    };

    // The workspace must outlive the pane.
    DirectScreenView(DirectWorkspace& workspace, DirectScreenViewServices services);

    // "Suggested display", "Built-in display", each listed screen that has a
    // display number and a UUID by its name, then "Selected display
    // disconnected" while the stored display is none of them.
    std::vector<Row> rows() const;
    OutputDisplayPreference selection() const;
    void choose(const OutputDisplayPreference& preference);
    bool isPresented() const;
    void togglePresentation();
    // Asked of the coordinator on every call.
    std::optional<Screen> audienceScreen() const;
    // Turns the settings to Display when they are not, then opens them.
    void openDisplaySettings();
    void showCleanPreview();
    const std::vector<Screen>& screens() const { return screens_; }

    // Fills the panel's content region.
    void draw();

    static std::string disconnectedTitle();

private:
    void readScreens();

    DirectWorkspace& workspace_;
    AudienceDisplay* audience_;
    DirectScreenViewServices services_;
    std::vector<Screen> screens_;
    Subscription displayEvents_;
};

} // namespace velorama::ui
