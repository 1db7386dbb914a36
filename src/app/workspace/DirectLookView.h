#pragma once

// The Look panel: the search field, the "Saved looks" switch, the list of
// looks (a built-in look with its picture and a checkmark on the active
// world, a saved look with its primary world's title), then automatic
// rotation and the buttons that open the Customize and Rotation sheets. Made
// afresh each time the panel opens, so the search starts empty on built-in
// looks. The rules live in DirectLookViewModel.
//
// Main thread only. The workspace (and the device, when given) must outlive it.

#include "app/workspace/DirectLookThumbnail.h"
#include "app/workspace/DirectLookViewModel.h"

#include <map>
#include <memory>
#include <string>

namespace velorama::gpu {
class Device;
}

namespace velorama::ui {

class DirectLookView {
public:
    // Without a device the thumbnails show their grey tiles only.
    DirectLookView(DirectWorkspace& workspace, gpu::Device* device, DirectLookThumbnailSource thumbnails = {});
    ~DirectLookView();

    DirectLookViewModel& model() { return model_; }
    // The thumbnail made for an asset while the view lives; none before its row was drawn.
    DirectLookThumbnail* thumbnail(const std::string& asset);

    // Fills the space offered.
    void draw();

    // WidgetProbe identifiers of the search field and of a row ("direct.look.row.<world or document id>").
    static constexpr const char* searchIdentifier = "direct.look.search";
    static std::string rowIdentifier(const DirectLookRow& row);

private:
    void drawList(float height);
    void drawBuiltInRow(const DirectLookRow& row, float width);
    void drawSavedRow(const DirectLookRow& row, float width);
    void drawRotationControls();

    DirectLookViewModel model_;
    gpu::Device* device_;
    DirectLookThumbnailSource thumbnailSource_;
    std::map<std::string, std::unique_ptr<DirectLookThumbnail>> thumbnails_;
    std::string searchField_;
};

} // namespace velorama::ui
