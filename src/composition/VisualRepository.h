#pragma once

// The visual library as its users see it: the documents and banks on disk
// and the writing of one document. An implementation works on a serialised
// worker; every completion runs on the main thread, in the order the calls
// were made. A failure carries the text shown to the user.

#include "composition/model/MediaInspection.h"
#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocument.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class VisualRepository {
public:
    using Failure = std::optional<std::string>;

    virtual ~VisualRepository() = default;

    // The library's root folder; imported media live in its "Media" folder.
    virtual std::filesystem::path root() const = 0;

    // All documents, in the library's order.
    virtual void loadVisuals(std::function<void(std::vector<VisualDocument>, Failure)> done) = 0;
    // All banks, in the library's order.
    virtual void loadBanks(std::function<void(std::vector<VisualBank>, Failure)> done) = 0;
    // Validates and writes the document, replacing the one with its identifier.
    virtual void saveVisual(VisualDocument document, std::function<void(Failure)> done) = 0;
    // Removes a user document's file, picture and index row; built-in documents are refused.
    virtual void deleteVisual(VisualDocument document, std::function<void(Failure)> done) = 0;
    // Removes the recovery copy of the session, if there is one.
    virtual void clearRecoverySession(std::function<void(Failure)> done) = 0;
    // Stores a copy of a chosen file in the media folder; gives its reference.
    virtual void importMedia(std::filesystem::path source, MediaInspection inspection,
                             std::function<void(std::optional<MediaReference>, Failure)> done) = 0;
};

} // namespace velorama
