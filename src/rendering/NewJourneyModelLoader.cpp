/*
 * Finds a journey's row in a fixed table of model names and loads each model named there from
 * disk. For each model the manifest comes first, because its checked counts give the payload
 * length to ask for; the payload's header and indices are then held against the same counts. Only
 * after that is a single-frame "page" subdivided. Errors leave as exceptions and the map under
 * construction is local, so a failure part way drops the models already read.
 */
#include "rendering/NewJourneyModelLoader.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "platform/LittleEndian.h"
#include "platform/TaskCancelledError.h"
#include "rendering/NewJourneyPageSubdivision.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedMeshError.h"
#include "rendering/SourcedPayload.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velorama::journey {

namespace {

using littleEndian::load32;


// Reads the whole file in chunks until read() returns 0, so the file's size need not be known
// beforehand. An empty file gives an empty string, which the JSON parser then refuses.
std::string readManifestText(const std::filesystem::path& file)
{
    // Takes errno at the moment it is called, so nothing that could change errno may come between
    // the failed call and this one.
    const auto fail = [&](const char* what) {
        throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::system_category()));
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open journey manifest");
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal cut the call short before any data was read; the same read is tried again.
            if (errno == EINTR) continue;
            // close() may overwrite errno, so the read's own error is kept and put back for
            // fail().
            const int error = errno;
            ::close(fd);
            errno = error;
            fail("cannot read journey manifest");
        }
        if (n == 0) break;
        text.append(chunk, size_t(n));
    }
    ::close(fd);
    return text;
}

} // namespace

const std::vector<std::vector<std::string>>& journeyModelNames()
{
    // A row's position is the journey's catalogue index, so rows may not be reordered or removed
    // on their own: the dune-grid row, for one, must stay at 12 to agree with deepSceneryStyle.
    // The table is built at the first call and lives until the program ends, which lets callers
    // keep the reference.
    static const std::vector<std::vector<std::string>> names = {
        {"rock"},
        {"rock", "fish", "coral-staghorn", "coral-elkhorn"},
        {"cloth"},
        {"express-lead", "express-coach", "track", "facade", "rail-lamp", "tree"},
        {"lantern", "rock", "tree", "river-bird"},
        {"facade", "facade-window", "street-lamp"},
        {"lighthouse-qualified", "rock"},
        {"butterfly", "fern", "tree", "river-bird"},
        {"shelf", "book", "book-shelf", "book-variant-5", "book-variant-10", "book-variant-15", "page", "chandelier"},
        {"whale", "fish", "rock"},
        {"mushroom-04", "mushroom-01", "mushroom-08", "mushroom-02", "mycelium-strands", "rock"},
        {"armillary", "atrium-arch", "atrium-pillar"},
        {"dune-grid", "rock"},
        {"atrium-arch", "atrium-pillar", "bronze-bell", "bell-handle", "bell-clapper", "bell-suspension"},
    };
    return names;
}

const std::vector<std::string>& modelsWithFarForms()
{
    static const std::vector<std::string> names = {"mushroom-04",    "mushroom-01",   "mushroom-08", "mushroom-02",
                                                  "coral-staghorn", "coral-elkhorn", "fish"};
    return names;
}

std::string farFormName(const std::string& model) { return model + "-far"; }

ModelSource loadModelSource(const std::string& name, const std::filesystem::path& folder)
{
    ModelSource source;
    source.manifest = Manifest::decodeText(readManifestText(folder / (name + ".json")));
    const Manifest& m = source.manifest;
    // Throws on counts out of limits, so the narrowing casts and the offsets below work with small
    // positive numbers.
    const int64_t length = m.expectedPayloadLength();
    source.data = readSourcedPayload(folder / (name + ".vamesh"), length, false, SourcedPayload::journeyMaximumLength);

    const uint8_t* header = source.data.data();
    const bool indexed = m.uniqueVertices.has_value();
    // The header is four little-endian 32-bit words that must repeat what the manifest says. An
    // indexed model with U = 100 and V = 300 needs the vam2 tag, 2, 100, 300; a plain one with V =
    // 300 and F = 2 needs the vam1 tag, 1, 300, 2.
    const uint32_t expected[4] = {
        indexed ? SourcedPayload::vam2 : SourcedPayload::vam1,
        indexed ? 2u : 1u,
        uint32_t(indexed ? *m.uniqueVertices : m.vertices),
        uint32_t(indexed ? m.vertices : m.frames),
    };
    for (int i = 0; i < 4; ++i)
        if (load32(header + 4 * i) != expected[i]) throw SourcedMeshError::invalidVertexStream(name);

    // The indices follow the header and the U vertex records. Each has to be below U, or it would
    // name a record past the end of the vertex block.
    if (indexed) {
        const uint8_t* indices = header + sourcedMeshHeaderSize + sourcedVertexRecordSize * size_t(*m.uniqueVertices);
        const uint32_t unique = uint32_t(*m.uniqueVertices);
        for (int64_t i = 0; i < m.vertices; ++i)
            if (load32(indices + 4 * i) >= unique) throw SourcedMeshError::indexNotBelowUniqueCount();
    }

    // Subdivision handles one frame only, so a "page" with more frames is returned as read. The
    // result brings its own manifest, since the counts and ranges read from disk no longer fit the
    // new bytes.
    if (name == "page" && m.frames == 1) return subdividePageSource(m.vertices, m.materials, m.ranges, source.data);
    return source;
}

std::map<std::string, ModelSource> loadJourneyModel(const VisualSystemID& world,
                                                    const std::filesystem::path& resourcesFolder, std::stop_token stop)
{
    const std::optional<int> journey = NewJourneyCatalog::index(world);
    const auto& table = journeyModelNames();
    // Tested before the index is used on the table: a journey the catalogue knows but the table
    // has no row for is refused as well.
    if (!journey || *journey < 0 || size_t(*journey) >= table.size()) throw SourcedMeshError::unknownMusicalJourney();
    const std::filesystem::path folder = resourcesFolder / "SourcedForest" / "NewJourneys";

    std::map<std::string, ModelSource> models;
    for (const std::string& name : table[size_t(*journey)]) {
        if (stop.stop_requested()) throw TaskCancelledError();
        // The map orders models by name, so the table's loading order does not survive in the
        // result.
        models.insert_or_assign(name, loadModelSource(name, folder));
    }
    if (stop.stop_requested()) throw TaskCancelledError();
    return models;
}

} // namespace velorama::journey
