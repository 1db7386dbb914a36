#pragma once

#include "platform/gpu/GpuTypes.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorama::gpu {

// Preprocessor definitions that specialise a function, inserted after its #version line.
using ShaderDefines = std::vector<std::pair<std::string, std::string>>;

// One shader entry point: the GLSL text of one `vrama_*` file after includes and
// definitions are applied. The stage comes from the file's extension (.vert,
// .frag, .comp); `digest` is the SHA-256 of `source` and keys the program-binary cache.
class ShaderFunction {
public:
    ShaderFunction(std::string name, ShaderStage stage, std::string source, ShaderDefines defines);

    const std::string& name() const { return name_; }
    ShaderStage stage() const { return stage_; }
    const std::string& source() const { return source_; }
    const std::string& digest() const { return digest_; }
    const ShaderDefines& defines() const { return defines_; }
    // Whether the text can store to memory: image stores or atomics, atomic
    // counters, or a buffer block not declared readonly. Comments are
    // ignored; a store the preprocessor would remove still counts.
    bool writesMemory() const { return writesMemory_; }

private:
    std::string name_;
    ShaderStage stage_;
    std::string source_;
    std::string digest_;
    ShaderDefines defines_;
    bool writesMemory_;
};

// The scan behind ShaderFunction::writesMemory, on GLSL text.
bool glslWritesMemory(std::string_view glsl);

// A folder of GLSL 450 files, one function per file named after the function
// (`vrama_fullscreen_vertex.vert`). `#include "file.glsl"` pulls in a helper from
// the same folder. Function names are lower_snake_case; anything else is not found.
class ShaderLibrary {
public:
    ShaderLibrary(uint64_t deviceID, std::filesystem::path directory);

    uint64_t deviceID() const { return deviceID_; }
    const std::filesystem::path& directory() const { return directory_; }

    // Nothing when the folder has no file for the name. Throws GpuError when the
    // file exists but cannot be read or an include is missing or leaves the folder.
    std::shared_ptr<ShaderFunction> makeFunction(const std::string& name, const ShaderDefines& defines = {}) const;

    // The stage a function would have, or nothing when the library lacks it.
    std::optional<std::pair<std::filesystem::path, ShaderStage>> locate(const std::string& name) const;

private:
    uint64_t deviceID_;
    std::filesystem::path directory_;
};

} // namespace velorama::gpu
