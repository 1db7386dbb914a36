// Encoding and decoding Custom Visual documents: a large document (256 layers,
// each with text and 64 parameters), a list of 1,024 mappings, and the typical
// one-layer document, whose decoding should stay under 50 µs.

#include "model/catalog/VisualDocument.h"
#include "platform/JsonWriter.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

// Starts from a generated document, so the fields not set here keep the generator's values, then
// fills in its own layers. The layers hold 256 × 64 = 16,384 parameters between them.
VisualDocument largeDocument()
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Large");
    // Drops the generated layers, so the count is exactly 256 whatever the generator puts in.
    document.layers.clear();
    for (int i = 0; i < 256; ++i) {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.name = "Layer " + std::to_string(i);
        layer.kind = VisualLayerKind::text;
        layer.zIndex = i;
        TextLayerContent text = TextLayerContent::defaultContent();
        // The line break has to be escaped in JSON, so every layer's text takes the encoder and
        // the parser through an escape.
        text.text = "Line one of layer " + std::to_string(i) + "\nand a second line";
        text.stroke = TextStrokeStyle{2, 0, 0, 0, 1};
        text.glow = TextGlowStyle{8, 0.5, 1, 1, 1, 1};
        layer.text = text;
        // Sixty-fourths are exact in binary: p = 1 gives 0.015625 and p = 63 gives 0.984375, so
        // the values stay below 1.
        for (int p = 0; p < 64; ++p) layer.visualParameters["parameter" + std::to_string(p)] = p / 64.0;
        document.layers.push_back(layer);
    }
    return document;
}

// Alternates the two kinds of source: even positions get an LFO, odd ones the bass band, so a
// count of 2 gives one of each. Every target names a fresh random layer id, not one of the
// document's own layers, so the list suits coding but does not drive a real layer.
std::vector<ModulationMapping> mappings(size_t count)
{
    std::vector<ModulationMapping> list;
    for (size_t i = 0; i < count; ++i) {
        list.push_back({.id = Uuid::random(),
                        .source = i % 2 ? ModulationSource::audioBand("bass") : ModulationSource::lfo(0.25, 0.1),
                        .target = ModulationTarget::layerProperty(Uuid::random(), "opacity"),
                        .amount = 0.8,
                        .offset = 0.1,
                        .minimum = 0,
                        .maximum = 1,
                        .attackSeconds = 0.05,
                        .releaseSeconds = 0.3,
                        .curve = ModulationCurve::smoothStep,
                        .combineMode = ModulationCombineMode::multiplicative,
                        .isInverted = false,
                        .isEnabled = true});
    }
    return list;
}

// The caller builds the document before the loop, so only the encoding is timed. The size reported
// is that of the last text made.
void encodeDocument(benchmark::State& state, const VisualDocument& document)
{
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = encodeVisualDocument(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}

// Encodes once, ahead of the loop, to get the input text. Parsing is inside the loop, so the
// figure is for parsing and decoding together.
void decodeDocument(benchmark::State& state, const VisualDocument& document)
{
    const std::string text = encodeVisualDocument(document);
    for (auto _ : state) {
        VisualDocument decoded = decodeVisualDocument(Json::parse(text));
        benchmark::DoNotOptimize(decoded);
    }
}

void BM_EncodeLargeDocument(benchmark::State& state) { encodeDocument(state, largeDocument()); }
void BM_DecodeLargeDocument(benchmark::State& state) { decodeDocument(state, largeDocument()); }

void BM_EncodeMappingList(benchmark::State& state)
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Mapped");
    document.modulation = mappings(1024);
    encodeDocument(state, document);
}

void BM_DecodeMappingList(benchmark::State& state)
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Mapped");
    // Gives 512 LFO mappings and 512 bass mappings.
    document.modulation = mappings(1024);
    decodeDocument(state, document);
}

// Parsing the text and decoding it, as the library reads a file.
void BM_DecodeTypicalDocument(benchmark::State& state)
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Tidal Horizon");
    document.modulation = mappings(2);
    decodeDocument(state, document);
}

BENCHMARK(BM_EncodeLargeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMappingList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMappingList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTypicalDocument)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
