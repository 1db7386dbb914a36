/*
 * Turns the music pane's clicks into preference writes and calls on the radio controller and the
 * audio source manager, and turns their state back into text and flags for drawing. Most getters
 * read those objects directly; the filtered station list is the exception, cached against a
 * revision counter that two subscriptions advance. A change of source stores the id first and then
 * posts the selection to the executor. Posted work is guarded by one of three tokens: the model's
 * own for device polling, one per key for station loading, and the workspace's for work that may
 * finish after the pane has closed.
 */
#include "app/workspace/DirectMusicViewModel.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "audio/AudioSourceManager.h"
#include "platform/FoldedText.h"
#include "platform/Localization.h"
#include "platform/WhileAlive.h"
#include "preferences/DirectPreferences.h"
#include "radio/RadioFailure.h"
#include "services/DirectRadioController.h"
#include "session/PerformanceSession.h"
#include "ui/LocalizedWholeNumber.h"
#include "ui/help/PrivacySettingsOpener.h"

#include <algorithm>
#include <cmath>

namespace velorama::ui {

namespace {

constexpr const char* radioID = DirectPreferenceDocument::radioSourceID;
constexpr const char* captureKey = "capture";

// Compares ids alone, so a favourite still matches when its stored copy differs from the
// directory's entry in name, codec or bit rate.
bool sameID(const std::vector<RadioStation>& stations, const RadioStation& station)
{
    return std::any_of(stations.begin(), stations.end(), [&](const RadioStation& s) { return s.id == station.id; });
}

} // namespace

DirectMusicContext DirectMusicContext::of(DirectWorkspace& workspace)
{
    // The context mostly holds references, and the checkpoint function captures the workspace by
    // reference too. The lifetime token is what lets a late completion find out that the workspace
    // has gone before it calls that function.
    auto& session = workspace.coordinator().session();
    return DirectMusicContext{
        workspace.preferences(),
        workspace.radio(),
        session.audioSourceManager(),
        session.executor(),
        workspace.lifetimeToken(),
        [&workspace] { workspace.scheduleCheckpoint(); },
        [](AudioSourceKind kind) { velorama::ui::openPrivacySettings(kind); },
    };
}

// The device lister is read from context_, not from the parameter, which has been moved from by
// then. This depends on context_ being declared before listDevices_.
DirectMusicViewModel::DirectMusicViewModel(DirectMusicContext context)
    : context_(std::move(context)), listDevices_(context_.manager.inputDeviceLister()),
      worker_(std::make_unique<SerialQueue>("local.velorama.music-pane.devices"))
{
    // Favourites live in the preferences, so a change there must outdate the filtered list.
    // Unrelated changes such as the volume advance the revision as well, which costs one more
    // filtering. Checking the key here starts a new genre's load without waiting for the next
    // frame.
    preferencesChanged_ = context_.preferences.observeValue([this] {
        ++listRevision_;
        updateKeyedTask();
    });
    stationsChanged_ = context_.radio.stations.observe([this](const auto&) { ++listRevision_; });
    updateKeyedTask();
    polling_ = context_.executor.scheduleRepeating(pollSeconds, [this] { poll(); }, 0.0);
}

DirectMusicViewModel::~DirectMusicViewModel()
{
    // The order matters. Polling stops first so that no new listing is queued, then the tokens go
    // so that closures already posted do nothing, and only then is the worker joined. A listing
    // that ends during the join still posts, but its token has already expired.
    polling_.cancel();
    keyedTask_.reset();
    alive_.reset();
    // Waits for a listing still under way; its result is dropped.
    worker_.reset();
}

// MARK: Tasks

void DirectMusicViewModel::poll()
{
    // A listing still under way (a slow sound server) is not stacked on.
    if (listing_) return;
    // Set here and cleared in the posted closure, both on the main thread, so the flag needs no
    // lock.
    listing_ = true;
    // The worker uses only its copy of the lister and the executor. It carries `this` along
    // without touching it, and the model is reached again only on the main executor, behind the
    // weak token.
    worker_->async([lister = listDevices_, &executor = context_.executor, weak = std::weak_ptr<int>(alive_), this] {
        auto devices = lister();
        executor.post(whileAlive(weak, [this, devices = std::move(devices)] {
            listing_ = false;
            context_.manager.refreshSources(devices);
        }));
    });
}

std::string DirectMusicViewModel::taskKey() const
{
    // A genre changed while an input is the source leaves the key at "capture", so nothing loads
    // until the radio is chosen and the key becomes the genre's raw value.
    return isRadioSource() ? rawValue(context_.preferences.value().genre) : captureKey;
}

void DirectMusicViewModel::updateKeyedTask()
{
    std::string key = taskKey();
    // taskKey_ is empty at first and so differs from any string, which makes the constructor's
    // call start a task. Later calls with the same key cost one comparison.
    if (taskKey_ != key) startKeyedTask(std::move(key));
}

void DirectMusicViewModel::startKeyedTask(std::string key)
{
    taskKey_ = key;
    // Replacing the token drops the previous one, so a load posted for the former key that has not
    // run yet does nothing. A load already handed to the radio controller is not affected by this.
    keyedTask_ = std::make_shared<int>(0);
    context_.executor.post(whileAlive(keyedTask_, [this] {
        // The "capture" key goes through the same path, and its task ends here.
        if (!isRadioSource()) return;
        context_.radio.loadStations();
    }));
}

// MARK: Source choice

bool DirectMusicViewModel::isRadioSource() const
{
    return context_.preferences.value().sourceID == radioID;
}

DirectMusicViewModel::Choice DirectMusicViewModel::selectedChoice() const
{
    // Whatever is neither the radio nor system audio counts as input: a device id, an id that is
    // no longer listed, or no stored id.
    const auto& id = context_.preferences.value().sourceID;
    if (id == radioID) return Choice::radio;
    if (id == AudioSourceDescriptor::systemAudio().id) return Choice::apps;
    return Choice::input;
}

void DirectMusicViewModel::choose(Choice choice)
{
    // For the input this also protects the user's device: with a second microphone stored, another
    // click on the input choice does not run chooseInput() and swap it for the first device found.
    if (choice == selectedChoice()) return;
    switch (choice) {
    case Choice::radio: chooseSource(radioID); break;
    case Choice::apps: chooseSource(AudioSourceDescriptor::systemAudio().id); break;
    case Choice::input: chooseInput(); break;
    }
}

void DirectMusicViewModel::chooseSource(const std::string& id)
{
    if (context_.preferences.value().sourceID == id) return;
    context_.preferences.updateValue([&](DirectPreferenceDocument& d) { d.sourceID = id; });
    if (id == radioID) {
        // The closures capture the radio and copies, not `this`, because the selection may outlast
        // the pane. The owner is checked twice, when the posted task runs and again when the
        // selection completes, and the checkpoint is requested only at that second point.
        auto checkpoint = context_.scheduleCheckpoint;
        context_.executor.post(whileAlive(context_.owner, [&radio = context_.radio, owner = context_.owner, checkpoint] {
            radio.selectRadioSource(whileAlive(owner, [checkpoint] {
                if (checkpoint) checkpoint();
            }));
        }));
        return;
    }
    const auto& sources = context_.manager.sources();
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == id; });
    if (found == sources.end()) return;
    selectDescriptor(*found, true);
}

void DirectMusicViewModel::selectDescriptor(const AudioSourceDescriptor& descriptor, bool checkpoint)
{
    // An empty function stands for no checkpoint. The descriptor is captured by value because
    // callers pass a reference into the manager's list, which a refresh may replace before the
    // task runs.
    auto after = checkpoint ? context_.scheduleCheckpoint : std::function<void()>{};
    context_.executor.post(
        whileAlive(context_.owner, [&radio = context_.radio, owner = context_.owner, descriptor, after] {
            radio.selectAudioSource(descriptor, whileAlive(owner, [after] {
                if (after) after();
            }));
        }));
}

void DirectMusicViewModel::chooseInput()
{
    // The polled list can be a poll interval old, or older when a listing is slow, so a device
    // just plugged in might be missing from it.
    context_.manager.refreshSources();
    const auto& sources = context_.manager.sources();
    auto first = [&](AudioSourceKind kind) {
        return std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.kind == kind; });
    };
    // The kind decides before the position: with a microphone listed first and a coreAudioDevice
    // third, the third is picked. Within one kind the manager's order decides.
    auto picked = first(AudioSourceKind::coreAudioDevice);
    if (picked == sources.end()) picked = first(AudioSourceKind::microphone);
    chooseSource(picked != sources.end() ? picked->id : AudioSourceDescriptor::defaultMicrophone().id);
}

std::vector<DirectMusicViewModel::PickerEntry> DirectMusicViewModel::pickerEntries() const
{
    std::vector<PickerEntry> entries;
    const auto& sources = context_.manager.sources();
    // The radio has a choice of its own and is left out of the capture picker.
    for (const auto& source : sources)
        if (source.kind != AudioSourceKind::radio) entries.push_back({source.displayName, source.id});
    const auto& id = context_.preferences.value().sourceID;
    // A stored device that has gone from the list keeps an entry under its own id, so the picker
    // still has a row for the current selection. The manager may list the radio or not, so its id
    // is excluded explicitly.
    if (id && *id != radioID &&
        std::none_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id == *id; }))
        entries.push_back({localized("Selected input disconnected"), *id});
    return entries;
}

std::string DirectMusicViewModel::pickerSelection() const
{
    return context_.preferences.value().sourceID.value_or(radioID);
}

// MARK: Input section

DirectMusicViewModel::CaptureState DirectMusicViewModel::captureState() const
{
    using Case = AudioSourceState::Case;
    const auto& state = context_.manager.sourceState();
    switch (state.kind()) {
    case Case::unavailable: return {CaptureState::Kind::error, state.unavailableText().value_or("")};
    case Case::failed: return {CaptureState::Kind::error, state.failure()->errorDescription()};
    case Case::stopped: return {CaptureState::Kind::stopped, localized("Input stopped")};
    case Case::preparing: return {CaptureState::Kind::preparing, localized("Connecting\u2026")};
    // Both leave the default result, kind none with empty text, so the input section has no
    // message to show.
    case Case::running:
    case Case::interrupted: break;
    }
    return {};
}

const std::optional<std::string>& DirectMusicViewModel::playbackIssue() const
{
    return context_.radio.playbackIssue.get();
}

void DirectMusicViewModel::refreshInputs() { context_.manager.refreshSources(); }

// The pointer leads into the manager's own list and is good only until that list is refreshed.
// Callers use it at once and do not keep it.
const AudioSourceDescriptor* DirectMusicViewModel::storedDescriptor() const
{
    const auto& id = context_.preferences.value().sourceID;
    if (!id) return nullptr;
    const auto& sources = context_.manager.sources();
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == *id; });
    return found == sources.end() ? nullptr : &*found;
}

void DirectMusicViewModel::reconnectInput()
{
    // Goes past chooseSource(), which returns early for an id that is already stored. No
    // checkpoint is requested, since the stored choice stays the same.
    if (const auto* descriptor = storedDescriptor()) selectDescriptor(*descriptor, false);
}

void DirectMusicViewModel::openAudioPermissions()
{
    if (const auto* descriptor = storedDescriptor(); descriptor && context_.openPrivacySettings)
        context_.openPrivacySettings(descriptor->kind);
}

// MARK: Station browser

RadioGenre DirectMusicViewModel::genre() const { return context_.preferences.value().genre; }

void DirectMusicViewModel::chooseGenre(RadioGenre genre)
{
    context_.preferences.updateValue([&](DirectPreferenceDocument& d) { d.genre = genre; });
    // Choosing the current genre again clears the search too, but leaves the key unchanged and so
    // starts no load.
    search.clear();
}

const std::vector<RadioStation>& DirectMusicViewModel::filteredStations()
{
    // The view edits `search` and `favoritesOnly` directly, with no notification, so they are
    // compared by value, while the lists are covered by the revision. `valid` is needed for the
    // first call: a fresh model's empty search, false and 0 would otherwise match the empty cache.
    // The returned reference shows new contents after the next rebuild.
    if (filter_.valid && filter_.search == search && filter_.favoritesOnly == favoritesOnly &&
        filter_.revision == listRevision_)
        return filter_.stations;
    const auto& base = favoritesOnly ? context_.preferences.value().favorites : context_.radio.stations.get();
    filter_.stations.clear();
    for (const auto& station : base)
        if (search.empty() || foldedContains(station.name, search) ||
            foldedContains(station.country.value_or(std::string()), search))
            filter_.stations.push_back(station);
    filter_.search = search;
    filter_.favoritesOnly = favoritesOnly;
    filter_.revision = listRevision_;
    filter_.valid = true;
    return filter_.stations;
}

bool DirectMusicViewModel::showsCachedNote() const { return context_.radio.usingCachedDirectory.get(); }

bool DirectMusicViewModel::showsProgress() const
{
    // A reload over a list that already has stations shows no progress, so the old rows stay in
    // view meanwhile.
    return context_.radio.isLoading.get() && context_.radio.stations.get().empty();
}

std::optional<std::string> DirectMusicViewModel::shownDirectoryIssue() const
{
    if (favoritesOnly) return std::nullopt;
    return context_.radio.directoryIssue.get();
}

std::optional<std::string> DirectMusicViewModel::emptyText()
{
    // This may rebuild the filter cache, which is why the method is not const.
    if (context_.radio.isLoading.get() || !filteredStations().empty()) return std::nullopt;
    // With favourites that the search does not match, the search is what is empty.
    const bool noFavorites = favoritesOnly && context_.preferences.value().favorites.empty();
    return localized(noFavorites ? "No favorite stations yet. Use the star beside a station to save it."
                                 : "No stations match your search.");
}

std::string DirectMusicViewModel::searchPlaceholder() const
{
    return localized(favoritesOnly ? "Search favorites" : "Search this genre");
}

void DirectMusicViewModel::retryDirectory()
{
    // Calls the load directly because the key has not changed, so updateKeyedTask() would start
    // nothing.
    context_.executor.post(whileAlive(context_.owner, [&radio = context_.radio] { radio.loadStations(); }));
}

bool DirectMusicViewModel::isCurrent(const RadioStation& station) const
{
    const auto& current = context_.radio.station.get();
    return current && current->id == station.id;
}

bool DirectMusicViewModel::isActive() const
{
    using State = DirectRadioController::State;
    const auto state = context_.radio.state.get();
    // Connecting, buffering and recovering count as active, so togglePlayback() stops an attempt
    // that is not yet audible instead of starting another.
    return state == State::connecting || state == State::buffering || state == State::playing ||
           state == State::recovering;
}

bool DirectMusicViewModel::isFavorite(const RadioStation& station) const
{
    return sameID(context_.preferences.value().favorites, station);
}

void DirectMusicViewModel::playStation(const RadioStation& station)
{
    context_.radio.play(station);
    // Requested as soon as play() returns, unlike a source selection, which waits for its
    // completion.
    if (context_.scheduleCheckpoint) context_.scheduleCheckpoint();
}

void DirectMusicViewModel::toggleFavorite(const RadioStation& station) { context_.radio.toggleFavorite(station); }

std::string DirectMusicViewModel::stationDetails(const RadioStation& station)
{
    // Absent parts leave no stray separator: "DE", "MP3" and 128 give "DE · MP3 · 128 kbps", while
    // an empty codec and a bit rate of 0 leave just "DE".
    std::vector<std::string> parts;
    if (station.countryCode && !station.countryCode->empty()) parts.push_back(*station.countryCode);
    else if (station.country && !station.country->empty()) parts.push_back(*station.country);
    if (!station.codec.empty()) parts.push_back(station.codec);
    if (std::isfinite(station.bitrateKbps) && station.bitrateKbps > 0)
        parts.push_back(localizedWholeNumber(station.bitrateKbps) + " kbps");
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += " \u00b7 ";
        line += part;
    }
    return line;
}

std::string DirectMusicViewModel::playLabel(const RadioStation& station) { return localized("Play ") + station.name; }

std::string DirectMusicViewModel::favoriteLabel(const RadioStation& station)
{
    return localized("Favorite ") + station.name;
}

// MARK: Playback area

void DirectMusicViewModel::togglePlayback()
{
    if (!isActive()) return context_.radio.play();
    context_.executor.post(whileAlive(context_.owner, [&radio = context_.radio] { radio.stop(); }));
}

std::string DirectMusicViewModel::stationTitle() const
{
    const auto& station = context_.radio.station.get();
    return station ? station->name : localized("Choose a station");
}

std::string DirectMusicViewModel::statusLabel() const { return context_.radio.statusLabel(); }

std::optional<std::string> DirectMusicViewModel::streamTitle() const
{
    const auto& title = context_.radio.title.get();
    if (!title || title->empty()) return std::nullopt;
    return title;
}

bool DirectMusicViewModel::showsRetryPlayback() const
{
    // Both conditions are needed: an issue that is set while the controller is recovering does not
    // yet offer a retry.
    return context_.radio.playbackIssue.get() && context_.radio.state.get() == DirectRadioController::State::failed;
}

void DirectMusicViewModel::retryPlayback() { context_.radio.play(); }

bool DirectMusicViewModel::muted() const { return context_.preferences.value().muted; }
float DirectMusicViewModel::volume() const { return context_.preferences.value().volume; }

void DirectMusicViewModel::setMuted(bool muted)
{
    // The posted call carries no value, so the preference has to be written before it. setVolume()
    // keeps the same order.
    context_.preferences.updateValue([&](DirectPreferenceDocument& d) { d.muted = muted; });
    context_.executor.post(whileAlive(context_.owner, [&radio = context_.radio] { radio.applyPlaybackOptions(); }));
}

void DirectMusicViewModel::setVolume(float volume)
{
    // NaN would pass through the clamp unchanged and be stored. Infinities are dropped here as
    // well, while finite values are clamped: 1.7 becomes 1 and -0.2 becomes 0.
    if (!std::isfinite(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    context_.preferences.updateValue([&](DirectPreferenceDocument& d) { d.volume = volume; });
    context_.executor.post(whileAlive(context_.owner, [&radio = context_.radio] { radio.applyPlaybackOptions(); }));
}

// MARK: Custom stream

void DirectMusicViewModel::addCustomStream()
{
    RadioStation station;
    try {
        station = RadioStation::customStation(customURL);
    } catch (const RadioFailure& failure) {
        // The typed address stays in the form so that it can be corrected, and nothing has been
        // saved or played.
        customIssue = failure.sentence();
        return;
    }
    // toggleFavorite() would remove a station that is already saved, so adding the same stream
    // twice must skip it. The stream is played either way.
    if (!isFavorite(station)) context_.radio.toggleFavorite(station);
    context_.radio.play(station);
    customURL.clear();
    customIssue.reset();
}

} // namespace velorama::ui
