/*
 * Reads a file's packets without decoding them and gathers frame durations and keyframe spacing in
 * one pass. The first video stream is chosen and the others are discarded, then each of its
 * packets is entered in a map sorted by time while a counter runs from keyframe to keyframe. The
 * map is flattened into the result at the end.
 */
#include "rendering/media/MediaPacketScan.h"

#include "rendering/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace velorama {

std::optional<MediaPacketScan> scanMediaPackets(const std::filesystem::path& file, const char* demuxers,
                                                size_t frameLimit, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<MediaPacketScan> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::string why;
    AVFormatContext* format = openMediaInput(file, demuxers, why);
    if (!format) return fail("unsupported or unreadable media");
    // Set up before the packet is allocated, so each later return, early or not, frees both the
    // packet and the input.
    struct Closer {
        AVFormatContext*& format;
        AVPacket* packet = nullptr;
        ~Closer()
        {
            av_packet_free(&packet);
            avformat_close_input(&format);
        }
    } closer{format};

    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream < 0)
            stream = int(i);
        else
            format->streams[i]->discard = AVDISCARD_ALL;
    if (stream < 0) return fail("no video stream");
    const double timeBase = av_q2d(format->streams[stream]->time_base);

    closer.packet = av_packet_alloc();
    if (!closer.packet) return fail("out of memory");
    // Presentation order: packets arrive in decode order, so they are keyed by time.
    std::map<int64_t, std::optional<double>> byTime;
    size_t seen = 0, sinceKeyframe = 0, longest = 0;
    while (seen < frameLimit && av_read_frame(format, closer.packet) >= 0) {
        if (closer.packet->stream_index == stream) {
            // A packet without a timestamp is keyed by its count so far. Two packets with the same
            // key leave one entry, the later one's duration, so there can be fewer durations than
            // packets read.
            const int64_t time = closer.packet->pts != AV_NOPTS_VALUE ? closer.packet->pts : int64_t(seen);
            std::optional<double> duration;
            if (closer.packet->duration > 0 && timeBase > 0) duration = double(closer.packet->duration) * timeBase;
            byTime[time] = duration;
            // A keyframe closes the span before it. With 20 packets and keyframes at 0, 5 and 12
            // the spans are 5, 7 and 8; the last has no closing keyframe, so it is compared after
            // the loop.
            if ((closer.packet->flags & AV_PKT_FLAG_KEY) && seen > 0) {
                longest = std::max(longest, sinceKeyframe);
                sinceKeyframe = 0;
            }
            ++sinceKeyframe;
            ++seen;
        }
        av_packet_unref(closer.packet);
    }
    MediaPacketScan scan;
    scan.longestKeyframeSpan = std::max(longest, sinceKeyframe);
    scan.frameDurations.reserve(byTime.size());
    for (const auto& [time, duration] : byTime) scan.frameDurations.push_back(duration);
    return scan;
}

} // namespace velorama
