/*
 * Maps MIME types to file-name extensions through one constant table, and tests a path's extension
 * against the result. The match looks at the name alone, so the file need not exist and its
 * contents are not checked.
 */
#include "platform/FilePanel.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velorama {

namespace {

struct TypeExtensions {
    std::string_view type;
    // Room for three; the lookup skips empty slots.
    std::array<std::string_view, 3> extensions;
};

// The types the panels are asked for, with the names files of them carry.
constexpr std::array<TypeExtensions, 9> kTypes{{
    {"image/png", {"png", "", ""}},
    {"image/jpeg", {"jpg", "jpeg", "jpe"}},
    {"image/gif", {"gif", "", ""}},
    {"image/heic", {"heic", "heif", "heics"}},
    {"video/mp4", {"mp4", "m4v", ""}},
    {"video/quicktime", {"mov", "qt", ""}},
    {"video/webm", {"webm", "", ""}},
    {"video/x-matroska", {"mkv", "", ""}},
    {kCraftPackageContentType, {"vrama", "", ""}},
}};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

} // namespace

const std::vector<std::string>& imageContentTypes()
{
    static const std::vector<std::string> types{"image/png", "image/jpeg", "image/gif", "image/heic"};
    return types;
}

const std::vector<std::string>& movieContentTypes()
{
    static const std::vector<std::string> types{"video/mp4", "video/quicktime", "video/webm", "video/x-matroska"};
    return types;
}

std::vector<std::string> fileExtensionsForContentTypes(const std::vector<std::string>& types)
{
    std::vector<std::string> extensions;
    // Extensions come out in the order of the request, and a type listed twice yields its
    // extensions twice.
    for (const auto& type : types)
        for (const auto& known : kTypes)
            if (known.type == type)
                for (auto extension : known.extensions)
                    if (!extension.empty()) extensions.emplace_back(extension);
    return extensions;
}

bool fileMatchesContentTypes(const std::filesystem::path& file, const std::vector<std::string>& types)
{
    // An empty list alone admits everything: a list holding just types that kTypes lacks yields no
    // extensions and matches no file.
    if (types.empty()) return true;
    std::string extension = file.extension().string();
    // The extension includes its dot, so "name" gives nothing and "name." gives "."; "photo.JPG"
    // gives ".JPG" and is compared as "jpg".
    if (extension.size() < 2) return false;
    extension = lowerAscii(extension.substr(1));
    const auto allowed = fileExtensionsForContentTypes(types);
    return std::find(allowed.begin(), allowed.end(), extension) != allowed.end();
}

} // namespace velorama
