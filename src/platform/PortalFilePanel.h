#pragma once

// Open and save panels through the desktop's file chooser portal
// (org.freedesktop.portal.FileChooser on the session bus: OpenFile, or
// SaveFile with the suggested name), so a sandboxed or
// Wayland session shows its own chooser. When no portal answers (no session
// bus, no portal service, an error from the call) the request goes to the
// fallback service instead, the program's own browser.
//
// The bus conversation runs on a worker of its own; the completion runs on
// the main loop, and not at all once the panel service is gone. A chosen
// URI that is not a local file is left out.

#include "platform/FilePanel.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace velorama {

class MainExecutor;
class SerialQueue;

class PortalFilePanel final : public FilePanelService {
public:
    PortalFilePanel(MainExecutor& main, FilePanelService& fallback);
    ~PortalFilePanel() override;
    PortalFilePanel(const PortalFilePanel&) = delete;
    PortalFilePanel& operator=(const PortalFilePanel&) = delete;

    void present(FilePanelRequest request, Completion completion) override;

    // The portal's answer, taken apart: the response code (0 chosen, 1
    // cancelled, 2 failed) and the URIs; only local file paths are kept.
    static FilePanelResult resultFromPortal(unsigned response, const std::vector<std::string>& uris);

private:
    struct Conversation;

    MainExecutor& main_;
    FilePanelService& fallback_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::shared_ptr<Conversation> current_;
    std::mutex currentMutex_;
    std::atomic<bool> closing_{false};
    std::unique_ptr<SerialQueue> worker_;
};

} // namespace velorama
