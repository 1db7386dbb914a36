/*
 * Derives trim bounds, progress figures, playback rates and an information line from plain values,
 * keeping no state. The trim bounds rest on a duration cleaned up first, so missing media yields
 * rows with no duration.
 */
#include "composition/editor/ClipPlaybackRules.h"

#include "composition/editor/ByteCountText.h"
#include "composition/editor/ClipTimeText.h"

#include <algorithm>
#include <cmath>

namespace velorama::editor {

ClipTrimRows clipTrimRows(const VisualLayer& layer)
{
    ClipTrimRows rows;
    const double mediaDuration = layer.media ? layer.media->durationSeconds : 0.0;
    rows.duration = std::isfinite(mediaDuration) && mediaDuration > 0 ? mediaDuration : 0.0;
    rows.clip = normalizedClipRange(layer.startOffsetSeconds, layer.endOffsetSeconds, rows.duration);
    rows.inMinimum = 0;
    // For a normalised clip of 2 to 5 s in 10 s of media, In may run to 4.95 and Out starts at
    // 2.05, so neither row can cross the other.
    rows.inMaximum = std::max(rows.clip.end - 0.05, 0.0);
    rows.outMinimum = std::min(rows.clip.start + 0.05, rows.duration);
    rows.outMaximum = rows.duration;
    return rows;
}

double clipProgressTotal(const ClipRange& clip)
{
    const double length = std::max(clip.end - clip.start, 0.0);
    return length <= 0.001 ? 0.001 : length;
}

double clipProgressValue(const ClipRange& clip, double t)
{
    return std::max(t - clip.start, 0.0);
}

double reversedPlaybackRate(double currentRate, bool reverse)
{
    // The floor keeps a rate of 0 from losing its direction: reversing 0 gives -0.1.
    const double magnitude = std::fabs(currentRate) <= 0.1 ? 0.1 : std::fabs(currentRate);
    return reverse ? -magnitude : magnitude;
}

double speedPlaybackRate(double currentRate, double speed)
{
    return currentRate < 0 ? -speed : speed;
}

std::string mediaInformationLine(const MediaReference& media)
{
    std::string line = std::to_string(media.pixelWidth) + " \u00D7 " + std::to_string(media.pixelHeight);
    line += " \u2022 ";
    line += byteCountText(media.byteCount);
    if (media.durationSeconds > 0) {
        line += " \u2022 ";
        line += clipTimeText(media.durationSeconds);
    }
    return line;
}

} // namespace velorama::editor
