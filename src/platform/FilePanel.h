#pragma once

// The one way the program asks the user for files: an open panel with a
// title, a confirm button, the content types it admits and whether several
// files (or folders) may be chosen, or a save panel that asks for one new
// file's location, starting from a suggested name. A service shows it however
// the desktop allows and answers once, on the main loop; only local file
// paths come back.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velorama {

struct FilePanelRequest {
    std::string title;
    std::string prompt;  // the confirm button
    // MIME types ("image/png", "video/mp4"); empty admits every file.
    std::vector<std::string> allowedContentTypes;
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    // A save panel: one destination comes back, which need not exist yet.
    bool isSave = false;
    std::string suggestedName;  // the save panel's name field to start with
};

// The modal response: only ok continues a command.
struct FilePanelResult {
    enum class Response { cancel = 0, ok = 1 };
    Response response = Response::cancel;
    std::vector<std::filesystem::path> files;

    bool isOK() const { return response == Response::ok; }
};

class FilePanelService {
public:
    using Completion = std::function<void(FilePanelResult)>;
    virtual ~FilePanelService() = default;
    // Shows the panel; the completion runs exactly once, on the main loop.
    virtual void present(FilePanelRequest request, Completion completion) = 0;
};

// The content types a picture or GIF layer takes, and those of a video layer.
const std::vector<std::string>& imageContentTypes();
const std::vector<std::string>& movieContentTypes();
// The content type of a Craft package file (".vrama").
inline constexpr const char* kCraftPackageContentType = "application/x-velorama-visual";

// File-name extensions (lower case, without the dot) of the given types.
std::vector<std::string> fileExtensionsForContentTypes(const std::vector<std::string>& types);
// True when the file's extension, in any case, is among the types'
// extensions (or when no types are given).
bool fileMatchesContentTypes(const std::filesystem::path& file, const std::vector<std::string>& types);

} // namespace velorama
