// The library order in CMakeLists.txt is the one statement of the layers: a
// library may use the libraries declared before it that it links, never a later
// one. These tests read every quoted include under src/ and hold the code to
// that order, so a folder cannot quietly reach above its layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Library {
    std::string name;
    std::string dir; // relative to the project root, such as "src/audio"
    std::vector<std::string> deps; // the velorama_* libraries it links directly
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Library> librariesInOrder(const fs::path& root)
{
    std::string text = readFile(root / "CMakeLists.txt");
    // Comments may mention the function; only lines that call it count.
    std::string code;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto hash = line.find('#');
        code += (hash == std::string::npos ? line : line.substr(0, hash)) + "\n";
    }
    std::vector<Library> libraries;
    static const std::regex call(R"(velorama_library\(\s*(\w+)\s+([^\s)]+)([^)]*)\))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
        Library library{(*it)[1], (*it)[2], {}};
        std::string rest = (*it)[3];
        static const std::regex dep(R"(velorama_(\w+))");
        for (auto d = std::sregex_iterator(rest.begin(), rest.end(), dep); d != std::sregex_iterator(); ++d)
            library.deps.push_back((*d)[1]);
        libraries.push_back(std::move(library));
    }
    return libraries;
}

// Every include under src/ that reaches a library it may not use, as
// "file: includes header (library a may not use library b)".
std::vector<std::string> layeringViolations(const fs::path& root)
{
    std::vector<Library> libraries = librariesInOrder(root);
    std::map<std::string, size_t> indexByDir;
    std::map<std::string, size_t> indexByName;
    for (size_t i = 0; i < libraries.size(); ++i) {
        indexByDir[libraries[i].dir] = i;
        indexByName[libraries[i].name] = i;
    }
    // What each library may use: itself and everything it links, directly or not.
    std::vector<std::set<size_t>> reachable(libraries.size());
    for (size_t i = 0; i < libraries.size(); ++i) {
        std::vector<size_t> pending{i};
        while (!pending.empty()) {
            size_t next = pending.back();
            pending.pop_back();
            if (!reachable[i].insert(next).second)
                continue;
            for (const auto& dep : libraries[next].deps) {
                auto found = indexByName.find(dep);
                if (found != indexByName.end())
                    pending.push_back(found->second);
            }
        }
    }

    auto libraryOf = [&](const fs::path& file) -> std::optional<size_t> {
        auto found = indexByDir.find(file.parent_path().lexically_relative(root).generic_string());
        if (found == indexByDir.end())
            return std::nullopt;
        return found->second;
    };

    std::vector<std::string> violations;
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        if (!entry.is_regular_file())
            continue;
        auto extension = entry.path().extension();
        if (extension != ".h" && extension != ".cpp")
            continue;
        // A source outside every library (the program's entry) sits above them all.
        auto own = libraryOf(entry.path());
        if (!own)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            fs::path target = root / "src" / match[1].str();
            if (!fs::exists(target))
                target = entry.path().parent_path() / match[1].str();
            if (!fs::exists(target))
                continue; // a generated header of the build folder
            auto used = libraryOf(fs::weakly_canonical(target));
            if (!used || reachable[*own].count(*used))
                continue;
            violations.push_back(entry.path().lexically_relative(root).generic_string() + ": includes " +
                                 match[1].str() + " (library " + libraries[*own].name + " may not use library " +
                                 libraries[*used].name +
                                 (*used > *own ? ", which is built above it)" : ", which it does not link)"));
        }
    }
    return violations;
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class LayeringFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("velorama-layering-" + std::to_string(::getpid()));
        fs::remove_all(root);
        writeFile(root / "CMakeLists.txt",
                  "# velorama_library(ghost src/ghost DEPS velorama_top) is only a comment\n"
                  "velorama_library(base src/base DEPS Threads::Threads)\n"
                  "velorama_library(side src/side DEPS velorama_base)\n"
                  "velorama_library(top  src/top\n"
                  "                 DEPS velorama_side)\n");
        writeFile(root / "src/base/Base.h", "#pragma once\n");
        writeFile(root / "src/side/Side.h", "#pragma once\n#include \"base/Base.h\"\n");
        writeFile(root / "src/top/Top.cpp", "#include \"side/Side.h\"\n#include \"base/Base.h\"\n#include \"Top.h\"\n");
        writeFile(root / "src/top/Top.h", "#pragma once\n// #include \"nothing/There.h\"\n");
        writeFile(root / "src/main.cpp", "#include \"top/Top.h\"\n");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

} // namespace

TEST_F(LayeringFixture, ATreeThatKeepsItsLayersPasses)
{
    EXPECT_EQ(librariesInOrder(root).size(), 3u);
    EXPECT_TRUE(layeringViolations(root).empty());
}

TEST_F(LayeringFixture, AnIncludeUpwardsOrToAnUnlinkedLibraryIsNamed)
{
    writeFile(root / "src/base/Base.cpp", "#include \"top/Top.h\"\n");
    writeFile(root / "src/side/Other.h", "#pragma once\n#include \"base/Base.h\"\n");
    std::vector<std::string> violations = layeringViolations(root);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0], "src/base/Base.cpp: includes top/Top.h (library base may not use library top, "
                             "which is built above it)");

    // Two siblings: neither links the other, whatever their order.
    writeFile(root / "CMakeLists.txt", "velorama_library(base src/base)\n"
                                       "velorama_library(side src/side DEPS velorama_base)\n"
                                       "velorama_library(top src/top DEPS velorama_base)\n");
    writeFile(root / "src/base/Base.cpp", "");
    violations = layeringViolations(root);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0], "src/top/Top.cpp: includes side/Side.h (library top may not use library side, "
                             "which it does not link)");
}

TEST(Layering, EverySourceIncludesOnlyWhatItsLibraryMayUse)
{
    std::vector<std::string> violations = layeringViolations(VELORAMA_SOURCE_DIR);
    std::string list;
    for (const auto& line : violations)
        list += "  " + line + "\n";
    EXPECT_TRUE(violations.empty()) << list;
}

// The README's first table under "Where things live" lists the libraries top
// layer first; it must say what CMakeLists.txt says as folders come and go.
TEST(Layering, TheReadmeListsTheLayersInTheBuildsOrder)
{
    const fs::path root = VELORAMA_SOURCE_DIR;
    std::vector<std::string> built;
    for (const auto& library : librariesInOrder(root))
        built.insert(built.begin(), library.dir);

    std::string readme = readFile(root / "README.md");
    auto section = readme.find("## Where things live");
    ASSERT_NE(section, std::string::npos);
    std::istringstream lines(readme.substr(section));
    std::vector<std::string> listed;
    bool inTable = false;
    static const std::regex row(R"(^\|\s*`([^`]+)`\s*\|)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            inTable = true;
            listed.push_back(match[1]);
        } else if (inTable && line.rfind('|', 0) != 0) {
            break;
        }
    }
    EXPECT_EQ(listed, built);
}
