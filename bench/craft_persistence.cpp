// The Craft media library and saved documents: importing a 100 MB file (its
// throughput, and how far peak resident memory rises above the start: the
// checksum and the copy stream, so it must stay within 4 MB), listing 200
// saved documents on the repository's worker (under 200 ms), and exporting
// and importing a package of 100 MB of media (streamed: within 8 MB each).

#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "platform/MainExecutor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace velorama;

// Owns one uniquely named temporary folder for the life of a benchmark. Declare it before whatever
// uses the folder: locals and members are destroyed in reverse order, so the deletion then comes
// last.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a mutable string rather
        // than a literal.
        std::string pattern = (fs::temp_directory_path() / "craft-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The CRC-32 that PNG chunks end with.
uint32_t chunkCrc(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction turns the low bit into a mask: 1 gives 0xffffffff and the polynomial is
        // applied, 0 gives 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Writes length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, and `type` must point to at least four characters.
void appendChunk(std::string& out, const char* type, const std::string& data)
{
    // PNG integers go most significant byte first, so the 13 bytes of IHDR data give a length of
    // 00 00 00 0d.
    const auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
    };
    be32(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(chunkCrc(body));
}

// A PNG whose header the inspection reads (640×360 RGB), followed by seeded
// noise up to `size` bytes: the importer hashes and copies every byte.
void writeLargePng(const fs::path& file, size_t size)
{
    std::string header = "\x89PNG\r\n\x1a\n";
    // Width is 2 × 256 + 128 = 640 and height 256 + 104 = 360, followed by 8 bits per channel and
    // colour type 2, RGB. The cast on 0x80 is needed where char is signed, because a braced list
    // refuses the narrowing.
    std::string ihdr = {0, 0, 2, char(0x80), 0, 0, 1, 0x68, 8, 2, 0, 0, 0};
    appendChunk(header, "IHDR", ihdr);
    appendChunk(header, "IDAT", "");
    appendChunk(header, "IEND", "");
    std::ofstream out(file, std::ios::binary);
    out << header;
    // The seed is fixed, so files of equal size have identical bytes from run to run.
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    // The 57 header bytes count towards the size and the last block is cut to fit: 10,000,000
    // bytes take nine whole blocks and then 562,759 bytes.
    for (size_t written = header.size(); written < size; written += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t value = random();
            std::memcpy(block.data() + i, &value, 8);
        }
        out.write(block.data(), std::streamsize(std::min(block.size(), size - written)));
    }
}

// Reads one kB figure from Linux's status file. The field must include its colon, as strtoll
// starts right after it, skips the blanks and stops at the unit. A field that isn't found gives 0.
int64_t statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtoll(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

void resetPeakResident()
{
    // Writing 5 makes Linux lower VmHWM to the current resident size. The temporary stream closes
    // at the end of the statement, so the reset has happened before the next status read.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ImportHundredMegabytes(benchmark::State& state)
{
    ScratchFolder scratch;
    const size_t size = 100'000'000;
    const fs::path source = scratch.path / "noise.png";
    writeLargePng(source, size);
    MainExecutor main;
    CraftMediaLibrary library(main, scratch.path / "Media");
    // One import first, so the code it runs is paged in before memory is measured.
    fs::remove_all(library.importMediaAndWait(source, Uuid::random()).localURL.parent_path().parent_path());
    // Keeps the worst iteration rather than an average, so one bad import shows.
    double largestRise = 0;
    for (auto _ : state) {
        // Without the reset, an earlier, higher peak would hide this import's rise. A start of
        // 50,000 kB and a peak of 53,072 kB count as 3 MB.
        resetPeakResident();
        const int64_t start = statusKilobytes("VmHWM:");
        auto imported = library.importMediaAndWait(source, Uuid::random());
        const int64_t peak = statusKilobytes("VmHWM:");
        largestRise = std::max(largestRise, double(peak - start) / 1024.0);
        // Deleting the copy is untimed, and keeps the imports from piling up on disk.
        state.PauseTiming();
        fs::remove_all(imported.localURL.parent_path().parent_path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["peak_rise_MB"] = largestRise;
}
BENCHMARK(BM_ImportHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ListTwoHundredDocuments(benchmark::State& state)
{
    ScratchFolder scratch;
    MainExecutor main;
    CraftMediaLibrary library(main, scratch.path / "Media");
    CraftPackageRepository repository(main, library, scratch.path / "Documents");
    for (int i = 0; i < 200; ++i) {
        CraftDocument document = CraftDocument::starter(CraftStarterTemplate(i % 5));
        document.name = "Visual " + std::to_string(i);
        // Dates repeat every 37 documents, so 0, 37 and 74 share one second and the listing also
        // meets equal dates.
        document.modifiedAt = CraftDate{std::chrono::seconds{1772396107 + i % 37}};
        repository.saveAndWait(document, std::nullopt);
    }
    size_t listed = 0;
    for (auto _ : state) listed = repository.loadDocumentsAndWait().size();
    // Guards the timing: a listing that lost documents would look fast. Only the last iteration's
    // count is checked.
    if (listed != 200) state.SkipWithError("not every document was listed");
}
BENCHMARK(BM_ListTwoHundredDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten 10 MB noise PNGs imported into one library, as one document's media.
struct PackageSides {
    // Member order matters: the folder and executor come first because the later initialisers use
    // them, and each library precedes its repository.
    ScratchFolder scratch;
    MainExecutor main;
    CraftMediaLibrary exportMedia{main, scratch.path / "A/Media"};
    CraftPackageRepository exporter{main, exportMedia, scratch.path / "A/Documents"};
    // The importing side has its own folders, so it can't find the media already stored on the
    // exporting side.
    CraftMediaLibrary importMedia{main, scratch.path / "B/Media"};
    CraftPackageRepository importer{main, importMedia, scratch.path / "B/Documents"};
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    fs::path package = scratch.path / "bench.vrama";

    PackageSides()
    {
        for (int i = 0; i < 10; ++i) {
            const fs::path source = scratch.path / ("noise" + std::to_string(i) + ".png");
            writeLargePng(source, 10'000'000);
            // Imported under the document's own id, and the returned asset is what ties the file
            // to the document.
            document.media.push_back(exportMedia.importMediaAndWait(source, document.id).asset);
            fs::remove(source);
        }
    }
};

void BM_ExportHundredMegabytePackage(benchmark::State& state)
{
    PackageSides sides;
    // An untimed first export warms the code up, so its one-off memory isn't counted as a rise.
    sides.exporter.exportPackageAndWait(sides.document, sides.package, std::string("preview"));
    double largestRise = 0;
    for (auto _ : state) {
        resetPeakResident();
        const int64_t start = statusKilobytes("VmHWM:");
        sides.exporter.exportPackageAndWait(sides.document, sides.package, std::string("preview"));
        largestRise = std::max(largestRise, double(statusKilobytes("VmHWM:") - start) / 1024.0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100'000'000);
    state.counters["peak_rise_MB"] = largestRise;
}
BENCHMARK(BM_ExportHundredMegabytePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportHundredMegabytePackage(benchmark::State& state)
{
    PackageSides sides;
    sides.exporter.exportPackageAndWait(sides.document, sides.package, std::string("preview"));
    sides.importer.importPackageAndWait(sides.package);
    double largestRise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        // Empties the importing library so that each round has to write the media again. The root
        // itself goes too, hence its re-creation, all while the timer is paused.
        fs::remove_all(sides.importMedia.root(), ignored);
        fs::create_directories(sides.importMedia.root());
        state.ResumeTiming();
        resetPeakResident();
        const int64_t start = statusKilobytes("VmHWM:");
        sides.importer.importPackageAndWait(sides.package);
        largestRise = std::max(largestRise, double(statusKilobytes("VmHWM:") - start) / 1024.0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100'000'000);
    state.counters["peak_rise_MB"] = largestRise;
}
BENCHMARK(BM_ImportHundredMegabytePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
