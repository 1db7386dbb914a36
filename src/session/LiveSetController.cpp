/*
 * Keeps the order of the live set's worlds, which of them are enabled and the preset chosen for
 * each. The constructor rebuilds this state from stored values, including those of earlier
 * layouts, and writes it back at once. After that an edit sets the observables it changes and then
 * calls persist, which reads them and stores everything together. The order contains disabled
 * worlds too; rotation() filters them out, and moveRows counts in those filtered rows, whereas
 * move, moveUp and moveDown work on the full order.
 */
#include "session/LiveSetController.h"

#include "model/catalog/WorldCollection.h"

#include <algorithm>
#include <cctype>

namespace velorama {

namespace {

constexpr std::string_view kHalationGarden = "local.tolvik.velorama.visual.halation-garden";
constexpr std::string_view kMercuryPetals = "local.tolvik.velorama.visual.mercury-petals";

// Every stored identifier goes through the identifier's own rewrite of the
// retired world, then the live set's own: halation-garden left the collection
// and its place (and preset) belongs to mercury-petals.
VisualSystemID rewritten(const std::string& raw)
{
    VisualSystemID id(raw);
    if (id.rawValue() == kHalationGarden) return VisualSystemID(kMercuryPetals);
    return id;
}

// Nothing unless the value is an array whose every element is a string.
std::optional<std::vector<std::string>> stringArray(const std::optional<Json>& value)
{
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        // One element of another type rejects the whole list, which callers then treat as if it
        // were not stored.
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::string lowerCase(std::string text)
{
    // The cast to unsigned char is required, as std::tolower is undefined for negative char
    // values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LiveSetController::LiveSetController(DefaultsStore& defaults, const std::vector<VisualSystemID>& catalogOrder)
    : defaults_(defaults)
{
    // A repeated id keeps its first place, so the catalogue's list and set hold the same worlds.
    for (const auto& id : catalogOrder)
        if (catalogSet_.insert(id).second) catalogOrder_.push_back(id);

    // Order: the stored order's catalogue worlds, upgraded when it is an untouched
    // earlier default, then every world it lacks in catalogue order.
    std::vector<VisualSystemID> stored;
    if (auto strings = stringArray(defaults_.value(orderKey))) {
        std::unordered_set<VisualSystemID> seen;
        for (const auto& raw : *strings) {
            VisualSystemID id = rewritten(raw);
            // Two stored names can be rewritten to the same world, such as halation-garden and
            // mercury-petals. The first one keeps its place and the second is dropped.
            if (inCatalog(id) && seen.insert(id).second) stored.push_back(std::move(id));
        }
    }
    std::vector<VisualSystemID> order = WorldCollection::upgradedLiveSetOrder(stored);
    // Taken from the upgraded order, not the stored one, so a world that the upgrade brought in is
    // not appended a second time.
    std::unordered_set<VisualSystemID> present(order.begin(), order.end());
    for (const auto& id : catalogOrder_)
        if (!present.contains(id)) order.push_back(id);

    // Enabled set.
    std::unordered_set<VisualSystemID> enabled = catalogSet_;
    // Everything starts enabled and stored lists only take away, so a world new to the catalogue
    // is on. An empty excluded list is still a list: it means nothing is off and keeps the older
    // format from being read.
    if (auto excluded = stringArray(defaults_.value(excludedKey))) {
        for (const auto& raw : *excluded) enabled.erase(rewritten(raw));
    } else if (auto listed = stringArray(defaults_.value(enabledKey))) {
        // The earliest version stored only what was enabled: a world it listed in
        // its order but not as enabled was switched off; a world it never knew is on.
        std::unordered_set<VisualSystemID> listedSet;
        for (const auto& raw : *listed) listedSet.insert(rewritten(raw));
        // With a first order of A, B, C and A, C enabled, B is switched off, while a D missing
        // from that order stays on. Without a stored first order, nothing is switched off.
        if (auto known = stringArray(defaults_.value(firstOrderKey))) {
            for (const auto& raw : *known) {
                VisualSystemID id = rewritten(raw);
                if (inCatalog(id) && !listedSet.contains(id)) enabled.erase(id);
            }
        }
    }

    // Presets: applied in code-point order of the stored key, so of two keys
    // that rewrite to the same world the later one wins.
    std::unordered_map<VisualSystemID, Uuid> presets;
    if (auto stored = defaults_.value(presetsKey); stored && stored->is_object()) {
        std::vector<std::pair<std::string, std::string>> entries;
        // A single value that is not a string discards all stored presets; a malformed UUID or an
        // unknown world further down costs only its own entry.
        bool allStrings = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (!it.value().is_string()) {
                allStrings = false;
                break;
            }
            entries.emplace_back(it.key(), it.value().get<std::string>());
        }
        if (allStrings) {
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            // halation-garden sorts before mercury-petals, so if both have a valid preset, the one
            // stored under mercury-petals remains.
            for (const auto& [key, value] : entries) {
                VisualSystemID world = rewritten(key);
                auto uuid = Uuid::fromString(value);
                if (inCatalog(world) && uuid) presets[world] = *uuid;
            }
        }
    }

    orderedVisualSystemIDs.set(std::move(order));
    enabledVisualSystemIDs.set(std::move(enabled));
    selectedPresetIDs.set(std::move(presets));
    // Must follow the three set calls, because persist reads the observables. It also writes the
    // excluded list, so the next start no longer depends on the earliest format.
    persist();
}

std::vector<VisualSystemID> LiveSetController::rotation() const
{
    std::vector<VisualSystemID> result;
    const auto& enabled = enabledVisualSystemIDs.get();
    for (const auto& id : orderedVisualSystemIDs.get())
        if (enabled.contains(id)) result.push_back(id);
    return result;
}

bool LiveSetController::isActive(const VisualSystemID& world) const
{
    return enabledVisualSystemIDs.get().contains(world);
}

std::optional<Uuid> LiveSetController::selectedPresetID(const VisualSystemID& world) const
{
    const auto& presets = selectedPresetIDs.get();
    auto it = presets.find(world);
    if (it == presets.end()) return std::nullopt;
    return it->second;
}

void LiveSetController::setEnabled(bool enabled, const VisualSystemID& world)
{
    if (!inCatalog(world)) return;
    auto set = enabledVisualSystemIDs.get();
    if (enabled) {
        set.insert(world);
    } else {
        // The last world of the rotation cannot be switched off; such a request ends without a
        // change or a save.
        if (rotation().size() < 2) return;
        set.erase(world);
    }
    enabledVisualSystemIDs.set(std::move(set));
    persist();
}

void LiveSetController::move(const VisualSystemID& world, const VisualSystemID& target)
{
    if (world == target) return;
    auto order = orderedVisualSystemIDs.get();
    auto from = std::find(order.begin(), order.end(), world);
    auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end()) return;
    // Positions are kept as indexes because the erase below invalidates the iterators.
    size_t i = size_t(from - order.begin());
    size_t j = size_t(to - order.begin());
    order.erase(order.begin() + ptrdiff_t(i));
    // Erasing an earlier element shifts the target down by one. In A B C D, moving A to C gives
    // i=0, j=2, then j=1 and B A C D; moving D to B needs no shift and gives A D B C. The world
    // lands just before its target either way.
    if (i < j) --j;
    order.insert(order.begin() + ptrdiff_t(j), world);
    orderedVisualSystemIDs.set(std::move(order));
    persist();
}

void LiveSetController::moveUp(const VisualSystemID& world)
{
    auto order = orderedVisualSystemIDs.get();
    auto it = std::find(order.begin(), order.end(), world);
    if (it == order.end() || it == order.begin()) return;
    // The neighbour in the full order may be a disabled world, in which case the rotation stays as
    // it was.
    std::iter_swap(it, it - 1);
    orderedVisualSystemIDs.set(std::move(order));
    persist();
}

void LiveSetController::moveDown(const VisualSystemID& world)
{
    auto order = orderedVisualSystemIDs.get();
    auto it = std::find(order.begin(), order.end(), world);
    // The end check has to come first, since it + 1 is not valid on the end iterator.
    if (it == order.end() || it + 1 == order.end()) return;
    std::iter_swap(it, it + 1);
    orderedVisualSystemIDs.set(std::move(order));
    persist();
}

// Offsets are rows of the rotation, and destination is a gap between rows counted before anything
// is removed, so it may equal the row count.
void LiveSetController::moveRows(const std::set<int>& offsets, int destination)
{
    std::vector<VisualSystemID> rows = rotation();
    const int count = int(rows.size());
    if (offsets.empty()) return;
    // The set is sorted, so checking its first and last element covers all offsets.
    if (*offsets.begin() < 0 || *offsets.rbegin() >= count) return;
    if (destination < 0 || destination > count) return;

    std::vector<VisualSystemID> moved;
    for (int offset : offsets) moved.push_back(rows[size_t(offset)]);
    // Erasing from the highest offset down keeps the lower offsets valid.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) rows.erase(rows.begin() + *it);
    // The gap moves down by the number of rows taken from above it. With A B C D, offsets 0 and 2
    // and destination 3, the rows left are B D, below is 2, insertion is 1 and the result is B A C
    // D.
    const int below = int(std::count_if(offsets.begin(), offsets.end(), [&](int o) { return o < destination; }));
    const int insertion = std::clamp(destination - below, 0, int(rows.size()));
    rows.insert(rows.begin() + insertion, moved.begin(), moved.end());

    // Rotation slots of the full order take the new rotation order in turn.
    auto order = orderedVisualSystemIDs.get();
    const auto& enabled = enabledVisualSystemIDs.get();
    // rotation() walked this same order and set, so there is one row for each enabled slot and
    // next cannot run past the end. Disabled worlds keep their index: A x B C with new rows C A B
    // becomes C x A B.
    size_t next = 0;
    for (auto& id : order)
        if (enabled.contains(id)) id = rows[next++];
    orderedVisualSystemIDs.set(std::move(order));
    persist();
}

void LiveSetController::reset()
{
    orderedVisualSystemIDs.set(catalogOrder_);
    enabledVisualSystemIDs.set(catalogSet_);
    selectedPresetIDs.set({});
    persist();
}

void LiveSetController::selectPreset(const std::optional<Uuid>& preset, const VisualSystemID& world)
{
    if (!inCatalog(world)) return;
    auto presets = selectedPresetIDs.get();
    // Passing no preset removes the entry. Whether a given preset exists is not checked here;
    // retainPresets drops the ones that are gone.
    if (preset)
        presets[world] = *preset;
    else
        presets.erase(world);
    selectedPresetIDs.set(std::move(presets));
    persist();
}

void LiveSetController::retainPresets(const std::unordered_set<Uuid>& existing)
{
    auto presets = selectedPresetIDs.get();
    // An empty set of existing presets clears every choice.
    std::erase_if(presets, [&](const auto& entry) { return !existing.contains(entry.second); });
    selectedPresetIDs.set(std::move(presets));
    persist();
}

std::optional<VisualSystemID> LiveSetController::adjacentVisualSystemID(const VisualSystemID& world, int offset) const
{
    const std::vector<VisualSystemID> rows = rotation();
    const long n = long(rows.size());
    if (n == 0) return std::nullopt;
    if (auto it = std::find(rows.begin(), rows.end(), world); it != rows.end()) {
        // A lone world has no neighbour, and wrapping round would return the world itself.
        if (n == 1) return std::nullopt;
        const long i = long(it - rows.begin());
        // The remainder of a negative number is negative in C++, hence the second step: with 4
        // rows, index 0 and offset -1 give -1, then 3, the last row.
        return rows[size_t((((i + offset) % n) + n) % n)];
    }
    const auto& order = orderedVisualSystemIDs.get();
    if (auto it = std::find(order.begin(), order.end(), world); it != order.end()) {
        const long m = long(order.size());
        const long i = long(it - order.begin());
        const auto& enabled = enabledVisualSystemIDs.get();
        // A disabled world still has a place in the full order, so the search starts there and
        // steps by offset until it meets an enabled one. In A B C D with B and C off, going
        // forward from B passes C and gives D, and going back gives A. An offset of 0 finds
        // nothing.
        for (long s = 1; s <= m; ++s) {
            const auto& candidate = order[size_t((((i + s * offset) % m) + m) % m)];
            if (enabled.contains(candidate)) return candidate;
        }
        return std::nullopt;
    }
    // A world in neither list enters at an end: forward starts at the first row, and backward or
    // zero at the last.
    return offset < 1 ? rows.back() : rows.front();
}

void LiveSetController::persist()
{
    const auto& enabled = enabledVisualSystemIDs.get();

    Json order = Json::array();
    for (const auto& id : orderedVisualSystemIDs.get()) order.push_back(id.rawValue());

    std::vector<std::string> enabledRaw;
    for (const auto& id : enabled) enabledRaw.push_back(id.rawValue());
    // The set has no fixed iteration order; sorting makes equal sets produce equal stored lists.
    std::sort(enabledRaw.begin(), enabledRaw.end()); // byte order of UTF-8 is code-point order

    // Follows the catalogue order, so the list does not change when worlds are only moved.
    Json excluded = Json::array();
    for (const auto& id : catalogOrder_)
        if (!enabled.contains(id)) excluded.push_back(id.rawValue());

    Json presets = Json::object();
    for (const auto& [world, uuid] : selectedPresetIDs.get()) presets[world.rawValue()] = lowerCase(uuid.toString());

    // All four values go to the store in one call. The enabled list is written as well, although
    // the constructor reads it only when no usable excluded list is found.
    defaults_.setValues({
        {std::string(orderKey), std::move(order)},
        {std::string(enabledKey), Json(enabledRaw)},
        {std::string(excludedKey), std::move(excluded)},
        {std::string(presetsKey), std::move(presets)},
    });
}

} // namespace velorama
