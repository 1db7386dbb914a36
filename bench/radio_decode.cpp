// A station's audio path before playback: framing and decoding 20 s of a
// 320 kbps 44.1 kHz stereo MP3 and of 256 kbps AAC-LC (each under 2 % of one
// core: the core_share counter is CPU time ÷ audio time, printed as a time,
// so "1.2ms" reads 0.12 %), and taking the ICY blocks out of 1 MiB with a
// block every 16,000 bytes (under 1 ms).
//
// The audio is ffmpeg's own sine generator, encoded by ffmpeg when the
// benchmark starts.

#include "radio/ICYAudioDemultiplexer.h"
#include "radio/RadioStreamDecoder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace velorama {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 20;

std::vector<uint8_t> encodedSine(const std::string& name, const std::string& encoder)
{
    const fs::path file = fs::temp_directory_path() / ("velorama-bench-" + std::to_string(::getpid()) + "-" + name);
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                                std::to_string(int(kSeconds)) + "' -f lavfi -i 'sine=frequency=660:sample_rate=44100:duration=" +
                                std::to_string(int(kSeconds)) + "' -filter_complex amerge=inputs=2 " + encoder + " '" +
                                file.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(file);
    return bytes;
}

void decodeAll(benchmark::State& state, const std::vector<uint8_t>& bytes, RadioFileTypeHint hint)
{
    if (bytes.empty()) {
        state.SkipWithError("ffmpeg could not encode the fixture");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        RadioStreamDecoder decoder(hint);
        frames = 0;
        for (size_t at = 0; at < bytes.size(); at += 16'384) {
            decoder.feed(std::span(bytes).subspan(at, std::min<size_t>(16'384, bytes.size() - at)));
            while (auto buffer = decoder.nextBuffer()) frames += buffer->frameLength;
        }
        benchmark::DoNotOptimize(frames);
    }
    const double audioSeconds = double(frames) / 44100;
    state.counters["audio_s"] = audioSeconds;
    // CPU seconds per audio second: the share of one core playback takes.
    state.counters["core_share"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeMp3_320k(benchmark::State& state)
{
    static const auto bytes = encodedSine("mp3", "-c:a libmp3lame -b:a 320k -f mp3");
    decodeAll(state, bytes, RadioFileTypeHint::none);
}
BENCHMARK(BM_DecodeMp3_320k)->Unit(benchmark::kMillisecond);

void BM_DecodeAacLc_256k(benchmark::State& state)
{
    static const auto bytes = encodedSine("aac", "-c:a aac -b:a 256k -f adts");
    decodeAll(state, bytes, RadioFileTypeHint::adts);
}
BENCHMARK(BM_DecodeAacLc_256k)->Unit(benchmark::kMillisecond);

void BM_DemultiplexOneMebibyte(benchmark::State& state)
{
    constexpr int64_t interval = 16'000;
    std::mt19937 random(7);
    std::vector<uint8_t> body;
    const std::string block = "StreamTitle='Night Drive';StreamUrl='';";
    const size_t blockLength = (block.size() + 15) / 16;
    while (body.size() < 1'048'576) {
        for (int64_t i = 0; i < interval; ++i) body.push_back(uint8_t(random()));
        body.push_back(uint8_t(blockLength));
        body.insert(body.end(), block.begin(), block.end());
        body.insert(body.end(), blockLength * 16 - block.size(), 0);
    }
    body.resize(1'048'576);
    std::vector<uint8_t> audio;
    audio.reserve(body.size());
    for (auto _ : state) {
        ICYAudioDemultiplexer demultiplexer(interval);
        audio.clear();
        for (size_t at = 0; at < body.size(); at += 16'384)
            demultiplexer.consume(std::span(body).subspan(at, std::min<size_t>(16'384, body.size() - at)), audio);
        benchmark::DoNotOptimize(audio.data());
    }
}
BENCHMARK(BM_DemultiplexOneMebibyte)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
