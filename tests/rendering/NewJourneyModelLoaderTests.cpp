/*
 * Tests the loading of journey models from the smallest piece upwards. Manifest limits and JSON
 * decoding come first, without files; then single models, each a JSON manifest with a .vamesh
 * payload, are written to a temporary folder and read back; last come whole journeys, found by
 * their visual ID. A payload has to agree with its manifest in length, layout and header. The kind
 * of failure matters throughout: numbered SourcedMeshError codes, DecodingError, filesystem errors
 * and cancellation are kept apart.
 */
#include "rendering/NewJourneyModelLoader.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "platform/TaskCancelledError.h"
#include "rendering/SourcedMeshError.h"
#include "rendering/SourcedPayload.h"
#include "support/TempDir.h"
#include "support/SanitizerSlowdown.h"
#include "velorama-pack/JourneyModelWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velorama {
namespace {

using namespace journey;
using Bytes = std::vector<uint8_t>;
using pack::SourcedVertexRecord;

// Only x differs between vertices, so a lost or reordered vertex shows up when payload bytes are
// compared. One record takes 48 bytes in a payload.
SourcedVertexRecord vertex(float x) { return {{x, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}}; }

// `n` counts the vertices of all frames together: six of them written with two frames make a
// payload of V 3, F 2.
std::vector<SourcedVertexRecord> vertices(int n)
{
    std::vector<SourcedVertexRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(vertex(float(i)));
    return out;
}

// The single range is start 0, count 3, material 0, so the result is valid only for `v` of at
// least 3. Giving `u` selects the indexed VAM2 layout; leaving it out selects VAM1.
Manifest manifest(int64_t v, int64_t f, std::optional<int64_t> u = std::nullopt)
{
    Manifest m;
    m.vertices = v;
    m.frames = f;
    m.uniqueVertices = u;
    m.materials = {{.name = "paper", .color = {1, 1, 1, 1}}};
    m.ranges = {{0, 3, 0}};
    return m;
}

// expectedPayloadLength() checks the limits before it gives a length, so calling it is enough to
// validate. An empty result means the manifest was accepted.
std::optional<int> codeOf(const Manifest& m)
{
    try {
        m.expectedPayloadLength();
        return std::nullopt;
    } catch (const SourcedMeshError& e) {
        return int(e.code());
    }
}

TEST(NewJourneyManifest, LimitsGiveCodesTwoAndFive)
{
    // Starts every case from the same valid V 6, F 1 manifest, so a refusal can only come from the
    // change applied.
    const auto with = [](auto change) {
        Manifest m = manifest(6, 1);
        change(m);
        return m;
    };
    // The limits are inclusive, and each refused case aims at one rule. Count 4 fits inside V 6
    // but is not a multiple of three; start 4 with count 3 ends at 7, one past V. The huge count
    // is a multiple of three, so it gets past that rule, and adding its start of 3 would overflow
    // int64_t: the bounds check must not rely on that sum.
    const struct {
        const char* name;
        Manifest m;
        std::optional<int> code;
    } cases[] = {
        {"V 200,000", with([](Manifest& m) { m.vertices = 200000; }), std::nullopt},
        {"V 200,001", with([](Manifest& m) { m.vertices = 200001; }), 2},
        {"V 0", with([](Manifest& m) { m.vertices = 0; m.ranges = {}; }), 2},
        {"F 32", with([](Manifest& m) { m.frames = 32; }), std::nullopt},
        {"F 33", with([](Manifest& m) { m.frames = 33; }), 2},
        {"F 0", with([](Manifest& m) { m.frames = 0; }), 2},
        {"3 colour numbers", with([](Manifest& m) { m.materials[0].color = {1, 1, 1}; }), 2},
        {"5 colour numbers", with([](Manifest& m) { m.materials[0].color = {1, 1, 1, 1, 1}; }), 2},
        {"count 0", with([](Manifest& m) { m.ranges = {{0, 0, 0}}; }), 2},
        {"count 4", with([](Manifest& m) { m.ranges = {{0, 4, 0}}; }), 2},
        {"start + count = V + 1", with([](Manifest& m) { m.ranges = {{4, 3, 0}}; }), 2},
        {"negative start", with([](Manifest& m) { m.ranges = {{-3, 3, 0}}; }), 2},
        {"start V, count 3", with([](Manifest& m) { m.ranges = {{6, 3, 0}}; }), 2},
        {"material out of the list", with([](Manifest& m) { m.ranges = {{0, 3, 1}}; }), 2},
        {"huge count", with([](Manifest& m) { m.ranges = {{3, INT64_MAX - 1, 0}}; }), 2},
        {"nothing to draw", with([](Manifest& m) { m.materials = {}; m.ranges = {}; }), std::nullopt},
        {"U with F 2", with([](Manifest& m) { m.uniqueVertices = 4; m.frames = 2; }), 5},
        {"U 0", with([](Manifest& m) { m.uniqueVertices = 0; }), 5},
        {"U = V + 1", with([](Manifest& m) { m.uniqueVertices = 7; }), 5},
        {"U = V", with([](Manifest& m) { m.uniqueVertices = 6; }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.m), c.code);
    }
    // A payload is a 16-byte header and 48 bytes per stored vertex: 16 + 48·3·2 = 304. With unique
    // vertices only those are stored, followed by a 4-byte index for each of the V vertices: 16 +
    // 48·4 + 4·6 = 232.
    EXPECT_EQ(manifest(3, 2).expectedPayloadLength(), 304);
    EXPECT_EQ(manifest(6, 1, 4).expectedPayloadLength(), 232);
    try {
        manifest(6, 1, 0).expectedPayloadLength();
    } catch (const SourcedMeshError& e) {
        EXPECT_FALSE(e.description());   // codes 5 and 6 carry no text
    }
}

TEST(NewJourneyManifest, DecodingIsStrictAboutTypesAndLenientAboutExtras)
{
    // An integer may be written as 1.0, null in an optional field means absent, and unknown keys
    // such as "roughness" are skipped.
    const Manifest decoded = Manifest::decodeText(R"({
        "vertices": 6, "frames": 1.0, "uniqueVertices": null, "comment": "ignored",
        "materials": [{"name": "bark", "color": [0.5, 0.4, 0.3, 1], "texture": "bark", "normal": null,
                       "roughness": 0.8, "pivot": [0, 1, 0], "angularRate": 2.5, "extra": {}}],
        "ranges": [{"start": 0, "count": 6, "material": 0}]})");
    EXPECT_EQ(decoded.vertices, 6);
    EXPECT_EQ(decoded.frames, 1);
    EXPECT_FALSE(decoded.uniqueVertices);
    ASSERT_EQ(decoded.materials.size(), 1u);
    EXPECT_EQ(decoded.materials[0].color, (std::vector<float>{0.5f, 0.4f, 0.3f, 1.0f}));
    EXPECT_EQ(decoded.materials[0].texture, "bark");
    EXPECT_FALSE(decoded.materials[0].normal);
    EXPECT_EQ(decoded.materials[0].pivot, (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(decoded.materials[0].angularRate, 2.5f);
    // Encoding and decoding again must lose nothing, optional fields included.
    EXPECT_EQ(Manifest::decode(decoded.encode()), decoded);

    // One defect per text: a fraction, string or null where an integer belongs, a missing key, a
    // wrong element type, an object in place of an array, and JSON that is never closed. All of
    // them must surface as DecodingError, broken syntax as well as wrong types.
    const char* refused[] = {
        R"({"vertices": 2.5, "frames": 1, "materials": [], "ranges": []})",
        R"({"vertices": "6", "frames": 1, "materials": [], "ranges": []})",
        R"({"vertices": null, "frames": 1, "materials": [], "ranges": []})",
        R"({"frames": 1, "materials": [], "ranges": []})",
        R"({"vertices": 6, "frames": 1, "uniqueVertices": 4.5, "materials": [], "ranges": []})",
        R"({"vertices": 6, "frames": 1, "materials": [{"name": "no colour"}], "ranges": []})",
        R"({"vertices": 6, "frames": 1, "materials": [{"color": [1, "1", 1, 1]}], "ranges": []})",
        R"({"vertices": 6, "frames": 1, "materials": [], "ranges": [{"start": 0, "count": 3}]})",
        R"({"vertices": 6, "frames": 1, "materials": {}, "ranges": []})",
        R"({"vertices": 6, "frames": 1, "materials": [], "ranges": [])",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Manifest::decodeText(text), DecodingError);
    }
}

class JourneyModelFolder : public ::testing::Test {
protected:
    testing::TempDir dir;
    // loadModelSource() is given this folder itself, whereas loadJourneyModel() is given the root
    // above it and finds the subfolder on its own.
    std::filesystem::path folder = dir / "SourcedForest/NewJourneys";

    void SetUp() override { std::filesystem::create_directories(folder); }

    // Manifest and payload are written as given, even if they disagree, which the refusal tests
    // depend on. Writing a name again replaces the earlier model.
    void write(const std::string& name, const Manifest& m, const Bytes& payload,
               pack::PayloadWrapping wrapping = pack::PayloadWrapping::raw)
    {
        pack::writeJourneyModel(folder, name, m, payload, wrapping);
    }

    // Returns 0 when the model loads. Exceptions other than SourcedMeshError pass through and fail
    // the test.
    int codeLoading(const std::string& name)
    {
        try {
            loadModelSource(name, folder);
        } catch (const SourcedMeshError& e) {
            return int(e.code());
        }
        return 0;
    }
};

TEST_F(JourneyModelFolder, LoadsEveryWrappingOfBothLayouts)
{
    // Both describe six drawn vertices. The flat form stores all six; the indexed one stores four
    // and builds the triangles 0-1-2 and 2-1-3 from them.
    const Bytes flat = pack::writeVam1(vertices(6), 1);
    const Bytes indexed = pack::writeVam2(vertices(4), {0, 1, 2, 2, 1, 3});
    for (auto wrapping : {pack::PayloadWrapping::raw, pack::PayloadWrapping::container,
                          pack::PayloadWrapping::bytePlaneContainer}) {
        write("rock", manifest(6, 1), flat, wrapping);
        const ModelSource rock = loadModelSource("rock", folder);
        // The wrapping concerns only the file on disk: the loaded bytes equal the unwrapped
        // payload each time.
        EXPECT_EQ(rock.data, flat);
        EXPECT_EQ(rock.manifest, manifest(6, 1));
        EXPECT_FALSE(rock.preparedModel);
        EXPECT_TRUE(rock.retainedTextures.empty());

        write("fish", manifest(6, 1, 4), indexed, wrapping);
        // Indexed data is handed on as it is, not expanded to six vertices.
        EXPECT_EQ(loadModelSource("fish", folder).data, indexed);
    }
}

TEST_F(JourneyModelFolder, PayloadsThatDisagreeWithTheirManifestAreRefused)
{
    // Same length as V 6, F 1, but the header says V 3, F 2.
    write("book", manifest(6, 1), pack::writeVam1(vertices(6), 2));
    try {
        loadModelSource("book", folder);
        // Without this, a load that wrongly succeeds would skip the catch block and let the test
        // pass.
        ADD_FAILURE();
    } catch (const SourcedMeshError& e) {
        EXPECT_EQ(e.code(), SourcedMeshError::vertexStreamMismatch);
        EXPECT_EQ(e.description(), "Invalid sourced vertex stream: book");
    }

    write("shelf", manifest(6, 1, 4), pack::writeVam2(vertices(4), {0, 1, 2, 2, 1, 4}));
    // The length is right, but the last index is 4 while four unique vertices allow only 0 to 3.
    EXPECT_EQ(codeLoading("shelf"), 6);
    // A VAM2 payload of the length a VAM1 manifest expects (48·5 + 4·12 = 48·6).
    write("shelf", manifest(6, 1), pack::writeVam2(vertices(5), {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 4}));
    EXPECT_EQ(codeLoading("shelf"), 4);
    write("shelf", manifest(6, 1, 4), pack::writeVam1(vertices(6), 1));
    EXPECT_EQ(codeLoading("shelf"), 1);   // 304 bytes where 232 are expected
    write("shelf", manifest(6, 40), pack::writeVam1(vertices(6), 1));
    // Forty frames break the limit of 32, and the payload length is wrong too. Getting code 2 and
    // not 1 shows that the limits are checked before the length.
    EXPECT_EQ(codeLoading("shelf"), 2);

    EXPECT_THROW(loadModelSource("missing", folder), std::filesystem::filesystem_error);
    write("lamp", manifest(6, 1), pack::writeVam1(vertices(6), 1));
    // Absent files are reported as filesystem errors, not as codes, for the payload just as for
    // the manifest.
    std::filesystem::remove(folder / "lamp.vamesh");
    EXPECT_THROW(loadModelSource("lamp", folder), std::filesystem::filesystem_error);
}

TEST_F(JourneyModelFolder, OnlyTheSingleFramePageIsSubdivided)
{
    write("page", manifest(6, 1), pack::writeVam1(vertices(6), 1));
    const ModelSource page = loadModelSource("page", folder);
    // Each triangle becomes 16: two triangles of 6 vertices turn into 32 of 96, and the range over
    // one triangle grows from 3 vertices to 48.
    EXPECT_EQ(page.manifest.vertices, 96);
    EXPECT_EQ(page.data.size(), 16u + 96 * 48);
    EXPECT_EQ(page.manifest.ranges, (std::vector<Manifest::Range>{{0, 48, 0}}));

    // With two frames the same name gets no subdivision, and the bytes come back unchanged.
    const Bytes animated = pack::writeVam1(vertices(6), 2);
    write("page", manifest(3, 2), animated);
    EXPECT_EQ(loadModelSource("page", folder).data, animated);
}

TEST_F(JourneyModelFolder, LoadsAWholeJourneyOrNothing)
{
    // Entry 1 of the name lists belongs to the luminous reef. All its models have to exist, as the
    // load below reads every one.
    for (const auto& name : journeyModelNames()[1]) write(name, manifest(6, 1), pack::writeVam1(vertices(6), 1));
    const auto reef = loadJourneyModel(NewJourneyCatalog::luminousReef(), dir.path());
    EXPECT_EQ(reef.size(), 4u);
    EXPECT_TRUE(reef.count("coral-elkhorn"));

    // One absent manifest out of four fails the whole call; no partial set is returned.
    std::filesystem::remove(folder / "coral-staghorn.json");
    EXPECT_THROW(loadJourneyModel(NewJourneyCatalog::luminousReef(), dir.path()), std::filesystem::filesystem_error);

    try {
        loadJourneyModel(VisualSystemID("local.tolvik.velorama.visual.not-a-journey"), dir.path());
        ADD_FAILURE();
    } catch (const SourcedMeshError& e) {
        EXPECT_EQ(e.code(), SourcedMeshError::unknownJourney);
        EXPECT_EQ(e.description(), "Unknown musical journey");
    }
    EXPECT_EQ(journeyModelNames().size(), NewJourneyCatalog::allWorlds().size());
}

// The third model's manifest is a FIFO: the loader blocks in it until the test
// has asked to stop, so the stop lands while that model is being read.
TEST_F(JourneyModelFolder, CancellingStopsAfterTheModelBeingRead)
{
    const auto& names = journeyModelNames()[8];
    // The FIFO below stands in for this model, so the test only holds while it is third in the
    // list.
    ASSERT_EQ(names[2], "book-shelf");
    for (const auto& name : names) write(name, manifest(6, 1), pack::writeVam1(vertices(6), 1));
    const auto fifo = folder / "book-shelf.json";
    // mkfifo() fails if the path already exists, so the regular manifest has to go first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::stop_source stop;
    std::atomic<int> outcome{0};   // 1 cancelled, 2 returned, 3 other error
    std::thread loader([&] {
        try {
            loadJourneyModel(NewJourneyCatalog::listeningArchive(), dir.path(), stop.get_token());
            outcome = 2;
        } catch (const TaskCancelledError&) {
            outcome = 1;
        } catch (...) {
            // Catches everything because an exception leaving a thread's function would end the
            // whole test program.
            outcome = 3;
        }
    });

    // Opening the write end succeeds once the loader has opened the read end.
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(10 * testing::kSanitizerSlowdown));
    // A changed outcome means the loader has finished without waiting at the FIFO, so there is no
    // point in trying until the deadline.
    while (fd < 0 && std::chrono::steady_clock::now() < deadline && outcome == 0) {
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once. A blocking open would
        // hang here if the loader never came.
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) {
        // FAIL() returns from the test, and destroying a thread that is still joinable would
        // terminate the program.
        loader.join();
        FAIL() << "the loader never reached the third model (outcome " << outcome << ")";
    }
    // Has to come before the write: once the manifest text arrives the loader could run through
    // the remaining models and return normally, giving outcome 2.
    stop.request_stop();
    const std::string text = manifest(6, 1).encode().dump();
    // Back to blocking mode, so that the write waits for room in the pipe and does not stop short.
    // The close after it gives the reader its end of file.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    loader.join();
    EXPECT_EQ(outcome, 1);
}

} // namespace
} // namespace velorama
