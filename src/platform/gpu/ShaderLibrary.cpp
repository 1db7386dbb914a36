/*
 * Turns a function name into GLSL text and works out from that text whether it can write memory.
 * makeFunction finds the file, reads it, expands its includes and then inserts the definitions;
 * the ShaderFunction constructor digests and scans the result. The digest therefore covers
 * includes and definitions, so a change in either changes it. A name without a file gives null,
 * while a file that is found but cannot be read or expanded throws GpuError.
 */
#include "platform/gpu/ShaderLibrary.h"

#include "platform/Paths.h"
#include "platform/Sha256.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace velorama::gpu {

namespace fs = std::filesystem;

namespace {

// The main file is depth 0, so sixteen nested levels pass and the seventeenth throws. This is also
// what ends a file that includes itself.
constexpr int maximumIncludeDepth = 16;
// 4 MiB, tested for each file read and not for the expanded total.
constexpr std::uintmax_t maximumSourceBytes = 4u << 20;

// Dots, slashes and capitals fail, so a name joined to the library folder cannot lead out of it.
bool isFunctionName(const std::string& name)
{
    if (name.empty() || name.size() > 128) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string readSource(const fs::path& file)
{
    // With an error code, file_size reports a missing file here instead of throwing its own
    // exception, and callers see only GpuError.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maximumSourceBytes) throw GpuError("The shader file " + file.filename().string() + " cannot be read.");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw GpuError("The shader file " + file.filename().string() + " cannot be read.");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces each `#include "name"` line with the named file of the folder.
void expandIncludes(const fs::path& directory, const std::string& text, std::string& out, int depth)
{
    if (depth > maximumIncludeDepth) throw GpuError("Shader includes nest too deeply.");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t");
        // Only blanks may come before the directive, so an include behind // stays as text.
        // Nothing records what was already pasted: a file included twice appears twice.
        if (first != std::string::npos && line.compare(first, 8, "#include") == 0) {
            const auto open = line.find('"', first + 8);
            const auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) throw GpuError("A shader include is malformed: " + line);
            const std::string relative = line.substr(open + 1, close - open - 1);
            // Names are resolved against the library folder at every depth, not against the folder
            // of the including file.
            const auto file = paths::containedPath(directory, relative);
            std::error_code ec;
            if (!file || !fs::is_regular_file(*file, ec)) throw GpuError("The shader include " + relative + " is unavailable.");
            expandIncludes(directory, readSource(*file), out, depth + 1);
            continue;
        }
        out += line;
        // getline drops the line break; adding it back to every line keeps an included file's last
        // line from running into the text after it.
        out += '\n';
    }
}

// Puts the definitions right after #version, keeping later line numbers honest.
std::string applyDefines(const std::string& source, const ShaderDefines& defines)
{
    if (defines.empty()) return source;
    std::string block;
    for (const auto& [name, value] : defines) block += "#define " + name + " " + value + "\n";
    const auto version = source.find("#version");
    // GLSL wants #version ahead of other directives, so the block goes to the very top only when
    // the text has none.
    if (version == std::string::npos) return block + "#line 1\n" + source;
    const auto end = source.find('\n', version);
    const auto split = end == std::string::npos ? source.size() : end + 1;
    const int versionLine = int(std::count(source.begin(), source.begin() + long(split), '\n')) + 1;
    return source.substr(0, split) + block + "#line " + std::to_string(versionLine) + "\n" + source.substr(split);
}

std::string withoutComments(std::string_view glsl)
{
    std::string out;
    out.reserve(glsl.size());
    for (size_t i = 0; i < glsl.size();) {
        if (glsl.compare(i, 2, "//") == 0) {
            // Stops on the line break without skipping it, so the next turn copies it and lines
            // stay apart.
            i = glsl.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (glsl.compare(i, 2, "/*") == 0) {
            const size_t end = glsl.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            out += ' ';
            i = end + 2;
        } else {
            out += glsl[i++];
        }
    }
    return out;
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifiers before position `at`, walking back over whitespace, words and
// one parenthesised layout(...) each time; stops at anything else and at a
// preprocessor line, whose words may never reach the compiler.
std::vector<std::string_view> qualifiersBefore(std::string_view text, size_t at)
{
    // Collects the nearest word first. The views point into text, which must outlive them.
    std::vector<std::string_view> words;
    size_t i = at;
    while (i > 0) {
        const char c = text[i - 1];
        if (c == '\n') {
            // The line above, from its start to this line break.
            const size_t lineEnd = i - 1;
            const size_t before = lineEnd == 0 ? std::string_view::npos : text.rfind('\n', lineEnd - 1);
            const size_t first = text.find_first_not_of(" \t", before == std::string_view::npos ? 0 : before + 1);
            if (first < lineEnd && text[first] == '#') break;
            --i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            --i;
        } else if (c == ')') {
            // Walks back to the matching bracket, counting nested pairs, and leaves i on it so
            // that the next turn picks up the word layout.
            int depth = 0;
            while (i > 0) {
                const char d = text[--i];
                if (d == ')') ++depth;
                if (d == '(' && --depth == 0) break;
            }
        } else if (isIdentifierChar(c)) {
            const size_t end = i;
            while (i > 0 && isIdentifierChar(text[i - 1])) --i;
            words.push_back(text.substr(i, end - i));
        } else {
            break;
        }
    }
    return words;
}

} // namespace

bool glslWritesMemory(std::string_view glsl)
{
    const std::string text = withoutComments(glsl);
    // Checks only where a word starts: "imageAtomic" finds imageAtomicAdd but not myimageAtomic.
    // Callers wanting a whole word must test its end themselves.
    const auto word = [&](std::string_view what, size_t from) {
        for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) {
            const bool startsWord = at == 0 || !isIdentifierChar(text[at - 1]);
            if (startsWord) return at;
        }
        return std::string::npos;
    };
    // Prefixes: imageAtomicAdd, atomicCounterIncrement and the rest.
    for (std::string_view store : {"imageStore", "imageAtomic", "atomicCounter", "atomic_uint"})
        if (word(store, 0) != std::string::npos) return true;
    for (size_t at = word("buffer", 0); at != std::string::npos; at = word("buffer", at + 1)) {
        const size_t end = at + 6;
        if (end < text.size() && isIdentifierChar(text[end])) continue;   // bufferSize, not a block
        bool readOnly = false;
        // "layout(std430, binding = 0) readonly buffer Items" yields readonly and layout, so the
        // scan moves on to the next block. After a semicolon "buffer Items" yields no words and
        // counts as a write. A readonly inside the braces is not looked at.
        for (std::string_view q : qualifiersBefore(text, at)) readOnly = readOnly || q == "readonly";
        if (!readOnly) return true;
    }
    return false;
}

// Members are initialised in the order the header declares them, so source_ is filled before
// digest_ and writesMemory_ are worked out from it. Moving source_ below them in the class would
// break both.
ShaderFunction::ShaderFunction(std::string name, ShaderStage stage, std::string source, ShaderDefines defines)
    : name_(std::move(name)), stage_(stage), source_(std::move(source)),
      digest_(Sha256::hex(Sha256::digest(source_))), defines_(std::move(defines)),
      writesMemory_(glslWritesMemory(source_))
{
}

ShaderLibrary::ShaderLibrary(uint64_t deviceID, fs::path directory) : deviceID_(deviceID), directory_(std::move(directory)) {}

std::optional<std::pair<fs::path, ShaderStage>> ShaderLibrary::locate(const std::string& name) const
{
    if (!isFunctionName(name)) return std::nullopt;
    // The order decides when one name has several files: .vert wins over .frag, and .frag over
    // .comp.
    static constexpr std::pair<const char*, ShaderStage> extensions[] = {
        {".vert", ShaderStage::vertex}, {".frag", ShaderStage::fragment}, {".comp", ShaderStage::compute}};
    for (const auto& [extension, stage] : extensions) {
        const fs::path file = directory_ / (name + extension);
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) return std::make_pair(file, stage);
    }
    return std::nullopt;
}

std::shared_ptr<ShaderFunction> ShaderLibrary::makeFunction(const std::string& name, const ShaderDefines& defines) const
{
    const auto found = locate(name);
    if (!found) return nullptr;
    std::string expanded;
    expandIncludes(directory_, readSource(found->first), expanded, 0);
    return std::make_shared<ShaderFunction>(name, found->second, applyDefines(expanded, defines), defines);
}

} // namespace velorama::gpu
