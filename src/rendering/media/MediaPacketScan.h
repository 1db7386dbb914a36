#pragma once

// What the packets of a media file's first video stream say without decoding
// any of them: how long each frame is shown (an animated PNG's delays) and how
// far apart its keyframes lie (whether a movie can be played backwards one
// short span at a time). The file is opened the way VideoDecoder opens it: no
// final link followed, only the file protocol and the demuxers named.
//
// Any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct MediaPacketScan {
    // Seconds each frame is shown, in presentation order; a packet that
    // states no duration gets nothing.
    std::vector<std::optional<double>> frameDurations;
    // The most frames from one keyframe to the next (counting the first, not
    // the next); the stream's frame count when it has a single keyframe.
    size_t longestKeyframeSpan = 0;
};

// Stops reading once `frameLimit` packets were seen: the scan of a damaged or
// huge file stays bounded. Nothing (with `error` set) when the file cannot be read.
std::optional<MediaPacketScan> scanMediaPackets(const std::filesystem::path& file, const char* demuxers,
                                                size_t frameLimit = 4000, std::string* error = nullptr);

} // namespace velorama
