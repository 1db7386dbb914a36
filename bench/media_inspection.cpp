// Inspecting imported media from their headers: a 4,000-frame GIF (under
// 50 ms), a 1920×1080 PNG and JPEG (under 1 ms each), and the library's gate
// over a document of 256 layers and 1,024 mappings (under 1 ms).

#include "composition/model/MediaInspection.h"
#include "composition/model/VisualEnvelopeValidation.h"
#include "support/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>

namespace velorama {
namespace {

namespace fs = std::filesystem;

// Measures how long MediaInspection::inspect takes on picture files and how long
// validateVisualEnvelope takes on a large document. The GIF, PNG and JPEG bytes are built in
// memory and written to the temporary folder under a name that carries the process id; inspectLoop
// then times the inspection and deletes the file. Because the loop deletes it, each run of a
// benchmark function has to write its file again first. The document benchmark uses no file: it
// fills an envelope in memory and validates the same one on every pass.
fs::path benchFile(const std::string& name)
{
    return fs::temp_directory_path() / ("velorama-bench-" + std::to_string(::getpid()) + "-" + name);
}

// The stream is a temporary that dies at the end of the statement, which flushes and closes the
// file before an inspection opens it.
void write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> gifOfFrames(int frames)
{
    std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 64, 0, 64, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // Each frame adds 8 bytes of control block and 15 bytes of a 1×1 image. With the 19 bytes
    // before the loop and the closing byte, 4,000 frames make 92,020 bytes.
    for (int i = 0; i < frames; ++i) {
        gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 4, 0, 0, 0});
        gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    }
    gif.push_back(0x3B);
    return gif;
}

std::vector<uint8_t> jpegOf(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    // Here x counts bytes, not pixels, and the sum wraps at 256. The pixel at column 10 of row 5
    // starts at byte 30 and gets 35, 36 and 37.
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < size_t(width) * 3; ++x) rgb[size_t(y) * size_t(width) * 3 + x] = uint8_t(x + size_t(y));
    return testing::jpegPictureBytes(width, height, rgb);
}

// A real 1920×1080 PNG: header chunks followed by stored image data.
std::vector<uint8_t> pngOf(uint32_t width, uint32_t height)
{
    // CRC-32 as PNG defines it, worked out bit by bit without a table. The term 0u - (c & 1) is
    // all ones when the low bit is set and zero otherwise, so the polynomial is mixed in only for
    // a set bit.
    auto crc = [](const uint8_t* data, size_t size) {
        uint32_t c = 0xffffffff;
        for (size_t i = 0; i < size; ++i) {
            c ^= data[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    // PNG integers go most significant byte first: 1920 is written as 00 00 07 80.
    auto be = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        be(out, uint32_t(data.size()));
        // The length field counts the data alone, but the checksum covers the type and the data.
        // The start is therefore taken after the length has been appended.
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be(out, crc(out.data() + start, out.size() - start));
    };
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    be(header, width);
    be(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", header);
    // Width is widened to size_t before the multiplication, so the product is not limited to 32
    // bits. For 1920×1080 this gives 1,036,800 zero bytes, an eighth of the raw size at four bytes
    // a pixel.
    chunk(png, "IDAT", std::vector<uint8_t>(size_t(width) * height * 4 / 8, 0));
    chunk(png, "IEND", {});
    return png;
}

void inspectLoop(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        MediaInspection inspection = MediaInspection::inspect(path);
        benchmark::DoNotOptimize(inspection);
    }
    fs::remove(path);
}

void BM_InspectGif4000Frames(benchmark::State& state)
{
    const fs::path path = benchFile("frames.gif");
    write(path, gifOfFrames(4000));
    inspectLoop(state, path);
}

void BM_InspectPng1080p(benchmark::State& state)
{
    const fs::path path = benchFile("frame.png");
    write(path, pngOf(1920, 1080));
    inspectLoop(state, path);
}

void BM_InspectJpeg1080p(benchmark::State& state)
{
    const fs::path path = benchFile("frame.jpg");
    write(path, jpegOf(1920, 1080));
    inspectLoop(state, path);
}

void BM_GateLargeDocument(benchmark::State& state)
{
    FormatEnvelope<VisualDocument> envelope{std::string(visualFormatName), 1, 1, {}};
    VisualDocument& document = envelope.payload;
    document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Gate");
    // Adds 255 layers behind whatever makeGenerated placed, each with its own id and its own path,
    // from ab/1.png to ab/255.png.
    for (int i = 1; i < 256; ++i) {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.name = "Layer " + std::to_string(i);
        layer.kind = VisualLayerKind::image;
        layer.media = MediaReference{.relativePath = "ab/" + std::to_string(i) + ".png",
                                     .originalFilename = "a.png",
                                     .mediaTypeIdentifier = "image/png",
                                     .byteCount = 1000,
                                     .pixelWidth = 100,
                                     .pixelHeight = 100,
                                     .frameCount = 1};
        layer.text = TextLayerContent::defaultContent();
        document.layers.push_back(layer);
    }
    // The mappings share one source and one target and differ only in their ids.
    for (int i = 0; i < 1024; ++i)
        document.modulation.push_back({.id = Uuid::random(),
                                       .source = ModulationSource::beatPulse(),
                                       .target = ModulationTarget::globalIntensity(),
                                       .maximum = 1,
                                       .isEnabled = true});
    // One call outside the loop keeps any first-call cost out of the timing.
    validateVisualEnvelope(envelope);
    for (auto _ : state) validateVisualEnvelope(envelope);
}

BENCHMARK(BM_InspectGif4000Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectPng1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InspectJpeg1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GateLargeDocument)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
