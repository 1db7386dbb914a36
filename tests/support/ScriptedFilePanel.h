#pragma once

// A file panel service that keeps every request open until the test answers
// it, so a test can look at what was asked and at the world while the panel
// is up, then choose files or cancel.

#include "platform/FilePanel.h"

#include <deque>
#include <utility>

namespace velorama::testing {

class ScriptedFilePanel final : public FilePanelService {
public:
    void present(FilePanelRequest request, Completion completion) override
    {
        requests.push_back(request);
        open.emplace_back(std::move(request), std::move(completion));
    }

    bool isOpen() const { return !open.empty(); }

    // Answers the oldest open panel: OK with the files.
    void choose(std::vector<std::filesystem::path> files)
    {
        FilePanelResult result;
        result.response = FilePanelResult::Response::ok;
        result.files = std::move(files);
        answer(std::move(result));
    }
    void cancel() { answer({}); }

    std::vector<FilePanelRequest> requests;

private:
    void answer(FilePanelResult result)
    {
        auto [request, completion] = std::move(open.front());
        open.pop_front();
        completion(std::move(result));
    }

    std::deque<std::pair<FilePanelRequest, Completion>> open;
};

} // namespace velorama::testing
