/*
 * Opens a media file in two stages: a descriptor is opened and checked by type first, then FFmpeg
 * opens the same file through that descriptor's name, and each failure ends in null with a text in
 * `error`.
 */
#include "rendering/media/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velorama {

AVFormatContext* openMediaInput(const std::filesystem::path& file, const char* demuxers, std::string& error)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the type check below
    // gets the chance to reject it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return nullptr;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        ::close(fd);
        error = "out of memory";
        return nullptr;
    }
    AVDictionary* dictionary = nullptr;
    av_dict_set(&dictionary, "protocol_whitelist", "file", 0);
    av_dict_set(&dictionary, "format_whitelist", demuxers, 0);
    // The name resolves through `fd`, so the descriptor has to stay open until avformat_open_input
    // has returned.
    const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &dictionary);
    av_dict_free(&dictionary);
    ::close(fd);
    if (opened < 0) {   // FFmpeg has freed the context
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, text, sizeof text);
        error = text;
        return nullptr;
    }
    return format;
}

} // namespace velorama
