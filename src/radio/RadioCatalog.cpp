#include "radio/RadioCatalog.h"

#include "platform/Paths.h"

namespace velorama {

RadioCatalog::RadioCatalog(Url baseURL, std::optional<std::filesystem::path> cacheFolder)
    : baseURL_(std::move(baseURL)),
      cacheFolder_(cacheFolder ? *cacheFolder : paths::caches() / "Velorama" / "Radio")
{
}

} // namespace velorama
