/*
 * Works out what a media file is and whether it may be imported, without decoding a picture.
 * MediaInspection::inspect checks the file, opens it, picks a type from its first bytes or else
 * its extension, and hands the descriptor to inspectImage or inspectVideo. The image readers fill
 * ImageFacts, which inspectImage checks against the limits and turns into a result; video takes
 * its facts from libavformat. Failures travel as exceptions, and MediaInspector runs the same
 * inspection on a queue and posts the result or the exception to the main executor.
 */
#include "composition/model/MediaInspection.h"

#include "composition/model/CompositionError.h"
#include "composition/model/JpegReading.h"
#include "platform/Localization.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace velorama {

namespace {

using Case = MediaPipelineError::Case;

// Marked noreturn so that callers can go on to use what they have just tested, with no return of
// their own.
[[noreturn]] void fail(Case kind) { throw MediaPipelineError(kind); }

std::string fileName(const std::filesystem::path& file) { return file.filename().string(); }

[[noreturn]] void failSystem(const std::filesystem::path& file, int error)
{
    throw MediaFileError(fileName(file) + ": " + std::strerror(error));
}

// An open descriptor that closes itself.
struct Descriptor {
    // Pass the struct by reference: a copy would close the same number a second time.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    // A second descriptor of the same open file, for readers that close theirs.
    int duplicate() const { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
    // Opening this path reaches the very file already checked, even if its name has since been
    // given to another.
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd); }
};

// ---- Content types: our own table of signatures and extensions.

enum class MediaType { png, jpeg, gif, heic, mp4, quicktime, webm, matroska };

struct TypeEntry {
    MediaType type;
    const char* mime;
    bool isImage;
    std::array<const char*, 3> extensions;
};

constexpr TypeEntry typeTable[] = {
    {MediaType::png, "image/png", true, {"png", nullptr, nullptr}},
    {MediaType::jpeg, "image/jpeg", true, {"jpg", "jpeg", "jpe"}},
    {MediaType::gif, "image/gif", true, {"gif", nullptr, nullptr}},
    {MediaType::heic, "image/heic", true, {"heic", "heif", "heics"}},
    {MediaType::mp4, "video/mp4", false, {"mp4", "m4v", "m4a"}},
    {MediaType::quicktime, "video/quicktime", false, {"mov", "qt", nullptr}},
    {MediaType::webm, "video/webm", false, {"webm", nullptr, nullptr}},
    {MediaType::matroska, "video/x-matroska", false, {"mkv", nullptr, nullptr}},
};

const TypeEntry& entryOf(MediaType type)
{
    for (const auto& entry : typeTable)
        if (entry.type == type) return entry;
    // Every MediaType has a row, so this is not reached; a type added without one would be
    // described as PNG.
    return typeTable[0];
}

std::optional<MediaType> typeFromBytes(const uint8_t* bytes, size_t size)
{
    auto starts = [&](std::string_view signature, size_t at = 0) {
        // The length test comes first, so a short read fails to match instead of comparing bytes
        // past its end.
        return size >= at + signature.size() && std::memcmp(bytes + at, signature.data(), signature.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return MediaType::png;
    if (starts("\xFF\xD8\xFF")) return MediaType::jpeg;
    if (starts("GIF87a") || starts("GIF89a")) return MediaType::gif;
    // The first four bytes are the box length, so the tag sits at 4 and the major brand at 8 to
    // 11.
    if (starts("ftyp", 4) && size >= 12) {
        const std::string_view brand(reinterpret_cast<const char*>(bytes + 8), 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1") return MediaType::heic;
        if (brand == "qt  ") return MediaType::quicktime;
        // Any brand not named above counts as MP4, for example "isom".
        return MediaType::mp4;
    }
    if (starts("\x1A\x45\xDF\xA3")) {
        // The EBML header names its document type near the start.
        const std::string_view header(reinterpret_cast<const char*>(bytes), size);
        // Only the bytes passed in are searched, at most 64 from both callers; without the word in
        // them the file is taken as Matroska.
        return header.find("webm") != std::string_view::npos ? MediaType::webm : MediaType::matroska;
    }
    return std::nullopt;
}

std::optional<MediaType> typeFromExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (extension.empty()) return std::nullopt;
    // Drops the dot, so "clip.MOV" is looked up as "mov" and gives QuickTime.
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& entry : typeTable)
        for (const char* known : entry.extensions)
            if (known && extension == known) return entry.type;
    return std::nullopt;
}

// ---- Still and animated images.

struct ImageFacts {
    int64_t frameCount = 0;
    // Width and height are as stored; inspectImage applies the orientation afterwards.
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    bool hasAlpha = false;
    int orientation = 1;  // EXIF orientation
    // One entry per frame for GIF and HEIC; PNG and JPEG leave it empty.
    std::vector<std::optional<AnimatedImageFrameTiming>> timings;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngReader()
    {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void quietPngWarning(png_structp, png_const_charp) {}

// Only the chunks before the image data are read: the header, and tRNS for alpha.
bool readPngHeader(PngReader& reader, ImageFacts& facts)
{
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. The reader
    // belongs to the caller, so its destructor still releases everything after the false return.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_init_io(reader.png, reader.file);
    // The limits are ours to check and to report, not the library's.
    png_set_user_limits(reader.png, 0x7fffffff, 0x7fffffff);
    png_read_info(reader.png, reader.info);
    facts.width = png_get_image_width(reader.png, reader.info);
    facts.height = png_get_image_height(reader.png, reader.info);
    const int colourType = png_get_color_type(reader.png, reader.info);
    // Transparency can come from an alpha channel in the colour type or from a tRNS chunk, which a
    // palette image may carry.
    facts.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    return true;
}

ImageFacts inspectPng(const Descriptor& fd)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietPngWarning);
    if (!reader.png) fail(Case::unreadable);
    reader.info = png_create_info_struct(reader.png);
    const int copy = fd.duplicate();
    reader.file = copy >= 0 ? ::fdopen(copy, "rb") : nullptr;
    if (!reader.info || !reader.file) {
        // Once fdopen succeeds the FILE owns the copy and the reader closes it; only a failed
        // fdopen leaves the number to close by hand.
        if (copy >= 0 && !reader.file) ::close(copy);
        fail(Case::unreadable);
    }
    ImageFacts facts;
    facts.frameCount = 1;
    if (!readPngHeader(reader, facts)) fail(Case::unreadable);
    return facts;
}

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    FILE* file = nullptr;
    // Set only after jpeg_create_decompress has returned, so the destructor skips a structure that
    // was not set up.
    bool created = false;
    ~JpegReader()
    {
        if (created) jpeg_destroy_decompress(&info);
        if (file) std::fclose(file);
    }
};

// Reads the markers up to the start of the scan; no pixel is decoded.
bool readJpegHeader(JpegReader& reader, ImageFacts& facts)
{
    // Handlers and jump target must both be in place before the structure is created, because
    // creation can already fail through them.
    reader.info.err = jpegQuietErrors(reader.errors);
    if (setjmp(reader.errors.jump)) return false;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    jpeg_stdio_src(&reader.info, reader.file);
    // Markers are kept only if asked for before the header is read; without this the orientation
    // would always come out as 1.
    jpeg_save_markers(&reader.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&reader.info, TRUE) != JPEG_HEADER_OK) return false;
    facts.width = reader.info.image_width;
    facts.height = reader.info.image_height;
    facts.orientation = jpegExifOrientation(reader.info);
    return true;
}

ImageFacts inspectJpeg(const Descriptor& fd)
{
    JpegReader reader;
    const int copy = fd.duplicate();
    reader.file = copy >= 0 ? ::fdopen(copy, "rb") : nullptr;
    if (!reader.file) {
        if (copy >= 0) ::close(copy);
        fail(Case::unreadable);
    }
    ImageFacts facts;
    facts.frameCount = 1;
    if (!readJpegHeader(reader, facts)) fail(Case::unreadable);
    return facts;
}

struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader()
    {
        if (gif) DGifCloseFile(gif, nullptr);
    }
};

// Walks the records: image descriptors are counted and their compressed data
// skipped block by block; a Graphic Control Extension gives the next frame its delay.
ImageFacts inspectGif(const Descriptor& fd)
{
    GifReader reader;
    // giflib closes the handle it is given, so it gets a duplicate and the caller's descriptor
    // stays open.
    const int copy = fd.duplicate();
    if (copy < 0) fail(Case::unreadable);
    int error = 0;
    reader.gif = DGifOpenFileHandle(copy, &error);
    if (!reader.gif) fail(Case::unreadable);  // the handle is closed on failure
    ImageFacts facts;
    facts.width = reader.gif->SWidth;
    facts.height = reader.gif->SHeight;
    std::optional<double> pendingDelay;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        // Unlike AnimatedPictureReader::open, which keeps the frames before a cut, a broken record
        // here refuses the whole file.
        if (DGifGetRecordType(reader.gif, &record) == GIF_ERROR) fail(Case::unreadable);
        if (record == IMAGE_DESC_RECORD_TYPE) {
            // Stopping at the first image past the limit bounds both the walk and the descriptors
            // giflib gathers.
            if (facts.frameCount == mediaFrameLimit) fail(Case::tooManyFrames);
            if (DGifGetImageDesc(reader.gif) == GIF_ERROR) fail(Case::unreadable);
            // giflib keeps a descriptor per frame; the raster itself is never kept.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(reader.gif, &codeSize, &block) == GIF_ERROR) fail(Case::unreadable);
            while (block)
                if (DGifGetCodeNext(reader.gif, &block) == GIF_ERROR) fail(Case::unreadable);
            ++facts.frameCount;
            facts.timings.push_back(pendingDelay ? std::optional(AnimatedImageFrameTiming{pendingDelay, std::nullopt})
                                                 : std::nullopt);
            pendingDelay.reset();
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(reader.gif, &code, &data) == GIF_ERROR) fail(Case::unreadable);
            // data[0] is the block length. The delay is little-endian in hundredths of a second:
            // bytes 44 and 1 make 300, so 3 seconds.
            if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4)
                pendingDelay = double(data[2] | (data[3] << 8)) / 100.0;
            while (data)
                if (DGifGetExtensionNext(reader.gif, &data) == GIF_ERROR) fail(Case::unreadable);
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return facts;
}

struct HeifReader {
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    ~HeifReader()
    {
        // The handle is released before the context it came from.
        if (primary) heif_image_handle_release(primary);
        if (context) heif_context_free(context);
    }
};

// The box structure only: the primary image's size and alpha, and how many
// top-level images the file holds.
ImageFacts inspectHeic(const Descriptor& fd)
{
    HeifReader reader;
    reader.context = heif_context_alloc();
    if (!reader.context) fail(Case::unreadable);
    // libheif is given a path here, so the open descriptor is reached again through /proc.
    if (heif_context_read_from_file(reader.context, fd.procPath().c_str(), nullptr).code != heif_error_Ok)
        fail(Case::unreadable);
    if (heif_context_get_primary_image_handle(reader.context, &reader.primary).code != heif_error_Ok)
        fail(Case::unreadable);
    ImageFacts facts;
    // Each top-level image counts as a frame, so a HEIC with several becomes an animated image.
    facts.frameCount = heif_context_get_number_of_top_level_images(reader.context);
    facts.width = heif_image_handle_get_width(reader.primary);
    facts.height = heif_image_handle_get_height(reader.primary);
    facts.hasAlpha = heif_image_handle_has_alpha_channel(reader.primary) != 0;
    // HEIC images get no timing, so each is later given the default 0.1 seconds: 12 images last
    // about 1.2.
    facts.timings.assign(size_t(std::max<int64_t>(facts.frameCount, 0)), std::nullopt);
    return facts;
}

MediaInspection inspectImage(const Descriptor& fd, MediaType type, int64_t byteCount)
{
    ImageFacts facts;
    switch (type) {
    case MediaType::png: facts = inspectPng(fd); break;
    case MediaType::jpeg: facts = inspectJpeg(fd); break;
    case MediaType::gif: facts = inspectGif(fd); break;
    default: facts = inspectHeic(fd); break;
    }
    // A GIF may end properly without holding an image; it is refused here.
    if (facts.frameCount < 1) fail(Case::unreadable);
    // A GIF is already stopped during its walk, so this catches a HEIC with too many images.
    if (facts.frameCount > mediaFrameLimit) fail(Case::tooManyFrames);
    validatePixelDimensions(facts.width, facts.height);
    MediaInspection inspection;
    inspection.typeIdentifier = entryOf(type).mime;
    inspection.pixelWidth = facts.width;
    inspection.pixelHeight = facts.height;
    // Orientations 5 to 8 include a quarter turn: a 4032 × 3024 photo tagged 6 is reported as 3024
    // × 4032.
    if (facts.orientation >= 5 && facts.orientation <= 8) std::swap(inspection.pixelWidth, inspection.pixelHeight);
    inspection.hasAlpha = facts.hasAlpha;
    inspection.frameCount = facts.frameCount;
    // A GIF with a single frame is treated as a still image and gets no duration.
    if (facts.frameCount == 1) {
        inspection.kind = VisualLayerKind::image;
    } else {
        inspection.kind = VisualLayerKind::animatedImage;
        facts.timings.resize(size_t(facts.frameCount));
        // The limit applies to the adjusted delays, not the stored ones: 100 frames stored as 0
        // count as about 2 seconds.
        const auto delays = animatedImageFrameDelays(facts.timings);
        double total = 0;
        for (double delay : delays) total += delay;
        if (total > mediaDurationLimit) fail(Case::durationTooLong);
        inspection.duration = total;
    }
    inspection.byteCount = byteCount;
    return inspection;
}

// ---- Video, from the container's headers through libavformat.

struct FormatReader {
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    ~FormatReader()
    {
        // avformat_open_input frees the context and clears the pointer when it fails, so this
        // closes only one that is still alive.
        if (context) avformat_close_input(&context);
        av_dict_free(&options);
    }
};

std::string ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

double containerDuration(const AVFormatContext* context)
{
    // The container counts in units of AV_TIME_BASE, microseconds: 2500000 is 2.5 seconds.
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0) return double(context->duration) / AV_TIME_BASE;
    // Some demuxers leave the total to stream probing, which decodes; the
    // longest stream's own duration says the same from the headers.
    double longest = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        // Each stream has its own time base: 90000 ticks of 1/30000 last 3 seconds.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    // NaN stands for an unknown duration and fails the finite test in inspectVideo.
    return longest >= 0 ? longest : std::numeric_limits<double>::quiet_NaN();
}

// Some codecs (MPEG-4 Part 2 in an MP4) leave their size to the bitstream's
// own headers. The codec's parser reads them from the first packets: packets
// are read, never decoded.
std::pair<int, int> codedSize(AVFormatContext* context, const AVStream* video)
{
    int width = video->codecpar->width;
    int height = video->codecpar->height;
    // When the container states the size, no packet has to be read.
    if (width > 0 && height > 0) return {width, height};
    AVCodecParserContext* parser = av_parser_init(video->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    AVPacket* packet = av_packet_alloc();
    if (parser && codec && packet && avcodec_parameters_to_context(codec, video->codecpar) >= 0) {
        // The demuxer hands out whole frames, so the parser need not search for boundaries across
        // packets.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        // Gives up after eight packets of this stream; those of other streams are read past
        // without counting. inspectVideo uses only stream headers afterwards, so the moved read
        // position does not matter.
        for (int seen = 0; seen < 8 && av_read_frame(context, packet) >= 0;) {
            if (packet->stream_index == video->index) {
                ++seen;
                uint8_t* out = nullptr;
                int outSize = 0;
                av_parser_parse2(parser, codec, &out, &outSize, packet->data, packet->size, packet->pts, packet->dts,
                                 packet->pos);
            }
            av_packet_unref(packet);
            // The size may turn up on the codec context or on the parser itself, so both are
            // consulted, the codec context first.
            width = codec->width > 0 ? codec->width : parser->width;
            height = codec->height > 0 ? codec->height : parser->height;
            if (width > 0 && height > 0) break;
        }
    }
    // The two free calls accept a null pointer, while a missing parser has to be tested for.
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (parser) av_parser_close(parser);
    return {width, height};
}

MediaInspection inspectVideo(const std::filesystem::path& file, const Descriptor& fd, MediaType type, int64_t byteCount)
{
    FormatReader reader;
    reader.context = avformat_alloc_context();
    if (!reader.context) throw MediaFileError(fileName(file) + ": out of memory");
    // Local files only, and only the demuxers of the video types we take: a
    // playlist or a reference movie cannot make FFmpeg open anything else.
    av_dict_set(&reader.options, "protocol_whitelist", "file", 0);
    av_dict_set(&reader.options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
    // The demuxer follows the detected type instead of being probed: the Matroska one also reads
    // WebM, and the mov one also reads MP4.
    const AVInputFormat* format =
        av_find_input_format(type == MediaType::webm || type == MediaType::matroska ? "matroska" : "mov");
    const std::string url = "file:" + fd.procPath();
    const int opened = avformat_open_input(&reader.context, url.c_str(), format, &reader.options);
    if (opened < 0) {
        // Damaged content becomes the plain unreadable case; other failures keep FFmpeg's own text
        // with the file name.
        if (opened == AVERROR_INVALIDDATA || opened == AVERROR_EOF || opened == AVERROR(EINVAL)) fail(Case::unreadable);
        throw MediaFileError(fileName(file) + ": " + ffmpegText(opened));
    }
    AVFormatContext* context = reader.context;
    const AVStream* video = nullptr;
    bool hasAudio = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) hasAudio = true;
        // The first real video stream is used; an attached picture is cover art, not video.
        if (!video && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = stream;
    }
    // A readable header is not enough: a codec this FFmpeg build has no decoder for is refused.
    if (video && !avcodec_find_decoder(video->codecpar->codec_id)) fail(Case::unreadable);
    const double duration = containerDuration(context);
    // An unknown duration is refused like one that is too long. This runs before the test for a
    // missing video stream, so it decides which error a file failing both gets.
    if (!std::isfinite(duration) || duration > mediaDurationLimit) fail(Case::durationTooLong);
    if (!video) fail(Case::unreadable);

    // The identity, used when the stream has no display matrix.
    double a = 1, b = 0, c = 0, d = 1;
    size_t sideSize = 0;
    if (const uint8_t* side = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
        side && sideSize >= 9 * sizeof(int32_t)) {
        // The entries used below are 16.16 fixed point, so 65536 means 1.
        int32_t matrix[9];
        std::memcpy(matrix, side, sizeof matrix);
        // FFmpeg keeps the transpose of the affine form (x' = a x + c y,
        // y' = b x + d y) in which turns are measured clockwise.
        a = matrix[0] / 65536.0;
        b = matrix[3] / 65536.0;
        c = matrix[1] / 65536.0;
        d = matrix[4] / 65536.0;
    }
    const auto [width, height] = codedSize(context, video);
    const double codedWidth = width;
    const double codedHeight = height;
    // Size of the box around the transformed picture: for a quarter turn with a = 0, b = 1, c =
    // -1, d = 0, a coded 1920 × 1080 is shown as 1080 × 1920.
    const double shownWidth = std::round(std::fabs(a * codedWidth) + std::fabs(c * codedHeight));
    const double shownHeight = std::round(std::fabs(b * codedWidth) + std::fabs(d * codedHeight));
    // A size that codedSize could not find is 0 and ends here.
    if (!(shownWidth >= 1) || !(shownHeight >= 1)) fail(Case::unreadable);
    if (shownWidth > mediaDimensionLimit || shownHeight > mediaDimensionLimit ||
        shownWidth * shownHeight > double(mediaPixelLimit))
        fail(Case::dimensionsTooLarge);

    MediaInspection inspection;
    inspection.kind = VisualLayerKind::video;
    inspection.typeIdentifier = entryOf(type).mime;
    inspection.pixelWidth = int64_t(shownWidth);
    inspection.pixelHeight = int64_t(shownHeight);
    inspection.duration = duration;
    inspection.byteCount = byteCount;
    // With a = 0, b = 1 gives 1 turn and b = -1 gives -1, which the next line wraps to 3.
    const long turns = std::lround(std::atan2(b, a) / (std::numbers::pi / 2));
    inspection.rotationQuarterTurns = int(((turns % 4) + 4) % 4);
    // A negative determinant means the matrix flips the picture.
    inspection.isMirrored = a * d - b * c < 0;
    inspection.hasAudio = hasAudio;
    AVRational rate = video->avg_frame_rate;
    // 0/0 marks an unknown average, so the stream's base rate stands in; if its denominator is 0
    // too, no rate is reported.
    if (rate.num == 0 && rate.den == 0) rate = video->r_frame_rate;
    if (rate.den != 0) inspection.nominalFrameRate = av_q2d(rate);
    return inspection;
}

} // namespace

namespace {

std::string describeMediaFailure(Case kind)
{
    switch (kind) {
    case Case::unsupported: return localized("This media type is not supported.");
    case Case::unreadable: return localized("The media file could not be read.");
    case Case::dimensionsTooLarge: return localized("The media dimensions exceed the safe import limit.");
    case Case::tooManyFrames: return localized("The animated image has too many frames.");
    case Case::durationTooLong: return localized("The media duration exceeds the safe import limit.");
    }
    return {};
}

} // namespace

MediaPipelineError::MediaPipelineError(Case kind) : std::runtime_error(describeMediaFailure(kind)), kind_(kind) {}

std::string MediaPipelineError::errorDescription() const { return describeMediaFailure(kind_); }

void validatePixelDimensions(std::optional<int64_t> width, std::optional<int64_t> height)
{
    // Missing or non-positive sides point to a broken header, not to a picture that is too large,
    // hence the different error.
    if (!width || !height || *width < 1 || *height < 1) fail(Case::unreadable);
    // Both sides are at most 16384 before they are multiplied, so nothing overflows.
    if (*width > mediaDimensionLimit || *height > mediaDimensionLimit) fail(Case::dimensionsTooLarge);
    if (*width * *height > mediaPixelLimit) fail(Case::dimensionsTooLarge);
}

double animatedImageFrameDelay(const std::optional<AnimatedImageFrameTiming>& timing)
{
    if (!timing) return 0.1;
    // The unclamped delay wins over the other one; a frame with neither gets 0.1.
    double delay = timing->unclampedDelay ? *timing->unclampedDelay : timing->delay ? *timing->delay : 0.1;
    if (!std::isfinite(delay)) return 0.1;
    // 0 and 0.01 both become 0.02, while 0.05 is kept.
    return delay <= 0.02 ? 0.02 : delay;
}

std::vector<double> animatedImageFrameDelays(std::span<const std::optional<AnimatedImageFrameTiming>> frames)
{
    std::vector<double> delays;
    delays.reserve(frames.size());
    for (const auto& frame : frames) delays.push_back(animatedImageFrameDelay(frame));
    return delays;
}

size_t animatedImageFrameIndex(std::span<const double> delays, double seconds)
{
    if (delays.size() < 2) return 0;
    double total = 0;
    for (double delay : delays) total += delay;
    if (!std::isfinite(total) || !(total > 0)) return 0;
    double t = 0;
    // Times past the end hold on the last frame instead of looping. With delays 0.1 and 0.2, 5
    // seconds becomes 0.2999; taking off 0.1 leaves 0.1999, below 0.2, so the index is 1. A
    // negative or non-finite time shows the first frame.
    if (std::isfinite(seconds) && seconds > 0 && total - 0.0001 > 0) t = std::min(total - 0.0001, seconds);
    for (size_t i = 0; i < delays.size(); ++i) {
        // The comparison is strict, so a time equal to the first delay already belongs to the
        // second frame.
        if (delays[i] > t) return i;
        t -= delays[i];
    }
    return delays.size() - 1;
}

MediaInspection MediaInspection::inspect(const std::filesystem::path& file)
{
    struct stat info {};
    // lstat looks at a link itself, so a link is refused below rather than followed.
    if (::lstat(file.c_str(), &info) != 0) failSystem(file, errno);
    // Directories, pipes, devices and links are not media files.
    if (!S_ISREG(info.st_mode)) fail(Case::unreadable);
    if (info.st_size > mediaByteLimit)
        throw CompositionError::resourceLimitExceeded(CompositionError::mediaIsTooLarge);

    // The file is read through this descriptor, so a link swapped in after
    // the check above is refused rather than followed.
    Descriptor fd;
    // O_NONBLOCK keeps the open from hanging on a pipe put in the file's place.
    fd.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd.fd < 0) {
        if (errno == ELOOP) fail(Case::unreadable);
        failSystem(file, errno);
    }
    // Type and size are checked again on the descriptor, since the name may have been given to
    // another file after lstat. The byte count reported comes from here.
    struct stat opened {};
    if (::fstat(fd.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) fail(Case::unreadable);
    if (opened.st_size > mediaByteLimit)
        throw CompositionError::resourceLimitExceeded(CompositionError::mediaIsTooLarge);

    std::array<uint8_t, 64> head{};
    // pread leaves the file offset at 0. The duplicates given to the readers share that offset and
    // have to start at the first byte.
    const ssize_t read = ::pread(fd.fd, head.data(), head.size(), 0);
    if (read < 0) failSystem(file, errno);
    std::optional<MediaType> type = typeFromBytes(head.data(), size_t(read));
    // The name only fills in for unknown bytes; the chosen reader still has to accept the content.
    if (!type) type = typeFromExtension(file);
    if (!type) fail(Case::unsupported);
    if (entryOf(*type).isImage) return inspectImage(fd, *type, int64_t(opened.st_size));
    return inspectVideo(file, fd, *type, int64_t(opened.st_size));
}

std::optional<std::string> mediaContentType(const std::filesystem::path& file)
{
    // Nothing is parsed beyond the signature, and file errors are not thrown: a file that cannot
    // be opened, a link included, gives nothing, and a failed read leaves the extension to decide.
    Descriptor fd;
    fd.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd.fd < 0) return std::nullopt;
    std::array<uint8_t, 64> head{};
    const ssize_t read = ::pread(fd.fd, head.data(), head.size(), 0);
    std::optional<MediaType> type = read > 0 ? typeFromBytes(head.data(), size_t(read)) : std::nullopt;
    if (!type) type = typeFromExtension(file);
    if (!type) return std::nullopt;
    return std::string(entryOf(*type).mime);
}

MediaInspector::MediaInspector(MainExecutor& main)
    : main_(main), queue_(std::make_unique<SerialQueue>("local.velorama.media-inspection"))
{
}

MediaInspector::~MediaInspector() = default;

void MediaInspector::inspect(std::filesystem::path file, std::function<void(Result)> completion)
{
    // The job reaches main_ through this, so the inspector has to exist while it runs. The posted
    // task holds only its own completion and result.
    queue_->async([this, file = std::move(file), completion = std::move(completion)]() mutable {
        Result result;
        try {
            result.inspection = MediaInspection::inspect(file);
        } catch (...) {
            // The exception is carried to the main executor as a pointer, so the completion gets
            // either an inspection or this error.
            result.error = std::current_exception();
        }
        main_.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

} // namespace velorama
