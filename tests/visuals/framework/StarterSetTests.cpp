// The packer's starter set: the same bytes on every build, equal to the
// committed resources, each file small; and the packer's verify command
// running the real readers over them.

#include "platform/gpu/RecordingDevice.h"
#include "rendering/TextureLoader.h"
#include "support/TempDir.h"
#include "velorama-pack/StarterSet.h"
#include "visuals/framework/SourcedTextures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include "SourceTree.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so no byte is translated. A file that cannot be opened gives an empty
// string, so a missing committed file shows up below as a difference in contents.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts from the source tree path set at compile time, so the result does not depend on the
// directory the tests run in.
fs::path committed() { return fs::path(VELORAMA_SOURCE_DIR) / "resources"; }

// The status stays -1 unless the command exits normally, which keeps it apart from the packer's
// own exit codes.
struct PackRun {
    int status = -1;
    std::string out, err;
};

// The packer with its arguments, its output and error collected.
PackRun pack(const std::vector<std::string>& arguments)
{
    velorama::testing::TempDir scratch;
    std::string command = std::string(VELORAMA_TOOLS_DIR) + "/velorama-pack/velorama-pack";
    // The command goes through a shell, so the quotes keep a path with spaces together as one
    // argument.
    for (const auto& argument : arguments) command += " '" + argument + "'";
    // std::system returns only a status, so both streams are sent to files and read back
    // afterwards.
    command += " >'" + (scratch / "out").string() + "' 2>'" + (scratch / "err").string() + "'";
    PackRun run;
    const int raw = std::system(command.c_str());
    // The raw value is a wait status, not an exit code, and has to be unpacked before it can be
    // compared with 1 or 2.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both files are read into strings here, before scratch goes out of scope.
    run.out = contents(scratch / "out");
    run.err = contents(scratch / "err");
    return run;
}

} // namespace

TEST(StarterSet, TwoBuildsAreByteIdenticalAndEqualTheCommittedFiles)
{
    // Two separate folders make sure the second build cannot reuse or merely overwrite the output
    // of the first.
    velorama::testing::TempDir first, second;
    // The returned names are relative, so each one can be looked up under either build and under
    // the committed resources.
    const auto files = velorama::pack::buildStarterSet(first.path());
    EXPECT_EQ(velorama::pack::buildStarterSet(second.path()), files);
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GE(files.size(), 16u);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = contents(first / file);
        EXPECT_EQ(bytes, contents(second / file));
        // Compares inside EXPECT_TRUE so that a mismatch prints the hint and not two whole binary
        // files.
        EXPECT_TRUE(bytes == contents(committed() / file)) << "regenerate with: velorama-pack build resources";
        // The limit is 2 MiB, or 2,097,152 bytes, for each file.
        EXPECT_LT(bytes.size(), 2u * 1024 * 1024);
    }
}

TEST(StarterSet, EveryJourneyGroundLoadsAtBothSizes)
{
    velorama::gpu::RecordingDevice device;
    const velorama::TextureLoader loader(device);
    // Journeys 4 and 6 are left out because they have no sourced ground names. Twelve journeys at
    // two sizes with two pictures each make 48 loads.
    for (const int journey : {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13})
        for (const int size : {512, 1024}) {
            const auto names = velorama::sourcedMaterialTextureNames(journey, size);
            ASSERT_TRUE(names);
            // The first name is the colour picture, read as sRGB; the second is the normal map,
            // whose values are directions and must stay linear.
            for (const auto& [name, srgb] : {std::pair{names->first, true}, std::pair{names->second, false}}) {
                SCOPED_TRACE(name);
                velorama::TextureLoaderOptions options;
                options.srgb = srgb;
                // Calls the loader directly, because loadSourcedTexture could return a packed
                // texture in place of the committed PNG.
                const auto texture = loader.newTextureWithContentsOfFile(committed() / "SourcedForest" / name, options);
                // The size in a file's name is only a label, so the decoded picture has to confirm
                // it.
                EXPECT_EQ(texture->width(), uint32_t(size));
                EXPECT_EQ(texture->height(), uint32_t(size));
            }
        }
}

TEST(StarterSet, VerifyRunsTheReadersAndReportsTheirErrors)
{
    const fs::path forest = committed() / "SourcedForest";
    const struct {
        // A model or an animation is named by its path alone. A packed texture needs two
        // arguments, the index and the name of the texture within it.
        std::vector<std::string> arguments;
        const char* kind;
    } good[] = {
        {{"verify", (forest / "NewJourneys/coral-staghorn.json").string()}, "model"},
        {{"verify", (forest / "NewJourneys/coral-elkhorn.json").string()}, "model"},
        {{"verify", (forest / "NewJourneys/coral-staghorn-far.json").string()}, "model"},
        {{"verify", (forest / "NewJourneys/coral-elkhorn-far.json").string()}, "model"},
        {{"verify", (forest / "NewJourneys/rock.json").string()}, "model"},
        {{"verify", (forest / "Jellyfish/moon-jelly.vajelly").string()}, "animation"},
        {{"verify", (forest / "Reef/brain-coral.vajelly").string()}, "animation"},
        {{"verify", (committed() / "VisualTextureLibrary.bundle/TextureIndex.json").string(), "Reef/brain-coral-source.png"},
         "texture"},
        {{"verify", (committed() / "VisualTextureLibrary.bundle/TextureIndex.json").string(),
          "Jellyfish/moon-jelly-source.png"},
         "texture"},
    };
    // Gathers the table above and the models listed by name into one list, so every entry goes
    // through the same checks.
    std::vector<std::pair<std::vector<std::string>, const char*>> runs;
    for (const auto& c : good) runs.emplace_back(c.arguments, c.kind);
    for (const char* model :
         {"fish", "fish-far", "cloth", "express-lead", "express-coach", "track", "facade", "rail-lamp", "tree", "lantern",
          "river-bird", "facade-window", "street-lamp", "lighthouse-qualified", "butterfly", "fern", "shelf", "book",
          "book-shelf", "book-variant-5", "book-variant-10", "book-variant-15", "page", "chandelier", "whale",
          "mushroom-04", "mushroom-01", "mushroom-08", "mushroom-02", "mushroom-04-far", "mushroom-01-far",
          "mushroom-08-far", "mushroom-02-far", "mycelium-strands", "armillary", "atrium-arch",
          "atrium-pillar", "dune-grid", "bronze-bell", "bell-handle", "bell-clapper", "bell-suspension"})
        runs.push_back({{"verify", (forest / "NewJourneys" / (std::string(model) + ".json")).string()}, "model"});
    // The tree world's complete tree and fern.
    for (const char* model : {"tree_trunk_2", "tree_branches_2", "tree_leaves_3", "fern_02_0"})
        runs.push_back({{"verify", (forest / (std::string(model) + ".json")).string()}, "model"});
    for (const auto& c : runs) {
        // The last argument tells the runs apart: the file path, or the texture name when an index
        // is given.
        SCOPED_TRACE(c.first.back());
        const PackRun run = pack(c.first);
        EXPECT_EQ(run.status, 0) << run.err;
        // Standard output has to be a single JSON document; anything else makes parse throw and
        // ends the test.
        const auto line = nlohmann::json::parse(run.out);
        EXPECT_EQ(line.at("kind"), c.second);
    }
    // Runs the jellyfish again to look inside the report: it needs at least 24 frames.
    const PackRun jelly = pack({"verify", (forest / "Jellyfish/moon-jelly.vajelly").string()});
    EXPECT_GE(nlohmann::json::parse(jelly.out).at("frames").get<int>(), 24);

    // A cut animation: the loader's exact text and a failing status.
    velorama::testing::TempDir broken;
    // Repeats the folder layout of the real resources, so the copy differs from the original only
    // in its contents.
    fs::create_directories(broken / "SourcedForest/Reef");
    const std::string seaweed = contents(forest / "Reef/seaweed-1.vajelly");
    // Drops just the last byte. The stream is a temporary, so it is flushed and closed at the end
    // of this statement, before the packer opens the file.
    std::ofstream(broken / "SourcedForest/Reef/seaweed-1.vajelly", std::ios::binary) << seaweed.substr(0, seaweed.size() - 1);
    const PackRun cut = pack({"verify", (broken / "SourcedForest/Reef/seaweed-1.vajelly").string()});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "The GPU could not allocate validated sourced animation animation.\n");
    // A failed run must not leave a partial report on standard output for a caller to parse.
    EXPECT_TRUE(cut.out.empty());

    // Status 1 means that a known command failed on its input, here a texture missing from the
    // index; status 2 means that the command itself is unknown.
    EXPECT_EQ(pack({"verify", (committed() / "VisualTextureLibrary.bundle/TextureIndex.json").string(), "Reef/none.png"}).status, 1);
    EXPECT_EQ(pack({"frobnicate", "x"}).status, 2);
}
