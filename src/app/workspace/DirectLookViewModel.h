#pragma once

// The rules of the Look panel: the built-in looks (the catalogue's worlds in
// catalogue order) or the saved looks (newest first), narrowed by a search
// that ignores case and accents in the current locale and is taken exactly as
// typed, on the name only. A click plays the look, also the one already
// playing. Automatic rotation always shows the session's value. The filtered
// list is kept until the search, the mode or the library changes, so a frame
// costs a lookup even with a thousand saved looks.
//
// Main thread only. The workspace must outlive the model.

#include "model/catalog/VisualDocument.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Observable.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velorama {
class AppCoordinator;
class DirectWorkspace;
} // namespace velorama

namespace velorama::ui {

struct DirectLookRow {
    // A built-in look's world; for a saved look, its primary world when it has one.
    VisualSystemID world;
    // The saved look's document; none for a built-in look.
    std::optional<VisualDocument> document;
    std::string name;
    // A saved look's primary world title; empty for a built-in look.
    std::string subtitle;
    // A built-in look's picture; none without an entry in the table.
    std::optional<std::string> thumbnailAsset;
};

class DirectLookViewModel {
public:
    static constexpr const char* emptySavedText = "Customize a look, then save it here.";
    static constexpr const char* customizeIdentifier = "direct.customize";
    static constexpr const char* rotationIdentifier = "direct.rotation";

    explicit DirectLookViewModel(DirectWorkspace& workspace);
    DirectLookViewModel(const DirectLookViewModel&) = delete;
    DirectLookViewModel& operator=(const DirectLookViewModel&) = delete;

    // The 40 pictures of the built-in worlds, by world.
    static const std::unordered_map<VisualSystemID, std::string>& thumbnailAssetNames();
    static std::optional<std::string> thumbnailAsset(const VisualSystemID& world);

    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    bool savedOnly() const { return savedOnly_; }
    void setSavedOnly(bool savedOnly);

    // The rows of the current mode that the search keeps, in list order.
    const std::vector<DirectLookRow>& rows();
    // Saved-looks mode while the user has no saved looks at all.
    bool showsEmptyState();
    // Whether the row carries the checkmark: a built-in look of the active world.
    bool isActive(const DirectLookRow& row) const;

    // The row's click: selectWorld for a built-in look, playDocument for a saved one.
    void activate(const DirectLookRow& row);

    bool autoModeEnabled() const;
    void setAutoModeEnabled(bool enabled);
    void customize();
    void editRotation();

private:
    void rebuild();

    DirectWorkspace& workspace_;
    AppCoordinator& coordinator_;
    std::string search_;
    bool savedOnly_ = false;
    bool stale_ = true;
    bool hasSavedLooks_ = false;
    std::vector<DirectLookRow> rows_;
    Subscription libraryChanges_;
};

} // namespace velorama::ui
