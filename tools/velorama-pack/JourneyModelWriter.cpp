/*
 * Saves a manifest and its mesh payload as two files that share one base name. The manifest goes
 * out first as indented JSON, then the payload is wrapped in memory as the caller chose and
 * written. Both pass through one helper, which turns a reported failure into an exception.
 */
#include "velorama-pack/JourneyModelWriter.h"

#include "platform/AtomicFile.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/SourcedContainerWriter.h"

#include <stdexcept>
#include <string_view>

namespace velorama::pack {

namespace {
void write(const std::filesystem::path& file, std::string_view contents)
{
    std::string error;
    if (!writeFileAtomically(file, contents, error))
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
}
} // namespace

void writeJourneyModel(const std::filesystem::path& folder, const std::string& name,
                       const journey::Manifest& manifest, std::span<const uint8_t> payload,
                       PayloadWrapping wrapping)
{
    // If this throws, the payload file has not been touched yet, since nothing below has run.
    write(folder / (name + ".json"), manifest.encode().dump(2) + "\n");
    std::vector<uint8_t> file;
    switch (wrapping) {
    case PayloadWrapping::raw:
        file.assign(payload.begin(), payload.end());
        break;
    case PayloadWrapping::container:
        file = writeSourcedContainer(payload, SourcedPayload::methodPlain);
        break;
    case PayloadWrapping::bytePlaneContainer:
        file = writeSourcedContainer(payload, SourcedPayload::methodBytePlanes);
        break;
    }
    write(folder / (name + ".vamesh"), std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

} // namespace velorama::pack
