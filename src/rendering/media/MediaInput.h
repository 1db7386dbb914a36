#pragma once

// FFmpeg's reader over one local media file, opened the safe way: our own
// descriptor, opened without following a final link and checked to be a
// regular file, is what FFmpeg reads (through its name under /proc), with the
// file protocol and the given demuxers only. A path swapped for a link after
// the check cannot redirect it, and a playlist cannot reach another file.

#include <filesystem>
#include <string>

struct AVFormatContext;

namespace velorama {

// The opened input (closed with avformat_close_input), or null with `error`
// set: the system's text, "not a regular file", "out of memory" or FFmpeg's.
AVFormatContext* openMediaInput(const std::filesystem::path& file, const char* demuxers, std::string& error);

} // namespace velorama
