#pragma once

// The rules of the content inspector's playback controls for a media layer,
// apart from drawing: the clip's range and the bounds of its In and Out rows,
// the progress bar's total, the media's information line and the rates the
// Reverse toggle and the Speed row send.

#include "model/catalog/VisualLayer.h"

#include <string>

namespace velorama::editor {

struct ClipTrimRows {
    double duration = 0;   // the media's, 0 without media or for a negative one
    ClipRange clip;        // the normalised clip
    // In: 0 … max(end − 0.05, 0); Out: min(start + 0.05, duration) … duration.
    double inMinimum = 0, inMaximum = 0;
    double outMinimum = 0, outMaximum = 0;
    // Only media with a duration can be trimmed.
    bool showsTrimRows() const { return duration > 0; }
};
ClipTrimRows clipTrimRows(const VisualLayer& layer);

// The progress bar's total: the clip's length, at least 0.001.
double clipProgressTotal(const ClipRange& clip);
// The progress bar's value at media time t: how far past the clip start, at least 0.
double clipProgressValue(const ClipRange& clip, double t);

// The rate after the Reverse toggle: the current speed (0.1 when it is 0.1 or
// less) backwards when on, forwards when off.
double reversedPlaybackRate(double currentRate, bool reverse);
// The rate the Speed row sends for a speed: the sign of the current rate kept.
double speedPlaybackRate(double currentRate, double speed);

// "1920 × 1080 • 2.1 MB", then " • " and the clip time of the duration when
// the media has one.
std::string mediaInformationLine(const MediaReference& media);

} // namespace velorama::editor
