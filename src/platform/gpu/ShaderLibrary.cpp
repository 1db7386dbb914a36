#include "platform/gpu/ShaderLibrary.h"

#include "platform/Paths.h"
#include "platform/Sha256.h"

#include <fstream>
#include <sstream>

namespace velorama::gpu {

namespace fs = std::filesystem;

namespace {

constexpr int maximumIncludeDepth = 16;
constexpr std::uintmax_t maximumSourceBytes = 4u << 20;

bool isFunctionName(const std::string& name)
{
    if (name.empty() || name.size() > 128) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string readSource(const fs::path& file)
{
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
        if (first != std::string::npos && line.compare(first, 8, "#include") == 0) {
            const auto open = line.find('"', first + 8);
            const auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) throw GpuError("A shader include is malformed: " + line);
            const std::string relative = line.substr(open + 1, close - open - 1);
            const auto file = paths::containedPath(directory, relative);
            std::error_code ec;
            if (!file || !fs::is_regular_file(*file, ec)) throw GpuError("The shader include " + relative + " is unavailable.");
            expandIncludes(directory, readSource(*file), out, depth + 1);
            continue;
        }
        out += line;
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
    if (version == std::string::npos) return block + "#line 1\n" + source;
    const auto end = source.find('\n', version);
    const auto split = end == std::string::npos ? source.size() : end + 1;
    const int versionLine = int(std::count(source.begin(), source.begin() + long(split), '\n')) + 1;
    return source.substr(0, split) + block + "#line " + std::to_string(versionLine) + "\n" + source.substr(split);
}

} // namespace

ShaderFunction::ShaderFunction(std::string name, ShaderStage stage, std::string source, ShaderDefines defines)
    : name_(std::move(name)), stage_(stage), source_(std::move(source)),
      digest_(Sha256::hex(Sha256::digest(source_))), defines_(std::move(defines))
{
}

ShaderLibrary::ShaderLibrary(uint64_t deviceID, fs::path directory) : deviceID_(deviceID), directory_(std::move(directory)) {}

std::optional<std::pair<fs::path, ShaderStage>> ShaderLibrary::locate(const std::string& name) const
{
    if (!isFunctionName(name)) return std::nullopt;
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
