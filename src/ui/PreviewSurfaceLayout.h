#pragma once

// The preview's rules apart from its drawing: the 16:9 box in the space
// offered, and the texts and colours of its status row.

#include "audio/AudioSourceDescriptor.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace velorama::ui {

struct PreviewBox {
    ImVec2 origin;   // from the top-left corner of the space offered
    ImVec2 size;
};

// The largest 16:9 box centred in width × height; none when either side is not positive.
std::optional<PreviewBox> fitPreviewBox(float width, float height);

struct PreviewLabel {
    std::string text;
    ImVec4 color;
};

// "60 FPS" from the measured rate, red below 45, light amber below 55, else
// dim white; "— FPS" in dim white without telemetry or a finite rate.
PreviewLabel frameRateLabel(bool hasFrameTelemetry, double framesPerSecond);

// The selected source's name: "No Input" without a selection, "Audio Input"
// when no source has the selected identifier, else the first match's name.
std::string inputLabel(const std::vector<AudioSourceDescriptor>& sources, const std::optional<std::string>& selected);

// "NATIVE 1080p", or "AUTO 720p → 1080p" / "FIXED 720p → 1080p" when the
// internal height is below the output's.
std::string resolutionSummary(int internalHeight, int outputHeight, bool automaticResolution);

} // namespace velorama::ui
