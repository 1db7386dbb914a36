// Bringing image, GIF and video files into the open composition: the add
// panel, dropped files, and relinking a media layer to another file.
// Inspection and copying run on workers; every step that touches the
// composition runs back on the main thread.

#include "app/coordinator/AppCoordinator.h"

#include "composition/model/CompositionError.h"
#include "composition/model/MediaInspection.h"
#include "platform/Localization.h"
#include "platform/window/HostWindowState.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"

#include <algorithm>

namespace velorama {

namespace {

// Brings media files into the composition in two asynchronous loops. The first inspects the chosen
// files and keeps the images and GIFs that fit under the layer limit; the second inspects, copies
// and appends one file after another. The state of each loop lives in a shared object that the
// callbacks pass along, together with the caller's done callback. Relinking is a separate path
// that replaces the media of one existing layer. Since the composition can change during any wait,
// limits and layers are checked again before it is edited.
size_t importedLayerCount(const VisualDocument& document)
{
    return size_t(std::count_if(document.layers.begin(), document.layers.end(), [](const VisualLayer& layer) {
        return layer.kind == VisualLayerKind::image || layer.kind == VisualLayerKind::animatedImage;
    }));
}

bool isImageKind(VisualLayerKind kind)
{
    return kind == VisualLayerKind::image || kind == VisualLayerKind::animatedImage;
}

bool isMediaKind(VisualLayerKind kind) { return isImageKind(kind) || kind == VisualLayerKind::video; }

bool plays(VisualLayerKind kind) { return kind == VisualLayerKind::animatedImage || kind == VisualLayerKind::video; }

// The text the user sees for a failed inspection.
std::string describe(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to get at the type behind the pointer, which must not be null. The
        // specific errors are caught before std::exception, so that their own descriptions are
        // preferred to what().
        std::rethrow_exception(error);
    } catch (const MediaPipelineError& e) {
        return e.errorDescription();
    } catch (const CompositionError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("The media could not be read.");
    }
}

std::string couldNotAdd(const std::string& description)
{
    return localizedWith("Couldn\u2019t add media: %@", description);
}

std::string couldNotRelink(const std::string& description)
{
    return localizedWith("Couldn\u2019t relink media: %@", description);
}

} // namespace

// State of the first loop. The number of existing layers is counted once when the command starts,
// and index is the next file to inspect.
struct AppCoordinator::MediaSelection {
    std::vector<std::filesystem::path> files;
    size_t existing = 0;
    size_t index = 0;
    std::vector<std::filesystem::path> accepted;
    std::optional<NormalizedCanvasPoint> point;
    Done done;
};

// State of the second loop. The index moves on only after a layer was added, and the names in
// added make up the closing notice.
struct AppCoordinator::MediaImport {
    std::vector<std::filesystem::path> files;
    size_t index = 0;
    NormalizedCanvasPoint point;
    // Decides two things: whether the layer limit is enforced, and whether new layers get the
    // smaller scale and the music response.
    bool savedLookDefaults = false;
    std::vector<std::string> added;
    Done done;
};

void AppCoordinator::present(FilePanelRequest request, std::function<void(FilePanelResult)> completion)
{
    // Without a panel service the completion still runs, with an empty result, so callers need no
    // separate path.
    if (!services_.filePanels) return completion({});
    const auto setFlag = [this](bool open) {
        if (services_.hostWindows) services_.hostWindows->userPanelPresented = open;
    };
    // Panels are counted because several can be open at once. With two open, closing the first
    // lowers the count to 1 and the flag stays set until the second closes.
    ++openFilePanels_;
    setFlag(true);
    services_.filePanels->present(std::move(request),
                                  guarded([this, setFlag, completion](FilePanelResult result) {
                                      // The flag is updated before the completion, so a completion
                                      // that opens another panel finds the count already correct.
                                      if (--openFilePanels_ == 0) setFlag(false);
                                      completion(std::move(result));
                                  }));
}

void AppCoordinator::presentAddMediaPanel()
{
    // Saves the user from choosing files that could not be added. addMediaFiles checks again,
    // because layers may have been added while the panel was open.
    if (importedLayerCount(session_.compositionController().document()) >= kImportedLayerLimit) {
        transientNotice.set(localized(kImportedLayerLimitNotice));
        return;
    }
    FilePanelRequest request;
    request.title = localized("Add Image or GIF");
    request.prompt = localized("Add Layer");
    request.allowedContentTypes = imageContentTypes();
    request.allowsMultipleSelection = true;
    request.canChooseDirectories = false;
    present(std::move(request), guarded([this](FilePanelResult result) {
        if (result.isOK()) addMediaFiles(std::move(result.files));
    }));
}

void AppCoordinator::addMediaFiles(std::vector<std::filesystem::path> files, std::optional<NormalizedCanvasPoint> point,
                                   Done done)
{
    const size_t existing = importedLayerCount(session_.compositionController().document());
    if (existing >= kImportedLayerLimit) {
        transientNotice.set(localized(kImportedLayerLimitNotice));
        // An early exit must still call done, or the caller would wait for ever.
        if (done) done();
        return;
    }
    auto selection = std::make_shared<MediaSelection>();
    selection->files = std::move(files);
    selection->existing = existing;
    selection->point = point;
    selection->done = std::move(done);
    selectNext(selection);
}

// Handles one file per call, and the inspector's callback calls it again. With three layers
// present, a limit of five and four images chosen, the first two are accepted and the other two
// are skipped without inspection.
void AppCoordinator::selectNext(std::shared_ptr<MediaSelection> selection)
{
    auto& s = *selection;
    // Files past the limit are never inspected.
    while (s.index < s.files.size() && s.existing + s.accepted.size() >= kImportedLayerLimit) ++s.index;
    if (s.index >= s.files.size()) {
        if (s.accepted.empty()) {
            transientNotice.set(localized("Choose an image or animated GIF."));
            if (s.done) s.done();
            return;
        }
        // Fewer accepted than chosen covers both reasons at once: files of another kind or
        // unreadable, and files past the limit.
        if (s.accepted.size() < s.files.size())
            transientNotice.set(localized("Custom Visuals accept images and GIFs, up to five imported layers."));
        importMediaLayer(std::move(s.accepted), s.point, true, std::move(s.done));
        return;
    }
    // The index moves on before the inspection starts, so the callback continues with the next
    // file whatever the result was.
    const std::filesystem::path file = s.files[s.index++];
    mediaInspector().inspect(file, guarded([this, selection, file](MediaInspector::Result result) {
        // A file that cannot be read is passed over without a word.
        if (result.inspection && isImageKind(result.inspection->kind)) selection->accepted.push_back(file);
        selectNext(selection);
    }));
}

void AppCoordinator::importMediaLayer(std::vector<std::filesystem::path> files,
                                      std::optional<NormalizedCanvasPoint> point, bool savedLookDefaults, Done done)
{
    // Nothing to do still counts as finished, so done is called here as well.
    if (!visualRepository_ || files.empty()) {
        if (done) done();
        return;
    }
    if (files.size() == 1) transientNotice.set(localizedWith("Preparing %@\u2026", files.front().filename().string()));
    else transientNotice.set(localizedWith("Preparing %@ media files\u2026", std::to_string(files.size())));
    auto import = std::make_shared<MediaImport>();
    import->files = std::move(files);
    import->point = point.value_or(NormalizedCanvasPoint{});
    import->savedLookDefaults = savedLookDefaults;
    import->done = std::move(done);
    importNext(import);
}

// Ends the whole import, not just the current file. If the second of three files fails, the first
// layer stays, the third file is not tried, and done is called.
void AppCoordinator::failImport(std::shared_ptr<MediaImport> import, const std::string& description)
{
    libraryError.set(description);
    transientNotice.set(couldNotAdd(description));
    if (import->done) import->done();
}

// A Custom Visual holds at most five imported layers. Two commands can run at
// once, so the limit is checked again before each file of a Custom Visual,
// not only when its command started.
void AppCoordinator::importNext(std::shared_ptr<MediaImport> import)
{
    // When the limit is reached this shows the notice and calls done itself, so a caller that gets
    // true must simply return. Imports without the saved-look defaults are not limited.
    const auto overLimit = [this, import] {
        if (!import->savedLookDefaults ||
            importedLayerCount(session_.compositionController().document()) < kImportedLayerLimit)
            return false;
        transientNotice.set(localized(kImportedLayerLimitNotice));
        if (import->done) import->done();
        return true;
    };
    if (import->index >= import->files.size()) {
        if (import->added.size() == 1) transientNotice.set(localizedWith("Added %@", import->added.front()));
        else if (import->added.size() > 1)
            transientNotice.set(localizedWith("Added %@ media layers", std::to_string(import->added.size())));
        if (import->done) import->done();
        return;
    }
    if (overLimit()) return;
    const std::filesystem::path file = import->files[import->index];
    // The first loop passes on only paths, so the file is inspected again here; the repository
    // needs the result for the copy.
    mediaInspector().inspect(file, guarded([this, import, file, overLimit](MediaInspector::Result result) {
        if (!result.inspection) return failImport(import, describe(result.error));
        if (!visualRepository_) return failImport(import, localized(kLibraryUnavailable));
        const MediaInspection inspection = *result.inspection;
        visualRepository_->importMedia(file, inspection, guarded([this, import, inspection, overLimit](
                                                             std::optional<MediaReference> reference,
                                                             VisualRepository::Failure failure) {
            // A missing reference counts as a failure even when no message came with it, and then
            // gets the general text.
            if (failure || !reference)
                return failImport(import, failure.value_or(localized("The media could not be imported.")));
            if (!isMediaKind(inspection.kind))
                return failImport(import,
                                  CompositionError::invalidLayer(reference->originalFilename).errorDescription());
            // Copying takes time in which another import may have finished. With four layers, two
            // imports can both pass the first check; once one has added the fifth layer, the other
            // stops here.
            if (overLimit()) return;

            CompositionController& composition = session_.compositionController();
            // The ID is chosen before the layer exists, so that the selection, the playback and
            // the defaults below can all refer to it.
            const Uuid id = Uuid::random();
            const MediaReference media = *reference;
            const NormalizedCanvasPoint point = import->point;
            composition.updateDocument(localized("Add Media Layer"), [&](VisualDocument& document) {
                appendMediaLayer(document, id, media, inspection.kind, point.x, point.y);
            });
            composition.setSelectedLayerID(id);
            if (plays(inspection.kind)) session_.restartMediaLayerPlayback(id, 1.0);
            if (import->savedLookDefaults) {
                const auto& layers = composition.document().layers;
                const auto layer = std::find_if(layers.begin(), layers.end(),
                                                [&](const VisualLayer& l) { return l.id == id; });
                if (layer != layers.end()) {
                    // Works on a copy in which only the scale changes, so the position given when
                    // the layer was appended is kept, subject to the clamp.
                    LayerTransform transform = layer->transform;
                    transform.scaleX = transform.scaleY = kSavedLookLayerScale;
                    transform.clamp();
                    composition.setLayerTransform(id, localized("Transform Layer"), transform);
                    composition.setMusicResponseEnabled(id, "scale", true);
                    // A still image has no playback to vary, so only animated ones respond with
                    // their rate.
                    if (inspection.kind == VisualLayerKind::animatedImage)
                        composition.setMusicResponseEnabled(id, "playbackRate", true);
                }
            }
            import->added.push_back(media.originalFilename);
            ++import->index;
            // The next file starts only after this one was added, so layers are appended in the
            // order of the files.
            importNext(import);
        }));
    }));
}

void AppCoordinator::relinkMedia()
{
    const auto layer = session_.compositionController().selectedLayer();
    if (!layer || !isMediaKind(layer->kind)) return;
    FilePanelRequest request;
    request.title = localizedWith("Relink %@", layer->name);
    request.prompt = localized("Relink");
    // The panel offers only the kind that relink will accept for this layer: films for a video,
    // images and GIFs otherwise.
    request.allowedContentTypes = layer->kind == VisualLayerKind::video ? movieContentTypes() : imageContentTypes();
    request.allowsMultipleSelection = false;
    request.canChooseDirectories = false;
    // The layer is copied as it was when the command was given; the selection may change while the
    // panel is open.
    present(std::move(request), guarded([this, layer = *layer](FilePanelResult result) {
        if (!result.isOK() || result.files.empty()) return;
        relink(layer, result.files.front());
    }));
}

void AppCoordinator::relink(const VisualLayer& layer, const std::filesystem::path& file)
{
    if (!visualRepository_) return;
    const auto fail = [this](const std::string& description) {
        libraryError.set(description);
        transientNotice.set(couldNotRelink(description));
    };
    mediaInspector().inspect(file, guarded([this, layer, file, fail](MediaInspector::Result result) {
        if (!result.inspection) return fail(describe(result.error));
        const MediaInspection inspection = *result.inspection;
        // A video can only be replaced by a video, while still images and GIFs may replace each
        // other. A still relinked to a GIF becomes an animated layer, because the kind is updated
        // below.
        const bool fits = layer.kind == VisualLayerKind::video ? inspection.kind == VisualLayerKind::video
                                                               : isImageKind(inspection.kind);
        if (!fits) return fail(CompositionError::invalidLayer(file.filename().string()).errorDescription());
        if (!visualRepository_) return;
        visualRepository_->importMedia(file, inspection, guarded([this, layer, inspection, fail](
                                                             std::optional<MediaReference> reference,
                                                             VisualRepository::Failure failure) {
            if (failure || !reference) return fail(failure.value_or(localized("The media could not be imported.")));
            CompositionController& composition = session_.compositionController();
            // The layer is looked up again by ID, because its index may have shifted while the
            // file was being copied.
            const auto& layers = composition.document().layers;
            const auto found = std::find_if(layers.begin(), layers.end(),
                                            [&](const VisualLayer& l) { return l.id == layer.id; });
            // A layer deleted or locked while the file was copied keeps its
            // media; saying it was relinked would be untrue.
            if (found == layers.end() || found->isLocked)
                return fail(CompositionError::invalidLayer(layer.name).errorDescription());
            const MediaReference media = *reference;
            composition.updateLayerAtIndex(localized("Relink Media"), size_t(found - layers.begin()),
                                           [&](VisualLayer& target) {
                                               target.media = media;
                                               target.kind = inspection.kind;
                                               target.name = media.originalFilename;
                                               // The start and end offsets belonged to the old file
                                               // and need not fit the new one, so the whole new
                                               // file is used. Fields not named here, such as the
                                               // transform, stay as they are.
                                               target.startOffsetSeconds = 0;
                                               target.endOffsetSeconds = std::nullopt;
                                           });
            // Uses the rate the layer had when relinking began, whereas a newly added layer starts
            // at 1.0.
            if (plays(inspection.kind)) session_.restartMediaLayerPlayback(layer.id, layer.playbackRate);
            transientNotice.set(localizedWith("Relinked %@", media.originalFilename));
        }));
    }));
}

// Created on first use and then kept, so adding and relinking share one inspector that runs on the
// session's executor.
MediaInspector& AppCoordinator::mediaInspector()
{
    if (!mediaInspector_) mediaInspector_ = std::make_unique<MediaInspector>(session_.executor());
    return *mediaInspector_;
}

} // namespace velorama
