/*
 * Resolves the per-user folders from environment variables, with folders under home() as defaults,
 * and keeps joined paths inside a base folder. Nothing is created on disk or cached here.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace velorama::paths {

namespace fs = std::filesystem;

namespace {
// XDG says a relative value is invalid and must be ignored.
std::optional<fs::path> absoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}
} // namespace

fs::path home()
{
    if (auto h = absoluteEnv("HOME")) return *h;
    // Reached when HOME is unset, empty or relative; the password database is asked before
    // settling for /tmp.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/tmp");
}

fs::path configHome() { return absoluteEnv("XDG_CONFIG_HOME").value_or(home() / ".config"); }
fs::path applicationSupport() { return absoluteEnv("XDG_DATA_HOME").value_or(home() / ".local" / "share"); }
fs::path caches() { return absoluteEnv("XDG_CACHE_HOME").value_or(home() / ".cache"); }
fs::path defaultsFile() { return configHome() / "velorama" / "defaults.json"; }

std::optional<fs::path> containedPath(const fs::path& base, const fs::path& relative)
{
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    // weakly_canonical resolves every symlink that exists along the way.
    const fs::path joined = fs::weakly_canonical(root / relative, ec);
    if (ec) return std::nullopt;
    // Compared component by component, so with root /a/app the path /a/app2 is refused although
    // its text starts the same: the mismatch stops at app, before root's end. A result equal to
    // root, as "." gives, is refused too.
    auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), joined.begin(), joined.end());
    if (rootEnd != root.end() || joined == root) return std::nullopt;
    return joined;
}

} // namespace velorama::paths
