/*
 * Picks one shaders and one resources folder from an ordered list of roots: the environment
 * override, then, as far as the build defines them, the data folder relative to the program and
 * the source tree. The list and both choices are kept in function statics, so they are fixed at
 * first use and later changes to the environment have no effect.
 */
#include "platform/ResourceLocator.h"

#include "platform/Paths.h"
#include "SourceTree.h"

#include <cstdlib>
#include <vector>

namespace velorama::resources {

namespace fs = std::filesystem;

namespace {
bool isInside(const fs::path& path, const fs::path& folder)
{
    // For folder /b, /b/bin/app gives bin/app and is inside, while /c/app gives ../c/app and is
    // not. An empty result means that no relative path exists.
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::vector<fs::path> roots()
{
    std::vector<fs::path> out;
    if (const char* env = std::getenv("VELORAMA_RESOURCE_DIR"); env && *env) out.emplace_back(env);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return out;
#ifdef VELORAMA_DATA_FROM_PROGRAM
    out.push_back((program.parent_path() / VELORAMA_DATA_FROM_PROGRAM).lexically_normal());
#endif
#if defined(VELORAMA_BINARY_DIR) && defined(VELORAMA_SOURCE_DIR)
    // The source tree serves only programs that still sit in the build folder,
    // so an installed copy never reads a checkout that happens to be around.
    if (isInside(program, fs::weakly_canonical(VELORAMA_BINARY_DIR, ec))) out.emplace_back(VELORAMA_SOURCE_DIR);
#endif
    return out;
}

fs::path firstWith(std::string_view folder)
{
    static const std::vector<fs::path> candidates = roots();
    for (const auto& root : candidates) {
        std::error_code ec;
        if (fs::is_directory(root / folder, ec)) return root / folder;
    }
    // When no root holds the folder, a path under the last root is returned all the same, so
    // callers must expect that it may not exist.
    return candidates.empty() ? fs::path(folder) : candidates.back() / folder;
}
} // namespace

fs::path shadersDirectory()
{
    static const fs::path dir = firstWith("shaders");
    return dir;
}

fs::path resourcesDirectory()
{
    static const fs::path dir = firstWith("resources");
    return dir;
}

std::optional<fs::path> locate(std::string_view relative)
{
    auto p = paths::containedPath(resourcesDirectory(), fs::path(relative));
    std::error_code ec;
    if (!p || !fs::exists(*p, ec)) return std::nullopt;
    return p;
}

} // namespace velorama::resources
