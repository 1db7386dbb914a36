// Shipped asset reading: LZFSE decoding of raw and FSE blocks, verifying a
// large byte-plane container, and de-duplicating a journey model's vertices.
// Targets: raw blocks >= 2 GB/s, FSE >= 150 MB/s of output, a 64 MiB method-2
// container verified in under 0.5 s, 200,000 records de-duplicated in under
// 50 ms. Decoding with a decoder made beforehand must not allocate.

#include "platform/LzfseDecoder.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/LzfseRawWriter.h"
#include "velorama-pack/SourcedContainerWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include "support/LzfseReferenceVectors.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace velorama {
namespace {

// Measures three stages of asset reading on inputs built in memory from fixed seeds or formulas,
// so runs are comparable. The two decoding benchmarks differ only in their stream and share one
// loop, which checks the output size and counts allocations. The container benchmark goes through
// a temporary file, and the last one turns a flat triangle list into indexed blocks. Building the
// input stays outside the timed loops.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937_64 random(7);
    std::vector<uint8_t> out(n);
    // Writes whole 8-byte words only; a length that is not a multiple of 8 would leave its last
    // bytes zero.
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = random();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// The caller passes the exact decoded size, which serves as the buffer's capacity, the success
// check and the basis of the throughput figure.
void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& stream, size_t outputSize)
{
    // The decoder and the output buffer must be made before the counter is read, or their own
    // allocations would count against the decoding.
    LzfseDecoder decoder;
    std::vector<uint8_t> out(outputSize);
    const long before = long(testing::allocationsOnThisThread());
    for (auto _ : state) {
        const size_t n = decoder.decode(stream.data(), stream.size(), out.data(), out.size());
        if (n != outputSize) state.SkipWithError("the stream did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    // Read before the counters are touched, since filling them may allocate too. The count covers
    // this thread alone.
    const long made = long(testing::allocationsOnThisThread()) - before;
    state.counters["allocations"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
    if (made != 0) state.SkipWithError("decoding allocated");
    // Counts decoded bytes, not stream bytes, so the reported rate is output per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(outputSize));
}

void BM_LzfseRawBlocks(benchmark::State& state)
{
    const std::vector<uint8_t> payload = randomBytes(64u << 20);
    decodeLoop(state, pack::writeRawLzfse(payload), payload.size());
}
BENCHMARK(BM_LzfseRawBlocks)->Unit(benchmark::kMillisecond);

// The reference encoder's FSE block repeated: many "bvx2" blocks in one stream.
void BM_LzfseFseBlocks(benchmark::State& state)
{
    const std::vector<uint8_t> block = velorama::testing::fseV2ReferenceVector();
    constexpr size_t copies = 2000, blockOutput = 4668;
    std::vector<uint8_t> stream;
    // Leaves off each copy's last four bytes, the end-of-stream marker: kept, it would end the
    // decoding after the first block. One marker is added after the last copy, and the whole
    // stream decodes to 2000 * 4668 = 9,336,000 bytes.
    for (size_t i = 0; i < copies; ++i) stream.insert(stream.end(), block.begin(), block.end() - 4);
    stream.insert(stream.end(), {'b', 'v', 'x', '$'});
    decodeLoop(state, stream, copies * blockOutput);
}
BENCHMARK(BM_LzfseFseBlocks)->Unit(benchmark::kMillisecond);

void BM_ByteplaneContainer64MiB(benchmark::State& state)
{
    // A VAM1 payload of float records: the case byte planes are made for.
    constexpr size_t records = (64u << 20) / 48;
    // 64 MiB divided by 48 bytes a record rounds down to 1,398,101 records, 16 bytes short of the
    // full size.
    std::vector<MeshVertex> vertices(records);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (MeshVertex& v : vertices) {
        v.position = {coordinate(random), coordinate(random), coordinate(random), 1};
        v.normal = {0, 1, 0, 0};
        v.color = {0.5f, 0.4f, 0.3f, 1};
    }
    const std::vector<uint8_t> payload = pack::writeVam1(vertices, 1);
    const auto file = std::filesystem::temp_directory_path() / ("velorama-bench-" + std::to_string(::getpid()) + ".vamesh");
    {
        // The inner scope frees the container before timing, and the temporary stream closes at
        // the end of its statement, so the file is complete when the loop first reads it.
        const std::vector<uint8_t> container = pack::writeSourcedContainer(payload, SourcedPayload::methodBytePlanes);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(container.data()),
                                                    std::streamsize(container.size()));
    }
    // Each pass opens and reads the file again and allocates a new payload, so the time covers
    // file access as well as verification.
    for (auto _ : state) {
        const std::vector<uint8_t> read =
            readSourcedPayload(file, int64_t(payload.size()), false, SourcedPayload::journeyMaximumLength);
        if (read.size() != payload.size()) state.SkipWithError("wrong payload");
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_ByteplaneContainer64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A grid model as a plain triangle list: most vertices are shared by six triangles.
void BM_Deduplicate200kRecords(benchmark::State& state)
{
    constexpr int columns = 184;
    std::vector<MeshVertex> records;
    // The height depends only on x and z, so a corner computed for neighbouring cells comes out
    // identical and can be merged.
    const auto at = [](int x, int z) {
        return MeshVertex{{float(x), 0.25f * float((x * 7 + z * 3) % 5), float(z), 1}, {0, 1, 0, 0}, {1, 1, 1, 1}};
    };
    for (int z = 0; records.size() < 200000; ++z) {
        for (int x = 0; x < columns && records.size() < 200000; ++x) {
            // Two triangles per cell, six records. A row of 184 cells gives 1,104, so 200,000
            // records fill 181 rows and stop partway through the next; the grid then holds 33,700
            // distinct vertices.
            for (const MeshVertex& v : {at(x, z), at(x + 1, z), at(x, z + 1), at(x, z + 1), at(x + 1, z), at(x + 1, z + 1)})
                if (records.size() < 200000) records.push_back(v);
        }
    }
    const std::vector<uint8_t> payload = pack::writeVam1(records, 1);
    size_t unique = 0;
    for (auto _ : state) {
        const SourcedMeshBlocks blocks = readSourcedMesh(payload, 200000, 1);
        // The vertex block is counted in bytes; a record is three vectors of four floats, 48
        // bytes.
        unique = blocks.vertices.size() / 48;
        benchmark::DoNotOptimize(blocks.indices);
    }
    state.counters["unique"] = double(unique);
}
BENCHMARK(BM_Deduplicate200kRecords)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorama
