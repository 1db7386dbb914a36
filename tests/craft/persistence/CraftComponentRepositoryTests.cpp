/*
 * Saves components as one JSON file each, lists them again and checks both the text on disk and
 * the order and choice of what is listed. A helper builds a small valid component, and the tests
 * either save it through the repository or write altered copies straight into its root folder.
 * ScopedXdgHome has to be set up before the repository, whose root is expected to lie under that
 * temporary home.
 */
#include "craft/persistence/CraftComponentRepository.h"

#include "craft/persistence/CraftJsonStyle.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedXdgHome;
using testing::writeFile;

CraftComponent component(const std::string& name)
{
    CraftComponent c;
    c.id = Uuid::random();
    c.name = name;
    c.nodes = {CraftNode::make(CraftNodeKind::particleEmitter), CraftNode::make(CraftNodeKind::bloom)};
    c.connections = {{Uuid::random(), {c.nodes[0].id, "image"}, {c.nodes[1].id, "image"}}};
    // Takes whichever parameter comes first in the node's map, so the mapping names one that
    // exists without relying on its spelling.
    auto mapping = CraftMusicalMapping::make(CraftMusicalSource::kick, c.nodes[0].id, c.nodes[0].parameters.begin()->first,
                                             0.5, 0.3);
    // The largest 64-bit number fits neither a signed integer nor a double exactly, so a seed that
    // passes through one of those would come back changed.
    mapping.randomSeed = std::numeric_limits<uint64_t>::max();
    mapping.oscPath = "/craft/kick";
    c.mappings = {mapping};
    return c;
}

TEST(CraftComponentRepository, SavesUpperCaseNamedSortedPrettyFilesWithEscapedSlashes)
{
    ScopedXdgHome home;
    MainExecutor main;
    CraftComponentRepository repository(main);
    EXPECT_EQ(repository.root(), home.root().path() / "data/Velorama/Craft/Components");
    CraftComponent c = component("a/b");
    repository.saveAndWait(c);
    const auto file = repository.root() / (c.id.toString() + ".json");
    ASSERT_TRUE(fs::exists(file));
    const std::string text = readFile(file);
    // On disk the name reads a\/b. The search for a plain a/b further down must find nothing, so
    // no slash of the name is left unescaped.
    EXPECT_NE(text.find("\"a\\/b\""), std::string::npos);
    EXPECT_NE(text.find("\"\\/craft\\/kick\""), std::string::npos);
    EXPECT_EQ(text.find("a/b"), std::string::npos);
    EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
    // Keys are sorted by name here, unlike the field order that record encoding gives elsewhere.
    EXPECT_LT(text.find("\"connections\""), text.find("\"id\""));
    EXPECT_LT(text.find("\"id\""), text.find("\"mappings\""));
    // A line break followed by exactly two spaces and a quote shows the indentation of the
    // outermost keys.
    EXPECT_NE(text.find("\n  \""), std::string::npos);

    const auto listed = repository.loadComponentsAndWait();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], c);

    // The file is named after the identifier, so saving under a new name replaces the old file and
    // does not add a second.
    c.name = "second";
    repository.saveAndWait(c);
    EXPECT_EQ(testing::namesIn(repository.root()).size(), 1u);
    EXPECT_EQ(repository.loadComponentsAndWait()[0].name, "second");

    CraftComponent broken = component("nan");
    // JSON has no way to write NaN. Encoding must fail before a file appears under the component's
    // name.
    broken.nodes[0].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(repository.saveAndWait(broken), EncodingError);
    EXPECT_FALSE(fs::exists(repository.componentFile(broken.id)));
}

TEST(CraftComponentRepository, ListsReadableComponentsByNameAsAFileBrowserDoes)
{
    ScopedXdgHome home;
    MainExecutor main;
    CraftComponentRepository repository(main);
    // Expected order is "layer 2" before "Layer 10": case is ignored and digits compare as
    // numbers, where plain byte order would put "Layer 10" first.
    for (const char* name : {"Layer 10", "layer 2", "Beta", "Alpha"}) repository.saveAndWait(component(name));
    const auto root = repository.root();

    // Equal names keep the file-name order.
    CraftComponent first = component("Twin"), second = component("Twin");
    // Makes `first` the one with the smaller identifier and so the smaller file name. Saving it
    // last shows that the order of creation does not count.
    if (second.id < first.id) std::swap(first, second);
    repository.saveAndWait(second);
    repository.saveAndWait(first);

    // A leading dot does not keep a file out of the list. The extension does: .JSON in capitals
    // and .txt are both passed over.
    const CraftComponent hidden = component("Hidden");
    writeFile(root / ".hidden.json", CraftComponentRepository::encode(hidden));
    writeFile(root / "upper.JSON", CraftComponentRepository::encode(component("Upper")));
    writeFile(root / "other.txt", CraftComponentRepository::encode(component("Text")));
    Json withoutMappings = Json::parse(CraftComponentRepository::encode(component("No mappings")));
    // A file without a required key is skipped, as is the truncated one below, and neither stops
    // the rest from loading. The unknown key in "Extra" does no harm.
    withoutMappings.erase("mappings");
    writeFile(root / "no-mappings.json", withoutMappings.dump());
    Json extra = Json::parse(CraftComponentRepository::encode(component("Extra")));
    extra["comment"] = "ignored";
    writeFile(root / "renamed-by-hand.json", extra.dump());
    writeFile(root / "truncated.json", "{\"id\":");
    // Points at a readable component, which would show up as a third "Twin" if links were
    // followed.
    fs::create_symlink(repository.componentFile(first.id), root / "link.json");

    std::vector<std::string> names;
    std::vector<Uuid> ids;
    // The comma keeps both pushes in the loop body, so names and identifiers stay in step by
    // position.
    for (const auto& c : repository.loadComponentsAndWait()) names.push_back(c.name), ids.push_back(c.id);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Extra", "Hidden", "layer 2", "Layer 10", "Twin", "Twin"}));
    ASSERT_EQ(ids.size(), 8u);
    EXPECT_EQ(ids[6], first.id);
    EXPECT_EQ(ids[7], second.id);

    // The folder is removed while the repository is in use. Loading must throw and not return an
    // empty list, and saving must throw and not create the folder again.
    fs::remove_all(root);
    EXPECT_THROW(repository.loadComponentsAndWait(), fs::filesystem_error);
    EXPECT_THROW(repository.saveAndWait(component("after")), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root));
}

} // namespace
} // namespace velorama
