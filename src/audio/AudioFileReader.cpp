/*
 * Decodes one audio stream of a file through FFmpeg and hands it out as interleaved float frames.
 * The constructor opens the container, the decoder and a sample-format converter; read() then
 * copies from pending_ and calls decodeMore() whenever that runs dry. decodeMore() pulls packets,
 * decodes and converts one frame at a time. seek() moves the container and resets the buffered
 * samples and the end-of-file flags, leaving skipTo_ for decodeMore() to trim the first frames to
 * the exact position.
 */
#include "audio/AudioFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace velorama {

// Owns every FFmpeg object of a reader. It is complete before the constructor's body runs, so when
// opening throws half-way, whatever was allocated by then is still released.
struct AudioFileReader::Codec {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};

    // FFmpeg's free functions accept pointers that are still null, so this also works for a partly
    // opened file.
    ~Codec()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

namespace {

std::string ffmpegText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// FFmpeg writes its diagnostics straight to standard error by default, where
// they tear through a program's own output. Its errors go to our log instead;
// its warnings about recoverable stream quirks are dropped.
void logFFmpegMessage(void* context, int level, const char* format, va_list arguments)
{
    // FFmpeg's level numbers grow as severity falls, so this drops warnings, info and debug output
    // and keeps errors and worse.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    // Set afresh for each message, so each one starts with its context prefix. Text beyond the 512
    // bytes is cut off.
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    static const Logger log("audio-file");
    log.error(line);
}

} // namespace

void routeFFmpegLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFFmpegMessage); });
}

AudioFileReader::AudioFileReader(const std::filesystem::path& file) : codec_(std::make_unique<Codec>())
{
    routeFFmpegLogging();
    std::error_code ec;
    // The error_code overload turns a failed lookup into false instead of a filesystem exception,
    // so directories and unreachable paths also end up as noSuchFile.
    if (!std::filesystem::is_regular_file(file, ec)) {
        throw AudioFileError(AudioFileError::Kind::noSuchFile, "No such file: " + file.string());
    }
    Codec& c = *codec_;
    int status = avformat_open_input(&c.format, file.c_str(), nullptr, nullptr);
    if (status < 0) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "Cannot open " + file.string() + ": " + ffmpegText(status));
    }
    if ((status = avformat_find_stream_info(c.format, nullptr)) < 0) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "Cannot read " + file.string() + ": " + ffmpegText(status));
    }
    const AVCodec* decoder = nullptr;
    c.stream = av_find_best_stream(c.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (c.stream < 0 || !decoder) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "No audio to decode in " + file.string());
    }
    AVStream* stream = c.format->streams[c.stream];
    // Timestamps of this stream count in this unit; seek() and decodeMore() need it to convert to
    // and from frames.
    c.timeBase = stream->time_base;
    c.decoder = avcodec_alloc_context3(decoder);
    if (!c.decoder || avcodec_parameters_to_context(c.decoder, stream->codecpar) < 0 ||
        avcodec_open2(c.decoder, decoder, nullptr) < 0) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "Cannot decode the audio of " + file.string());
    }
    sampleRate_ = c.decoder->sample_rate;
    channelCount_ = c.decoder->ch_layout.nb_channels;
    if (!(sampleRate_ > 0) || channelCount_ <= 0) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "No sample rate or channels in " + file.string());
    }
    if (channelCount_ > kMaxChannels) {
        throw AudioFileError(AudioFileError::Kind::corruptFile,
                             "Unsupported channel count " + std::to_string(channelCount_) + " in " + file.string());
    }
    if (sampleRate_ > kMaxSampleRate) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "Unsupported sample rate " +
                                                                    std::to_string(c.decoder->sample_rate) + " in " +
                                                                    file.string());
    }
    // Layout and rate are the same on both sides, so only the sample format changes, for example
    // planar to interleaved float. Without a rate change the frame count stays the same, which
    // decodeMore() relies on when it sizes its output.
    if (swr_alloc_set_opts2(&c.resampler, &c.decoder->ch_layout, AV_SAMPLE_FMT_FLT, c.decoder->sample_rate,
                            &c.decoder->ch_layout, c.decoder->sample_fmt, c.decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(c.resampler) < 0) {
        throw AudioFileError(AudioFileError::Kind::corruptFile, "Cannot convert the audio of " + file.string());
    }
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.packet || !c.frame) {
        throw std::bad_alloc();
    }
    const AVRational perFrame{1, c.decoder->sample_rate};
    // The stream's own duration comes first, the container's (in AV_TIME_BASE units) second. A
    // duration of 2500 in a 1/1000 time base at 48000 Hz gives 120000 frames. With neither, the
    // length stays 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        lengthFrames_ = av_rescale_q(stream->duration, c.timeBase, perFrame);
    } else if (c.format->duration != AV_NOPTS_VALUE && c.format->duration > 0) {
        lengthFrames_ = av_rescale(c.format->duration, c.decoder->sample_rate, AV_TIME_BASE);
    }
}

// Defined here because the unique_ptr needs the complete Codec to delete it.
AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::seek(int64_t frame)
{
    Codec& c = *codec_;
    frame = std::max<int64_t>(frame, 0);
    // Frame 96000 at 48000 Hz becomes timestamp 2000 in a 1/1000 time base. The backward flag asks
    // for a position at or before it, since a later one could not be trimmed to the target.
    int64_t timestamp = av_rescale_q(frame, AVRational{1, c.decoder->sample_rate}, c.timeBase);
    int status = av_seek_frame(c.format, c.stream, timestamp, AVSEEK_FLAG_BACKWARD);
    if (status < 0) {
        throw AudioFileError(AudioFileError::Kind::readFailed, "Cannot seek: " + ffmpegText(status));
    }
    // The decoder still holds data from the old position, and after the end of the file it refuses
    // new packets until it is flushed. The reader's own state is reset only once the seek has
    // succeeded.
    avcodec_flush_buffers(c.decoder);
    pending_.clear();
    pendingOffset_ = 0;
    skipTo_ = frame;
    draining_ = false;
    finished_ = false;
}

// Loops until the request is filled or the stream ends, so one call may span several decoded
// frames. With 1024 frames pending, a request for 1000 leaves 24; the next one takes those 24 and
// then 976 from newly decoded audio.
int64_t AudioFileReader::read(float* interleaved, int64_t maxFrames)
{
    int64_t done = 0;
    const size_t channels = static_cast<size_t>(channelCount_);
    while (done < maxFrames) {
        if (pendingOffset_ >= pending_.size() && !decodeMore()) {
            break;
        }
        size_t available = (pending_.size() - pendingOffset_) / channels;
        size_t take = std::min<size_t>(available, static_cast<size_t>(maxFrames - done));
        std::memcpy(interleaved + done * channels, pending_.data() + pendingOffset_, take * channels * sizeof(float));
        // Advances by whole frames only, so the offset stays a multiple of the channel count and
        // channels never swap places.
        pendingOffset_ += take * channels;
        done += static_cast<int64_t>(take);
    }
    return done;
}

// Replaces pending_ with the next decoded frame that has samples left after trimming, and returns
// true; false means the end of the stream. It asks the decoder for output first and reads another
// packet only when the decoder wants more input, because one packet may yield several frames or
// none.
bool AudioFileReader::decodeMore()
{
    Codec& c = *codec_;
    pending_.clear();
    pendingOffset_ = 0;
    while (!finished_) {
        int status = avcodec_receive_frame(c.decoder, c.frame);
        if (status == 0) {
            const size_t channels = static_cast<size_t>(channelCount_);
            // -1 stands for an unknown position. The trimming below then drops nothing and treats
            // the seek as done.
            int64_t first = -1;
            int64_t pts = c.frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                first = av_rescale_q(pts, c.timeBase, AVRational{1, c.decoder->sample_rate});
            }
            // Sized for the whole frame before converting, then cut to what the converter really
            // wrote.
            pending_.resize(static_cast<size_t>(c.frame->nb_samples) * channels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
            int converted = swr_convert(c.resampler, out, c.frame->nb_samples,
                                        const_cast<const uint8_t**>(c.frame->extended_data), c.frame->nb_samples);
            av_frame_unref(c.frame);
            if (converted < 0) {
                throw AudioFileError(AudioFileError::Kind::readFailed, "Cannot convert decoded audio");
            }
            pending_.resize(static_cast<size_t>(converted) * channels);
            // With a target of 5000, a 1024-frame block starting at 3072 is dropped whole and
            // skipTo_ stays set. The next, starting at 4096, loses 904 frames and clears skipTo_,
            // so reading resumes at 5000. A block starting past the target loses nothing.
            if (skipTo_ >= 0) {
                // After a seek the decoder starts at a packet before the target: drop up to it.
                int64_t drop = first >= 0 ? std::clamp<int64_t>(skipTo_ - first, 0, converted) : 0;
                pendingOffset_ = static_cast<size_t>(drop) * channels;
                if (drop < converted) {
                    skipTo_ = -1;
                }
            }
            if (pendingOffset_ < pending_.size()) {
                return true;
            }
            continue;
        }
        if (status == AVERROR_EOF) {
            finished_ = true;
            break;
        }
        if (status != AVERROR(EAGAIN)) {
            throw AudioFileError(AudioFileError::Kind::readFailed, "Cannot decode: " + ffmpegText(status));
        }
        // Once draining, no packets are left to feed, so a request for more input also means the
        // end.
        if (draining_) {
            finished_ = true;
            break;
        }
        status = av_read_frame(c.format, c.packet);
        if (status == AVERROR_EOF) {
            // The null packet tells the decoder that input is over; it then gives out the frames
            // it was holding back before it reports the end.
            draining_ = true;
            avcodec_send_packet(c.decoder, nullptr);
            continue;
        }
        if (status < 0) {
            throw AudioFileError(AudioFileError::Kind::readFailed, "Cannot read: " + ffmpegText(status));
        }
        if (c.packet->stream_index == c.stream) {
            status = avcodec_send_packet(c.decoder, c.packet);
            // Invalid data in one packet is tolerated: the packet is skipped and decoding goes on
            // with the next.
            if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_INVALIDDATA) {
                av_packet_unref(c.packet);
                throw AudioFileError(AudioFileError::Kind::readFailed, "Cannot decode: " + ffmpegText(status));
            }
        }
        // Packets of other streams pass through here too; each must be released before the packet
        // is reused, or its data would leak.
        av_packet_unref(c.packet);
    }
    return false;
}

} // namespace velorama
