#pragma once

// The music pane: the three source choices, the capture source picker, and
// below a divider either the input section or, for the radio, the station
// browser with its playback area and custom stream form. Made afresh each
// time the music panel opens; the rules live in DirectMusicViewModel. Every
// outside text (station names, stream titles, device names, issues) is drawn
// as it stands, never as a format string or a label.
//
// Main thread only. The workspace must outlive the view.

#include "app/workspace/DirectMusicSignalView.h"
#include "app/workspace/DirectMusicViewModel.h"

#include <memory>
#include <optional>

namespace velorama::ui {

class DirectMusicView {
public:
    explicit DirectMusicView(DirectWorkspace& workspace);
    // Over a context of the caller's; without a workspace the signal cards are left out.
    DirectMusicView(DirectMusicContext context, DirectWorkspace* workspace);

    DirectMusicViewModel& model() { return model_; }

    // Fills the space offered.
    void draw();

private:
    void drawChoices();
    void drawPicker();
    void drawInputSection();
    void drawBrowser();
    void drawStationList(float height);
    void drawStationRow(const RadioStation& station, float width);
    void drawPlayback();
    void drawCustomStream();

    DirectMusicViewModel model_;
    std::optional<DirectMusicSignalView> signal_;
    float bottomHeight_ = 260.0f;   // the playback area and the form, as last drawn
};

} // namespace velorama::ui
