#pragma once

// The rules and actions of the music pane: where the music comes from (the
// radio, everything playing, or an input device), the capture source picker
// and the input section, and for the radio the station browser, the playback
// area and the custom stream form. It owns no audio logic and no
// persistence: every change goes through the preferences, the radio
// controller and the audio source manager.
//
// Made afresh each time the music panel opens; its view state (search,
// favourites view, custom URL and its message) starts empty then. While it
// lives it runs two tasks on the main executor: one keyed by the genre while
// the radio is chosen (else by "capture") that loads the genre's stations
// once per key, and one that refreshes the capture sources every 2 s from
// the first frame, listing the devices on a worker so the main thread only
// compares lists. Both end with the model. The selections it starts are not
// its own: they run to their end, holding the workspace weakly.
//
// Main thread only. What the context names must outlive the model, except
// the owner, which it holds weakly.

#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourceKind.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "platform/SerialQueue.h"
#include "radio/RadioGenre.h"
#include "radio/RadioStation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {
class AudioSourceManager;
class DirectPreferences;
class DirectRadioController;
class DirectWorkspace;
} // namespace velorama

namespace velorama::ui {

struct DirectMusicContext {
    DirectPreferences& preferences;
    DirectRadioController& radio;
    AudioSourceManager& manager;
    MainExecutor& executor;
    // The selections' completions do nothing once this has expired.
    std::weak_ptr<int> owner;
    // After a chosen source or a clicked station.
    std::function<void()> scheduleCheckpoint;
    // Opens the desktop's settings for a kind of source.
    std::function<void(AudioSourceKind)> openPrivacySettings;

    // Over the workspace and its coordinator's session.
    static DirectMusicContext of(DirectWorkspace& workspace);
};

class DirectMusicViewModel {
public:
    static constexpr double pollSeconds = 2.0;

    enum class Choice { radio, apps, input };

    struct PickerEntry {
        std::string title;   // shown verbatim
        std::string id;
    };

    // What the input section shows for the capture state.
    struct CaptureState {
        enum class Kind { none, error, stopped, preparing };
        Kind kind = Kind::none;
        std::string text;
    };

    explicit DirectMusicViewModel(DirectMusicContext context);
    ~DirectMusicViewModel();
    DirectMusicViewModel(const DirectMusicViewModel&) = delete;
    DirectMusicViewModel& operator=(const DirectMusicViewModel&) = delete;

    // --- View state ---------------------------------------------------------------
    std::string search;
    bool favoritesOnly = false;
    std::string customURL;
    std::optional<std::string> customIssue;

    // --- Source choice ------------------------------------------------------------------
    bool isRadioSource() const;
    Choice selectedChoice() const;
    // A click on a choice: the selected one does nothing.
    void choose(Choice choice);
    // Stores the id as the music source and starts its selection; nothing when
    // it is the source already. An id the manager does not list is stored and
    // starts nothing.
    void chooseSource(const std::string& id);
    // Refreshes the sources, then chooses the first device that is not built
    // in, else the first built-in input, else the default input.
    void chooseInput();
    std::vector<PickerEntry> pickerEntries() const;
    // The stored source, or "direct-radio" when none is stored.
    std::string pickerSelection() const;

    // --- Input section -------------------------------------------------------------------
    CaptureState captureState() const;
    const std::optional<std::string>& playbackIssue() const;
    void refreshInputs();
    void reconnectInput();
    void openAudioPermissions();

    // --- Station browser -------------------------------------------------------------------
    RadioGenre genre() const;
    // Stores and saves the genre and clears the search; the keyed task loads it.
    void chooseGenre(RadioGenre genre);
    // The favourites or the directory, narrowed by the search. Kept until the
    // search, the view or either list changes.
    const std::vector<RadioStation>& filteredStations();
    bool showsCachedNote() const;
    bool showsProgress() const;
    // The directory's issue while the directory is listed.
    std::optional<std::string> shownDirectoryIssue() const;
    // Only while no load runs and nothing is listed: the favourites' own text
    // while there are none, else that the search matched nothing.
    std::optional<std::string> emptyText();
    std::string searchPlaceholder() const;
    void retryDirectory();
    bool isCurrent(const RadioStation& station) const;
    bool isActive() const;
    bool isFavorite(const RadioStation& station) const;
    void playStation(const RadioStation& station);
    void toggleFavorite(const RadioStation& station);
    // Country code else country, the codec, the bit rate in the locale's
    // grouping with " kbps", joined with " · ".
    static std::string stationDetails(const RadioStation& station);
    static std::string playLabel(const RadioStation& station);
    static std::string favoriteLabel(const RadioStation& station);

    // --- Playback area ---------------------------------------------------------------------
    // Plays when inactive; stops in a posted task when active.
    void togglePlayback();
    std::string stationTitle() const;
    std::string statusLabel() const;
    // The stream title, only when it is not empty.
    std::optional<std::string> streamTitle() const;
    bool showsRetryPlayback() const;
    void retryPlayback();
    bool muted() const;
    float volume() const;
    void setMuted(bool muted);
    void setVolume(float volume);

    // --- Custom stream ---------------------------------------------------------------------
    bool canAddCustomStream() const { return !customURL.empty(); }
    void addCustomStream();

    // The key of the loading task now: the genre's raw value while the radio is chosen, else "capture".
    std::string taskKey() const;
    // Checks the key; called every frame and on every change of the preferences.
    void updateKeyedTask();

private:
    void poll();
    void startKeyedTask(std::string key);
    void selectDescriptor(const AudioSourceDescriptor& descriptor, bool checkpoint);
    const AudioSourceDescriptor* storedDescriptor() const;

    DirectMusicContext context_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<std::string> taskKey_;
    std::shared_ptr<int> keyedTask_;   // dropped to cancel
    TaskHandle polling_;
    bool listing_ = false;
    std::function<std::vector<AudioSourceDescriptor>()> listDevices_;
    std::unique_ptr<SerialQueue> worker_;

    Subscription preferencesChanged_;
    Subscription stationsChanged_;
    uint64_t listRevision_ = 0;
    struct Filter {
        std::string search;
        bool favoritesOnly = false;
        uint64_t revision = 0;
        bool valid = false;
        std::vector<RadioStation> stations;
    } filter_;
};

} // namespace velorama::ui
