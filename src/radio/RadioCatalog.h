#pragma once

// The station directory: where it is fetched from and where its answers are
// cached. Fetching and caching come with the radio's stream; until then the
// catalogue only knows its addresses. Main thread only.

#include "platform/Url.h"

#include <filesystem>
#include <optional>

namespace velorama {

class RadioCatalog final {
public:
    // No cache folder means "Velorama/Radio" under the user's cache folder.
    RadioCatalog(Url baseURL, std::optional<std::filesystem::path> cacheFolder = std::nullopt);

    const Url& baseURL() const { return baseURL_; }
    const std::filesystem::path& cacheFolder() const { return cacheFolder_; }

private:
    Url baseURL_;
    std::filesystem::path cacheFolder_;
};

} // namespace velorama
