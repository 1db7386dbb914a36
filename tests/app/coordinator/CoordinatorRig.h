#pragma once

// A coordinator over the real session (on a manual clock, not started), the
// live set and the catalogue, with a library double whose every call answers
// on the main loop and can be made to fail, and an audience window double on
// fake screens. The Craft repositories are the real ones, in the rig's
// temporary data folder.

#include "app/coordinator/AppCoordinator.h"
#include "composition/VisualLibraryRepository.h"
#include "output/CraftLiveRuntime.h"
#include "output/OutputControllerTestSupport.h"
#include "session/SessionRig.h"
#include "platform/window/HostWindowState.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScriptedFilePanel.h"
#include "ui/ModalAlert.h"
#include "support/TempDir.h"

#include <chrono>
#include <deque>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

class LibraryDouble final : public VisualRepository {
public:
    LibraryDouble(MainExecutor& executor, std::vector<std::string>& log) : executor_(executor), log_(log) {}

    std::filesystem::path root() const override { return "/library"; }

    void loadVisuals(std::function<void(std::vector<VisualDocument>, Failure)> done) override
    {
        ++visualLoads;
        executor_.post([this, done] {
            if (failVisuals) return done({}, "The library index could not be read.");
            done(stored, std::nullopt);
        });
    }

    void loadBanks(std::function<void(std::vector<VisualBank>, Failure)> done) override
    {
        executor_.post([this, done] {
            if (failBanks) return done({}, "The banks could not be read.");
            done(banks, std::nullopt);
        });
    }

    void saveVisual(VisualDocument document, std::function<void(Failure)> done) override
    {
        executor_.post([this, document, done] {
            log_.push_back("save " + document.name);
            if (failSaveNamed && document.name == *failSaveNamed) return done("The visual could not be written.");
            ++saves;
            auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& d) { return d.id == document.id; });
            if (it != stored.end()) *it = document;
            else stored.push_back(document);
            done(std::nullopt);
        });
    }

    void deleteVisual(VisualDocument document, std::function<void(Failure)> done) override
    {
        executor_.post([this, document, done] {
            log_.push_back("delete " + document.name);
            if (failDelete) return done("The visual could not be deleted.");
            std::erase_if(stored, [&](const auto& d) { return d.id == document.id; });
            done(std::nullopt);
        });
    }

    void clearRecoverySession(std::function<void(Failure)> done) override
    {
        executor_.post([this, done] {
            log_.push_back("clear recovery");
            done(std::nullopt);
        });
    }

    void importMedia(std::filesystem::path, MediaInspection,
                     std::function<void(std::optional<MediaReference>, Failure)> done) override
    {
        executor_.post([done] { done(std::nullopt, "Importing is not part of this double."); });
    }

    std::vector<VisualDocument> stored;
    std::vector<VisualBank> banks;
    bool failVisuals = false;
    bool failBanks = false;
    std::optional<std::string> failSaveNamed;
    bool failDelete = false;
    int saves = 0;
    int visualLoads = 0;

private:
    MainExecutor& executor_;
    std::vector<std::string>& log_;
};

// Alerts the test answers: each request waits until answered.
class ScriptedAlerts final : public ui::AlertPresenter {
public:
    void present(ui::AlertRequest request, Completion completion) override
    {
        requests.push_back(request);
        open.emplace_back(std::move(request), std::move(completion));
    }
    // Answers the oldest open alert with the button (0 the first) and the field's text.
    void answer(int button, std::string text = {})
    {
        auto [request, completion] = std::move(open.front());
        open.pop_front();
        completion(ui::AlertResponse{button, std::move(text)});
    }
    std::vector<ui::AlertRequest> requests;
    std::deque<std::pair<ui::AlertRequest, Completion>> open;
};

// Reports its presentation the way the real window does: "not presented" from within close.
class AudienceWindowDouble final : public AudienceOutputWindow {
public:
    explicit AudienceWindowDouble(std::vector<std::string>& log) : log_(log) {}
    void present(const Screen& screen) override
    {
        log_.push_back("present on " + screen.name);
        visible = true;
        if (onPresentationChanged) onPresentationChanged(true);
    }
    void close() override
    {
        log_.push_back("close output");
        visible = false;
        if (onPresentationChanged) onPresentationChanged(false);
    }
    bool isVisible() const override { return visible; }

    bool visible = false;

private:
    std::vector<std::string>& log_;
};

struct CoordinatorRig {
    // disk: the real library, in the rig's data folder unless a root is given;
    // diskLater: the same, opened as the application opens it, on its worker
    // with the outcome posted to the main loop.
    enum class Library { present, absent, unopenable, disk, diskLater };

    explicit CoordinatorRig(Library library = Library::present, Json standardDefaults = Json::object(),
                            std::vector<Screen> connected = {}, std::filesystem::path libraryRoot = {})
    {
        for (const auto& [key, value] : standardDefaults.items()) rig.audioDefaults.set(key, value);
        screens.list = std::move(connected);
        AppCoordinatorServices services;
        services.keyMonitors = &keys;
        services.screens = &screens;
        services.filePanels = &panels;
        services.alerts = &alerts;
        services.hostWindows = &host;
        services.craftRuntime = &craftRuntime;
        services.renderCraftThumbnail = [this](const CraftDocument& document, const std::map<Uuid, std::string>& media,
                                               int width, int height, auto done) {
            std::optional<std::string> heic;
            try {
                if (craftThumbnails) heic = craftThumbnails(document, media, width, height);
            } catch (const std::exception&) {
            }
            // As the still renderer does: the picture arrives on a later turn of the main loop.
            rig.executor.post([done = std::move(done), heic = std::move(heic)] { done(heic); });
        };
        if (library == Library::present) {
            services.openVisualRepository = [this](auto done) {
                auto repository = std::make_unique<LibraryDouble>(rig.executor, log);
                this->library = repository.get();
                done(VisualRepositoryOpening{std::move(repository), {}});
            };
        } else if (library == Library::disk) {
            if (libraryRoot.empty()) libraryRoot = VisualLibrary::defaultRoot();
            services.openVisualRepository = [this, libraryRoot](auto done) {
                std::string failure;
                auto repository = VisualLibraryRepository::open(rig.executor, libraryRoot, failure);
                done(VisualRepositoryOpening{std::move(repository), failure});
            };
        } else if (library == Library::diskLater) {
            if (libraryRoot.empty()) libraryRoot = VisualLibrary::defaultRoot();
            services.openVisualRepository = [this, libraryRoot](std::function<void(VisualRepositoryOpening)> done) {
                VisualLibraryRepository::openLater(
                    rig.executor, libraryRoot,
                    [done](std::unique_ptr<VisualLibraryRepository> repository, std::string failure) {
                        done(VisualRepositoryOpening{std::move(repository), std::move(failure)});
                    });
            };
        } else if (library == Library::unopenable) {
            services.openVisualRepository = [](auto done) { done(VisualRepositoryOpening{nullptr, "The disk is full."}); };
        }
        coordinator = std::make_unique<AppCoordinator>(*rig.session, &output, rig.audioDefaults, std::move(services));
    }

    // Pumps the main loop until nothing is left to run (bounded).
    void settle()
    {
        for (int i = 0; i < 1000 && rig.executor.pump() > 0; ++i) {
        }
    }

    // Pumps the main loop while the library's worker runs, until `finished`
    // (at most 100 s, longer under a sanitizer: a first load writes a preview
    // picture per world).
    bool settleUntil(const std::function<bool()>& finished)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(100.0 * kSanitizerSlowdown);
        while (!finished()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (rig.executor.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void load()
    {
        coordinator->loadLibrary();
        settle();
    }

    ScopedXdgHome xdg;
    SessionRig rig;
    std::vector<std::string> log;
    FakeScreens screens;
    AudienceWindowDouble output{log};
    KeyMonitorRegistry keys;
    ScriptedFilePanel panels;
    ScriptedAlerts alerts;
    HostWindowState host;
    // The output the coordinator publishes Craft documents to, and its
    // thumbnail renderer: none throws, as a renderer without a GPU would.
    CraftLiveRuntime craftRuntime;
    std::function<std::string(const CraftDocument&, const std::map<Uuid, std::string>&, int, int)> craftThumbnails;
    LibraryDouble* library = nullptr;
    std::unique_ptr<AppCoordinator> coordinator;
};

// A saved look showing `world`, visible, with one parameter set.
inline VisualDocument makeLook(const std::string& name, const VisualSystemID& world, double modifiedAt = 100.0)
{
    VisualDocument look = VisualDocument::makeGenerated(world, name);
    look.origin = VisualDocumentOrigin::user;
    look.modifiedAt = modifiedAt;
    return look;
}

} // namespace velorama::testing
