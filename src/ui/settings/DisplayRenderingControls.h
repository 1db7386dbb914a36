#pragma once

// The advanced rendering controls of the display settings page, in three
// sections: "Resolution & Motion", "Picture" and "Effects" (with its
// "Fine-tune effects" disclosure). Everything shown and written is the
// model's, which the host builds afresh on every draw; the controls keep only
// whether the disclosure is open, for as long as the host keeps them. Main thread.

#include "ui/settings/DisplayRenderingControlsModel.h"

#include <functional>
#include <string>

namespace velorama::ui {

class DisplayRenderingControls {
public:
    // Draws one section: its header, then what `body` draws (a card, a group...).
    using Section = std::function<void(const std::string& header, const std::function<void()>& body)>;

    // Draws into the current window; `section` frames each of the three sections.
    void draw(const DisplayRenderingControlsModel& model, const Section& section);

    bool fineTuneExpanded = false;
};

} // namespace velorama::ui
