// The visual library on disk: listing a thousand visuals (with the index
// rebuild it ends with), the rebuild alone, one save with its preview picture,
// and the throughput of a large media import, whose memory stays at one
// 1 MiB buffer however large the file.

#include "composition/VisualLibrary.h"
#include "composition/VisualMetadataIndex.h"
#include "platform/Uuid.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velorama;

namespace {

// Uses TMPDIR if it is set, otherwise /tmp. The process id keeps two runs at the same time apart,
// and the name keeps the benchmarks of one run apart. Whatever is already at that path is deleted
// first, so a second call with the same name wipes the folder of the first.
fs::path freshFolder(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp ? tmp : "/tmp") / ("velorama-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

VisualDocument oneLayerVisual(int n)
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Look " + std::to_string(n));
    document.origin = VisualDocumentOrigin::user;
    // Gives each visual its own time, 1000 to 1999 for the thousand, so no two tie when ordered by
    // it.
    document.modifiedAt = 1000 + n;
    return document;
}

struct ThousandVisuals {
    // Must stay above the library: members are initialised in the order declared, and the
    // library's path is built from this one.
    fs::path folder = freshFolder("list");
    VisualLibrary library{folder / "Velorama"};
    std::vector<VisualDocument> documents;

    ThousandVisuals()
    {
        for (int n = 0; n < 1000; ++n) {
            VisualDocument document = oneLayerVisual(n);
            // Writes the file directly in the library's envelope rather than through saveVisual,
            // which keeps the preview pictures out of the setup. The temporary stream closes at
            // the end of the statement, so each file is written out before the next begins.
            std::ofstream(library.visualFile(document.id))
                << encodeLibraryJson(FormatEnvelope<VisualDocument>{std::string(visualFormatName), 1, 1, document});
            documents.push_back(document);
        }
    }
    ~ThousandVisuals() { fs::remove_all(folder); }
};

void BM_ListThousandVisualsWithRebuild(benchmark::State& state)
{
    ThousandVisuals fixture;
    fixture.library.loadVisuals();  // warm cache
    for (auto _ : state) benchmark::DoNotOptimize(fixture.library.loadVisuals());
}
BENCHMARK(BM_ListThousandVisualsWithRebuild)->Unit(benchmark::kMillisecond);

void BM_RebuildThousandRows(benchmark::State& state)
{
    const fs::path folder = freshFolder("rebuild");
    std::vector<VisualDocument> documents;
    // Built before the index is opened, so making the documents is not part of the rebuild time.
    for (int n = 0; n < 1000; ++n) documents.push_back(oneLayerVisual(n));
    {
        VisualMetadataIndex index(folder / "Library.sqlite3");
        // The first pass meets a new index file; each later one meets the index left by the pass
        // before.
        for (auto _ : state) index.rebuild(documents);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RebuildThousandRows)->Unit(benchmark::kMillisecond);

void BM_SaveWithPicture(benchmark::State& state)
{
    const fs::path folder = freshFolder("save");
    {
        VisualLibrary library(folder / "Velorama");
        const VisualDocument document = oneLayerVisual(1);
        // The same document, with the same id, is saved each time, so only the first save meets a
        // library without it.
        for (auto _ : state) benchmark::DoNotOptimize(library.saveVisual(document));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_SaveWithPicture)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Import512MiB(benchmark::State& state)
{
    const fs::path folder = freshFolder("import");
    const fs::path source = folder / "large.bin";
    const int64_t size = 512ll << 20;
    {
        std::ofstream out(source, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        // Writes 536,870,912 / 1,048,576 = 512 chunks. The inner block closes the stream, so the
        // whole file is written out before the import reads it.
        for (int64_t i = 0; i < size / int64_t(chunk.size()); ++i) {
            // Makes neighbouring chunks differ. The value wraps after 256 chunks, so chunk 256 is
            // the same as chunk 0.
            chunk[0] = static_cast<char>(i);
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
    }
    MediaInspection inspection;
    // Filled in by hand, as the source is plain bytes and not a real video. The byte count matches
    // what was written above.
    inspection.typeIdentifier = "video/mp4";
    inspection.byteCount = size;
    {
        VisualLibrary library(folder / "Velorama");
        for (auto _ : state) {
            const MediaReference reference = library.importMedia(source, inspection);
            state.PauseTiming();
            // Deletes the copy with the timer paused, so the copies do not pile up on the disk and
            // the deletion is not counted.
            fs::remove_all(library.mediaFolder() / reference.relativePath);
            state.ResumeTiming();
        }
        state.SetBytesProcessed(state.iterations() * size);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_Import512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
