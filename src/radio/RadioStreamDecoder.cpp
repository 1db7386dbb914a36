/*
 * Decodes a radio stream in two stages with a queue between them. feed() cuts bytes into
 * compressed frames, opens the decoder from the first frame's header and queues the frames;
 * nextBuffer() decodes them into per-channel staging vectors and cuts the output buffers from
 * those. The caller has to drain nextBuffer() often enough that the waiting frames stay under the
 * byte limit. Failures found here go through fail(), which stores the exception and empties the
 * queue, after which both calls only rethrow it.
 */
#include "radio/RadioStreamDecoder.h"

#include "audio/AudioFileReader.h"
#include "platform/Localization.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"

#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <string>

namespace velorama {

namespace {

std::exception_ptr decoderUnavailable(int code)
{
    return std::make_exception_ptr(RadioFailure::message("Audio decoder: " + std::to_string(code)));
}

std::exception_ptr undecodable(int code)
{
    return std::make_exception_ptr(
        RadioFailure::message(localizedWith("The radio audio couldn’t be decoded (%@).", std::to_string(code))));
}

// Run on the format in the first frame's header and, for AAC, again on the decoder's output. The
// limit of two channels also keeps stage() inside its two staging vectors.
bool withinLimits(int rate, int channels)
{
    return rate >= RadioStreamDecoder::minSampleRate && rate <= RadioStreamDecoder::maxSampleRate && channels >= 1 &&
           channels <= 2;
}

} // namespace

AudioPCMBufferView RadioPCMBuffer::view() const
{
    // The pointers are set anew on each call because those in a copied buffer still refer to the
    // original's samples. This const method writes to the mutable array, so two threads must not
    // call it on one buffer at once.
    for (int c = 0; c < format.channelCount && c < 2; ++c) pointers_[size_t(c)] = channel(c);
    return AudioPCMBufferView{pointers_.data(), std::min(format.channelCount, 2), frameLength, format.sampleRate};
}

// The one decoder in use: libmpg123 for MP3, libavcodec for AAC.
struct RadioStreamDecoder::Codec {
    mpg123_handle* mpg = nullptr;
    AVCodecContext* av = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> padded; // libavcodec reads a little past a packet's end

    // Also runs when openDecoder() throws halfway, so members may still be null; the FFmpeg free
    // functions accept that.
    ~Codec()
    {
        if (mpg) mpg123_delete(mpg);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&av);
    }
};

RadioStreamDecoder::RadioStreamDecoder(RadioFileTypeHint hint) : framer_(hint) {}

// Defined here, where Codec is complete, since unique_ptr needs the full type to delete it.
RadioStreamDecoder::~RadioStreamDecoder() = default;

void RadioStreamDecoder::fail(std::exception_ptr failure)
{
    failure_ = failure;
    packets_.clear();
    queuedBytes_ = 0;
    std::rethrow_exception(failure);
}

void RadioStreamDecoder::feed(std::span<const uint8_t> bytes)
{
    if (failure_) std::rethrow_exception(failure_);
    framed_.clear();
    try {
        framer_.push(bytes, framed_);
    } catch (const CompressedAudioFramingError&) {
        fail(std::current_exception());
    }
    if (framed_.empty()) return;
    size_t added = 0;
    // Sizes are summed before the frames are moved away, and the limits are tested before this
    // feed queues anything. With 3,145,000 bytes waiting, 728 more just fit and 729 fail.
    for (const auto& frame : framed_) added += frame.bytes.size();
    if (framed_.size() > maxFramesPerFeed || queuedBytes_ + added > maxQueuedBytes)
        fail(std::make_exception_ptr(RadioFailure::message(localized("The station exceeded the audio buffer limit."))));
    if (!codec_) openDecoder(framed_.front().format);
    for (auto& frame : framed_) packets_.push_back(std::move(frame));
    queuedBytes_ += added;
}

void RadioStreamDecoder::openDecoder(const CompressedFrameFormat& format)
{
    if (!withinLimits(format.sampleRate, format.channels))
        fail(std::make_exception_ptr(RadioFailure::message(localized("This station uses an unsupported audio format."))));
    auto codec = std::make_unique<Codec>();
    if (format.codec == CompressedFrameFormat::Codec::mp3) {
        mpg123_init(); // a no-op since 1.27, kept for older libraries
        int error = MPG123_OK;
        codec->mpg = mpg123_new(nullptr, &error);
        if (!codec->mpg) fail(decoderUnavailable(error));
        // A live stream has no end to trim and no console to report to.
        mpg123_param(codec->mpg, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(codec->mpg, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // Clears the accepted formats so that the next call leaves exactly one; decode() relies on
        // it when it reads libmpg123's bytes as floats with a fixed channel count.
        mpg123_format_none(codec->mpg);
        error = mpg123_format(codec->mpg, format.sampleRate, format.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                              MPG123_ENC_FLOAT_32);
        if (error == MPG123_OK) error = mpg123_open_feed(codec->mpg);
        if (error != MPG123_OK) fail(decoderUnavailable(mpg123_errcode(codec->mpg)));
        format_ = RadioPCMFormat{double(format.sampleRate), format.channels};
    } else {
        routeFFmpegLogging();
        const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!aac) fail(decoderUnavailable(AVERROR_DECODER_NOT_FOUND));
        codec->av = avcodec_alloc_context3(aac);
        codec->packet = av_packet_alloc();
        codec->frame = av_frame_alloc();
        if (!codec->av || !codec->packet || !codec->frame) fail(decoderUnavailable(AVERROR(ENOMEM)));
        // Only a request, so decode() still checks the sample format before reading the planes as
        // floats.
        codec->av->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (const int status = avcodec_open2(codec->av, aac, nullptr); status < 0) fail(decoderUnavailable(status));
        // The format is known once the decoder has seen SBR or PS, or their absence.
    }
    codec_ = std::move(codec);
}

// Reads from planar when it is given and otherwise from interleaved. The channels in use grow by
// the same count, so nextBuffer() can measure staged_[0] alone.
void RadioStreamDecoder::stage(const float* interleaved, const float* const* planar, int64_t frames, int channels)
{
    for (int c = 0; c < channels; ++c) {
        auto& out = staged_[size_t(c)];
        const size_t at = out.size();
        out.resize(at + size_t(frames));
        if (planar) {
            std::copy(planar[c], planar[c] + frames, out.begin() + long(at));
        } else {
            for (int64_t i = 0; i < frames; ++i) out[at + size_t(i)] = interleaved[i * channels + c];
        }
    }
}

void RadioStreamDecoder::decode(const CompressedFrame& frame)
{
    if (codec_->mpg) {
        int status = mpg123_feed(codec_->mpg, frame.bytes.data(), frame.bytes.size());
        if (status != MPG123_OK) fail(undecodable(mpg123_errcode(codec_->mpg)));
        // One fed frame can give no audio yet or several blocks, so this runs until libmpg123 asks
        // for more input. The loop ends only by return or exception; the code after it is for AAC.
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            status = mpg123_decode_frame(codec_->mpg, &number, &audio, &bytes);
            if (status == MPG123_NEED_MORE) return;
            if (status == MPG123_NEW_FORMAT) continue;
            if (status != MPG123_OK) fail(undecodable(status == MPG123_ERR ? mpg123_errcode(codec_->mpg) : status));
            const int channels = format_->channelCount;
            // In stereo, 9,216 bytes are 2,304 floats, so 1,152 frames. The memory belongs to
            // libmpg123, and stage() copies it before the next decode call.
            stage(reinterpret_cast<const float*>(audio), nullptr, int64_t(bytes / sizeof(float)) / channels, channels);
        }
    }

    auto& padded = codec_->padded;
    padded.assign(frame.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(frame.bytes.begin(), frame.bytes.end(), padded.begin());
    AVPacket* packet = codec_->packet;
    packet->data = padded.data();
    // The size leaves out the zero padding. The packet only points into padded, which keeps owning
    // the bytes, so the unref after sending does not free them.
    packet->size = int(frame.bytes.size());
    int status = avcodec_send_packet(codec_->av, packet);
    av_packet_unref(packet);
    if (status < 0) fail(undecodable(status));
    for (;;) {
        status = avcodec_receive_frame(codec_->av, codec_->frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        if (status < 0) fail(undecodable(status));
        AVFrame* out = codec_->frame;
        const int channels = out->ch_layout.nb_channels;
        // The first decoded frame fixes the output format. Its rate can differ from the header's:
        // with SBR, a 24,000 Hz core comes out at 48,000 Hz.
        if (!format_) {
            if (!withinLimits(out->sample_rate, channels)) fail(std::make_exception_ptr(RadioPlatformError::corruptData()));
            format_ = RadioPCMFormat{double(out->sample_rate), channels};
        }
        if (out->sample_rate != int(format_->sampleRate) || channels != format_->channelCount ||
            out->format != AV_SAMPLE_FMT_FLTP) {
            av_frame_unref(out);
            fail(undecodable(AVERROR_INVALIDDATA)); // the layout changed mid-stream
        }
        stage(nullptr, reinterpret_cast<const float* const*>(out->extended_data), out->nb_samples, channels);
        av_frame_unref(out);
    }
}

std::optional<RadioPCMBuffer> RadioStreamDecoder::nextBuffer()
{
    if (failure_) std::rethrow_exception(failure_);
    if (!codec_) return std::nullopt;
    while (int64_t(staged_[0].size()) < maxBufferFrames && !packets_.empty()) {
        // Moved out before decoding because fail() clears packets_, which would destroy a frame
        // still held there.
        const CompressedFrame frame = std::move(packets_.front());
        packets_.pop_front();
        queuedBytes_ -= frame.bytes.size();
        decode(frame);
    }
    // With MP3 frames of 1,152 samples, four of them stage 4,608; 4,096 go out and 512 stay for
    // the next call.
    const int64_t frames = std::min<int64_t>(int64_t(staged_[0].size()), maxBufferFrames);
    if (frames == 0 || !format_) return std::nullopt;
    RadioPCMBuffer buffer;
    buffer.format = *format_;
    buffer.frameLength = frames;
    buffer.samples.resize(size_t(frames * format_->channelCount));
    for (int c = 0; c < format_->channelCount; ++c) {
        auto& in = staged_[size_t(c)];
        std::copy(in.begin(), in.begin() + frames, buffer.channel(c));
        in.erase(in.begin(), in.begin() + frames);
    }
    return buffer;
}

} // namespace velorama
