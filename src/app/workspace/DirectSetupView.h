#pragma once

// "Your setup": three cards (music, controller, screen) joined by chevrons,
// each telling its state and leading to where it is set up, over the live
// music-signal line. Read-only summary: it keeps no state and its only
// writes are the workspace's side panel and Perform tab, each written only
// when it differs.
//
// Main thread only. The workspace must outlive the view.

#include "app/workspace/DirectMusicSignalView.h"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <string>

namespace velorama {
class DirectControlBridge;
class DirectWorkspace;
struct DirectPreferenceDocument;
} // namespace velorama

namespace velorama::ui {

class DirectSetupView {
public:
    enum class CardKind { music, controller, screen };

    struct Card {
        CardKind kind;
        std::string title;
        std::string status;
        const char* identifier;
        const char* symbol;   // none: the controller glyph
        bool done;
    };

    explicit DirectSetupView(DirectWorkspace& model) : model_(model), signal_(model) {}

    // MIDI is on, not starting and without an issue, and either no source is
    // chosen and some source is connected, or the chosen one is connected.
    static bool isControllerConnected(const DirectPreferenceDocument& document, const DirectControlBridge& bridge);

    std::array<Card, 3> cards() const;
    // The card's action: music and screen open their panels, the controller
    // turns the Perform panel to its MIDI tab and leaves the side panel.
    void press(CardKind card);

    void draw();

private:
    void drawCard(const Card& card, ImVec2 at, float width, float height);

    DirectWorkspace& model_;
    DirectMusicSignalView signal_;
};

} // namespace velorama::ui
