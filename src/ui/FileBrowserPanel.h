#pragma once

// The program's own open panel, for desktops without a file chooser portal:
// a modal popup in the main window that starts in the home folder, lists the
// folders and the files of the allowed types (hidden entries left out, names
// in file-browser order), and hands back chosen files with their links
// resolved. A save request adds a name field, filled with the suggested name,
// and answers with that name in the shown folder. One request at a time; a
// request made while one is open waits.

#include "platform/FilePanel.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorama::ui {

struct FileBrowserEntry {
    std::string name;
    std::filesystem::path path;  // resolved: links followed
    bool isFolder = false;
};

// What the browser shows of a folder: its folders, then the files the request
// allows, each group in file-browser order. Hidden entries and links that lead
// nowhere are left out; an unreadable folder lists nothing.
std::vector<FileBrowserEntry> fileBrowserEntries(const std::filesystem::path& folder, const FilePanelRequest& request);

// The folder the browser opens in: $HOME when it is a folder, else "/".
std::filesystem::path fileBrowserStartFolder();

// Where a save in `folder` under the typed `name` goes: nothing for a name
// that is empty, ".", "..", or holds a "/" (it must stay in the folder).
std::optional<std::filesystem::path> fileBrowserSaveDestination(const std::filesystem::path& folder,
                                                                const std::string& name);

class FileBrowserPanel final : public FilePanelService {
public:
    void present(FilePanelRequest request, Completion completion) override;
    // Inside the host window's frame.
    void draw();
    bool isPresenting() const { return !queue_.empty(); }

private:
    struct Pending {
        FilePanelRequest request;
        Completion completion;
    };
    void open(const std::filesystem::path& folder);
    void finish(FilePanelResult result);

    std::vector<Pending> queue_;
    bool opened_ = false;
    int serial_ = 0;
    std::filesystem::path folder_;
    std::vector<FileBrowserEntry> entries_;
    std::vector<size_t> selection_;
    std::string saveName_;
};

} // namespace velorama::ui
