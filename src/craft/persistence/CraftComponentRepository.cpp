/*
 * Stores components in a folder, one JSON file each, with the file work of saving and loading
 * handed to one worker. The calls with a completion and their waiting twins queue the same two
 * jobs, saveNow and loadComponentsNow, so a load queued after a save sees its file. Nothing is
 * cached: each load lists the folder and decodes again.
 */
#include "craft/persistence/CraftComponentRepository.h"

#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftJsonStyle.h"
#include "platform/FileNameOrder.h"
#include "platform/Paths.h"

#include <algorithm>

namespace velorama {

namespace fs = std::filesystem;

CraftComponentRepository::CraftComponentRepository(MainExecutor& main, std::optional<fs::path> root)
    : root_(root ? std::move(*root) : paths::applicationSupport() / "Velorama" / "Craft" / "Components")
{
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", root_, ec);
    // Done before the worker exists, so no save of this object can be under way while temporaries
    // are removed; the 60 seconds spare the fresh ones of another process.
    removeStaleWriteTemporaries(root_, 60);
    worker_ = std::make_unique<CraftWorker>(main, "local.tolvik.velorama.craft-components");
}

// The queued jobs use root_ through this, so the worker has to go first.
CraftComponentRepository::~CraftComponentRepository() { worker_.reset(); }

fs::path CraftComponentRepository::componentFile(const Uuid& id) const { return root_ / (id.toString() + ".json"); }

std::string CraftComponentRepository::encode(const CraftComponent& component)
{
    JsonWriter writer;
    writeJson(writer, component);
    // Slashes are escaped last because sortedPretty parses the text, and parsing would turn "\/"
    // back into "/".
    return craftJson::escapingSlashes(craftJson::sortedPretty(writer.text()));
}

void CraftComponentRepository::save(CraftComponent component, std::function<void(std::exception_ptr)> done)
{
    worker_->run([this, component = std::move(component)] { saveNow(component); }, std::move(done));
}

void CraftComponentRepository::saveAndWait(const CraftComponent& component)
{
    worker_->wait([&] { saveNow(component); });
}

void CraftComponentRepository::loadComponents(std::function<void(CraftOutcome<std::vector<CraftComponent>>)> done)
{
    worker_->run<std::vector<CraftComponent>>([this] { return loadComponentsNow(); }, std::move(done));
}

std::vector<CraftComponent> CraftComponentRepository::loadComponentsAndWait()
{
    return worker_->wait([&] { return loadComponentsNow(); });
}

void CraftComponentRepository::saveNow(const CraftComponent& component)
{
    writeCraftFile(componentFile(component.id), encode(component));
}

std::vector<CraftComponent> CraftComponentRepository::loadComponentsNow()
{
    std::vector<CraftComponent> components;
    for (const fs::path& entry : listFolderByName(root_)) {
        // An unfinished write, named ".<id>.json.XXXXXX", has another extension and is passed over
        // here.
        if (entry.extension() != ".json") continue;
        try {
            components.push_back(
                craft::decodeRecord<CraftComponent>(craft::parseJsonText(readLimitedFile(entry, componentByteLimit))));
        } catch (const std::exception&) {
            // Not a component (or a link, or too large): skipped and left in place.
        }
    }
    std::stable_sort(components.begin(), components.end(), [](const CraftComponent& a, const CraftComponent& b) {
        return compareFileNames(a.name, b.name) < 0;
    });
    return components;
}

} // namespace velorama
