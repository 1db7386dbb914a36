/*
 * Runs a modal file panel inside ImGui for opening or saving, one queued request at a time.
 * present() only queues; draw() opens the popup for the front request, lists the folder, collects
 * the choice and passes a result to finish(), which removes the request and calls its completion.
 * The selection holds indices into the current listing, so a change of folder goes through open(),
 * which renews the listing and clears the selection together.
 */
#include "ui/FileBrowserPanel.h"

#include "platform/FileNameOrder.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace velorama::ui {

namespace fs = std::filesystem;

namespace {

// Drawn without formatting, so a percent sign in a path shows as it is.
void plainText(const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); }

} // namespace

std::vector<FileBrowserEntry> fileBrowserEntries(const fs::path& folder, const FilePanelRequest& request)
{
    std::vector<FileBrowserEntry> folders, files;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return {};
    // The error-code form does not throw; a failure part way through keeps the entries read so
    // far.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code resolveError;
        // Follows links, so a linked folder can be entered; a broken link fails here and is left
        // out. The entry keeps the link's own name but the target's path.
        const fs::path resolved = fs::canonical(it->path(), resolveError);
        if (resolveError) continue;
        const fs::file_status status = fs::status(resolved, resolveError);
        if (resolveError) continue;
        if (fs::is_directory(status)) {
            folders.push_back({name, resolved, true});
        } else if (fs::is_regular_file(status) && fileMatchesContentTypes(it->path(), request.allowedContentTypes)) {
            files.push_back({name, resolved, false});
        }
    }
    const auto byName = [](const FileBrowserEntry& a, const FileBrowserEntry& b) {
        return compareFileNames(a.name, b.name) < 0;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

fs::path fileBrowserStartFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::error_code error;
        if (fs::is_directory(home, error)) return home;
    }
    return "/";
}

std::optional<fs::path> fileBrowserSaveDestination(const fs::path& folder, const std::string& name)
{
    // A separator could lead out of the folder, and an absolute name would replace the folder
    // altogether in the join below.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return folder / name;
}

void FileBrowserPanel::present(FilePanelRequest request, Completion completion)
{
    queue_.push_back({std::move(request), std::move(completion)});
}

void FileBrowserPanel::open(const fs::path& folder)
{
    folder_ = folder;
    entries_ = fileBrowserEntries(folder_, queue_.front().request);
    // Old indices would point at other entries of the new listing.
    selection_.clear();
}

void FileBrowserPanel::finish(FilePanelResult result)
{
    // The request leaves the queue and the state is reset before the completion runs, so the
    // completion may call present() itself. The new serial_ gives the next popup a fresh ImGui ID
    // even under the same title.
    Pending done = std::move(queue_.front());
    queue_.erase(queue_.begin());
    opened_ = false;
    ++serial_;
    if (done.completion) done.completion(std::move(result));
}

void FileBrowserPanel::draw()
{
    if (queue_.empty()) return;
    // Refers into the queue, so it is dead once finish() has erased the front; each call of
    // finish() below is followed by a return.
    const FilePanelRequest& request = queue_.front().request;
    // ImGui shows only what precedes ## but uses the whole for the ID: title Open with serial_ 3
    // gives Open##velorama.filePanel.3.
    const std::string id = request.title + "##velorama.filePanel." + std::to_string(serial_);
    if (!opened_) {
        saveName_ = request.suggestedName;
        open(fileBrowserStartFolder());
        ImGui::OpenPopup(id.c_str());
        opened_ = true;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_Appearing);
    // False here means the popup is not open any more, which counts as a cancel; EndPopup()
    // belongs only after a true result.
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        finish({});
        return;
    }
    plainText(folder_.string());
    ImGui::SameLine();
    const bool up = folder_.has_parent_path() && folder_ != folder_.root_path() && ImGui::SmallButton("Up");

    // Only noted inside the loop, because open() would replace entries_ while it is being walked.
    std::optional<fs::path> enter;
    bool chooseNow = false;
    const float footer = ImGui::GetFrameHeightWithSpacing() * (request.isSave ? 2.0f : 1.0f);
    const float listHeight = ImGui::GetContentRegionAvail().y - footer - 4;
    if (ImGui::BeginChild("##entries", ImVec2(0, listHeight), true)) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const auto& entry = entries_[i];
            const bool selected = std::find(selection_.begin(), selection_.end(), i) != selection_.end();
            const std::string label = (entry.isFolder ? entry.name + "/" : entry.name) + "##" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (request.isSave) {
                    if (entry.isFolder && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) enter = entry.path;
                    else if (!entry.isFolder) saveName_ = entry.name;
                    continue;
                }
                if (entry.isFolder && !request.canChooseDirectories) {
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) enter = entry.path;
                    continue;
                }
                // With Ctrl a click toggles: from entry 2 selected, clicking 5 gives 2 and 5, and
                // clicking 2 then leaves 5. Without it the clicked entry replaces the selection.
                const bool extend = request.allowsMultipleSelection && ImGui::GetIO().KeyCtrl;
                if (!extend) selection_.clear();
                if (extend && selected) std::erase(selection_, i);
                else selection_.push_back(i);
                if (entry.isFolder && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) enter = entry.path;
                else if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) chooseNow = true;
            }
        }
    }
    ImGui::EndChild();

    std::optional<fs::path> saveDestination;
    bool typedEnter = false;
    if (request.isSave) {
        // Zero-filled and copied one byte short, so the text stays terminated; a name holds at
        // most 511 bytes.
        char buffer[512] = {};
        saveName_.copy(buffer, sizeof buffer - 1);
        ImGui::SetNextItemWidth(-1);
        // The name is what a save asks for first.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        typedEnter = ImGui::InputText("##name", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
        saveName_ = buffer;
        saveDestination = fileBrowserSaveDestination(folder_, saveName_);
    }

    bool cancel = ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    ImGui::SameLine();
    ImGui::BeginDisabled(request.isSave ? !saveDestination : selection_.empty());
    // A double-click or Enter confirms even while the button is disabled, so the branches below
    // test the destination and the selection again.
    const bool confirm = ImGui::Button(request.prompt.c_str()) || chooseNow || typedEnter;
    ImGui::EndDisabled();

    if (request.isSave && confirm && saveDestination) {
        FilePanelResult result;
        result.response = FilePanelResult::Response::ok;
        result.files.push_back(*saveDestination);
        // The popup is closed and ended before finish(), so the completion runs outside it.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        finish(std::move(result));
        return;
    }

    if (!request.isSave && confirm && !selection_.empty()) {
        FilePanelResult result;
        result.response = FilePanelResult::Response::ok;
        for (size_t index : selection_) result.files.push_back(entries_[index].path);
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        finish(std::move(result));
        return;
    }
    if (cancel) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        finish({});
        return;
    }
    // Left to the end, after the selection's indices have been used; Up wins over a double-clicked
    // folder.
    if (up) open(folder_.parent_path());
    else if (enter) open(*enter);
    ImGui::EndPopup();
}

} // namespace velorama::ui
