#pragma once

// One line that tells whether music reaches the analysis and how loud it is:
// a waveform symbol, a status text and a level bar. Read-only: it keeps no
// state and reads the workspace's preferences and radio, the session's audio
// source manager and its published input level on every frame.
//
// Main thread only. The workspace must outlive the view.

#include <string>

namespace velorama {
class DirectWorkspace;
}

namespace velorama::ui {

class DirectMusicSignalView {
public:
    // Above this level music counts as present.
    static constexpr float presenceThreshold = 0.003f;
    // Above this level the bar turns orange.
    static constexpr float loudThreshold = 0.85f;

    struct Reading {
        float level = 0;               // 0…1; 0 unless the source runs
        bool running = false;
        bool musicPresent = false;
        std::string statusText;
        std::string accessibilityValue;   // "Disconnected", "Music detected", "Waiting for music"
        const char* symbol = "waveform.slash";
        float barFraction = 0;         // of the full width: √level
        bool barOrange = false;
    };

    explicit DirectMusicSignalView(DirectWorkspace& model) : model_(model) {}

    Reading reading() const;
    // The rules over plain values: `radioWaiting` is the radio chosen with a station selected.
    static Reading reading(bool running, float audioLevel, bool radioWaiting);

    // The row across the width offered.
    void draw() const;

private:
    DirectWorkspace& model_;
};

} // namespace velorama::ui
