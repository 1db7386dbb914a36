// Program entry. Until the application shell exists this starts a minimal
// program: it reports the platform folders it will use and exits.
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/ResourceLocator.h"

#include <cstdio>

int main()
{
    using namespace velorama;
    Logger log("runtime");
    log.info("Velorama starting");
    std::printf("Velorama (foundation build)\n");
    std::printf("  defaults:            %s\n", paths::defaultsFile().c_str());
    std::printf("  application support: %s\n", paths::applicationSupport().c_str());
    std::printf("  caches:              %s\n", paths::caches().c_str());
    std::printf("  shaders:             %s\n", resources::shadersDirectory().c_str());
    return 0;
}
