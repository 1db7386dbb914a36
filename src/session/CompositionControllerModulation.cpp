// The controller's edits of modulation mappings and the music response built
// on them.

#include "session/CompositionController.h"

#include "model/catalog/MusicResponse.h"
#include "platform/Localization.h"

#include <algorithm>

namespace velorama {

namespace {

// The source that responses fall back on: new mappings without a chosen source, re-enabled ones,
// and layers that have no music mapping yet.
const ModulationSource musicFeature = ModulationSource::audioFeature("music");

// Looks only at source and target, not at isEnabled, so a mapping that was switched off is still
// found and can be switched on again.
bool isMusicOrEnergyOn(const ModulationMapping& m, const Uuid& layer, const std::string& property)
{
    const auto* feature = m.source.as<ModulationSource::AudioFeature>();
    const auto* target = m.target.as<ModulationTarget::LayerProperty>();
    return feature && (feature->name == "music" || feature->name == "energy") && target &&
           target->layerID == layer && target->property == property;
}

// A strength held in 0…1; also a NaN strength reads as none.
double heldStrength(double strength) { return strength > 0.0 ? std::min(strength, 1.0) : 0.0; }

// What the property's music mapping becomes at strength `s` (above 0.001):
// the existing one rewritten, or a new one from `source` or the "music" feature.
ModulationMapping respondingMapping(const std::optional<ModulationMapping>& existing, const Uuid& layer,
                                    const std::string& property, const std::optional<ModulationSource>& source,
                                    double s)
{
    ModulationMapping mapping;
    if (existing) {
        // Copying the existing mapping keeps its id, so the edit that follows rewrites the same
        // list entry instead of adding a second one.
        mapping = *existing;
    } else {
        mapping.id = Uuid::random();
        mapping.isInverted = false;
        mapping.source = source.value_or(musicFeature);
    }
    // A source passed by the caller also replaces that of an existing mapping; without one, the
    // existing source stays.
    if (source) mapping.source = *source;
    applyMusicResponsePreset(mapping, layer, property, s);
    return mapping;
}

} // namespace

std::optional<size_t> CompositionController::indexOfMapping(const Uuid& id) const
{
    for (size_t i = 0; i < document_.modulation.size(); ++i)
        if (document_.modulation[i].id == id) return i;
    return std::nullopt;
}

// The first mapping in list order that counts as a music response for this layer and property
// decides; later matches are ignored. The index holds only until the list changes.
std::optional<size_t> CompositionController::indexOfMusicMapping(const Uuid& layer, const std::string& property) const
{
    for (size_t i = 0; i < document_.modulation.size(); ++i)
        if (isMusicResponseMapping(document_.modulation[i], layer, property)) return i;
    return std::nullopt;
}

// ---- Mapping edits.

void CompositionController::updateMapping(const Uuid& mapping, const std::string& name,
                                          const std::function<void(ModulationMapping&)>& mutation)
{
    // An id that is no longer in the list ends here, so no named edit is made and the mutation
    // does not run.
    if (const auto index = indexOfMapping(mapping)) updateMappingAtIndex(name, *index, mutation);
}

void CompositionController::setMappingSourceChoice(const Uuid& mapping, const std::string& name,
                                                   ModulationSourceChoice choice)
{
    // The lambda refers to this call's parameters, so it is valid only while the call lasts.
    updateMapping(mapping, name, [&](ModulationMapping& m) { applyModulationSourceChoice(m, choice, random_); });
}

void CompositionController::setMappingOSCPath(const Uuid& mapping, const std::string& name, const std::string& path)
{
    updateMapping(mapping, name, [&](ModulationMapping& m) { m.source = ModulationSource::osc(path); });
}

void CompositionController::reseedRandomMapping(const Uuid& mapping, const std::string& name)
{
    // The random number is drawn inside the mutation, so an unknown id leaves the generator where
    // it was.
    updateMapping(mapping, name,
                  [&](ModulationMapping& m) { m.source = ModulationSource::random(modulationSeed(random_())); });
}

// The mapping stays in the list with its source and values, which lets a later enable pick it up
// again.
void CompositionController::disableMapping(const Uuid& mapping, const std::string& name)
{
    updateMapping(mapping, name, [](ModulationMapping& m) { m.isEnabled = false; });
}

// Changes the document in place, for edits that arrive in a stream. The transaction is opened
// before the mutation touches the document, and onDocumentChange runs last, so a listener receives
// a document that is already changed and stamped.
void CompositionController::liveMappingEdit(const Uuid& mapping,
                                            const std::function<void(ModulationMapping&)>& mutation)
{
    const auto index = indexOfMapping(mapping);
    // Leaving before the transaction is opened means that an unknown id does not start an edit
    // with nothing in it.
    if (!index) return;
    openEditTransactionIfNeeded();
    mutation(document_.modulation[*index]);
    modulationShare_.reset();
    stamp();
    documentChangedInPlace();
    if (onDocumentChange) onDocumentChange(document_);
}

// The field is chosen through a member pointer, and the value is written as given, without a range
// check here.
void CompositionController::setMappingValue(const Uuid& mapping, double ModulationMapping::*field, double value)
{
    liveMappingEdit(mapping, [&](ModulationMapping& m) { m.*field = value; });
}

// Rate and phase travel together in a new source, so whatever kind of source the mapping had
// becomes an LFO.
void CompositionController::setMappingLFO(const Uuid& mapping, double rate, double phase)
{
    liveMappingEdit(mapping, [&](ModulationMapping& m) { m.source = ModulationSource::lfo(rate, phase); });
}

// ---- Music response.

std::optional<ModulationMapping> CompositionController::musicResponseMapping(const Uuid& layer,
                                                                             const std::string& property) const
{
    // Hands back a copy, which the caller can keep while the list is being edited.
    if (const auto index = indexOfMusicMapping(layer, property)) return document_.modulation[*index];
    return std::nullopt;
}

double CompositionController::musicResponseStrength(const Uuid& layer, const std::string& property) const
{
    const auto index = indexOfMusicMapping(layer, property);
    // The namespace is spelled out because this method has the same name as the free function and
    // would hide it. No mapping reads as strength 0.
    return index ? velorama::musicResponseStrength(document_.modulation[*index], property) : 0.0;
}

// Makes one named edit, whereas the live variant below works inside an open transaction. Both
// build the new mapping through respondingMapping.
void CompositionController::setMusicResponseStrength(const Uuid& layer, const std::string& property,
                                                     const std::optional<ModulationSource>& source, double strength)
{
    const std::optional<ModulationMapping> existing = musicResponseMapping(layer, property);
    const double s = heldStrength(strength);
    // Negative and NaN strengths have become 0 by now and count as off, as does 0.001 itself. A
    // strength of 1.7 arrives as 1.0.
    if (s <= 0.001) {
        // Off disables the mapping instead of removing it, and nothing is created when there is
        // none.
        if (existing) disableMapping(existing->id, localized("Disable Music Response"));
        return;
    }
    const ModulationMapping mapping = respondingMapping(existing, layer, property, source, s);
    if (existing)
        updateMapping(existing->id, localized("Edit Music Response"), [&](ModulationMapping& m) { m = mapping; });
    else
        updateDocument(localized("Add Modulation"), [&](VisualDocument& d) { appendMapping(d, mapping); });
}

void CompositionController::setMusicResponseStrengthLive(const Uuid& layer, const std::string& property,
                                                         const std::optional<ModulationSource>& source,
                                                         double strength)
{
    const auto index = indexOfMusicMapping(layer, property);
    const double s = heldStrength(strength);
    if (s <= 0.001) {
        // A mapping that is already off is skipped, so repeated calls at zero neither open a
        // transaction nor notify listeners.
        if (index && document_.modulation[*index].isEnabled)
            liveMappingEdit(document_.modulation[*index].id, [](ModulationMapping& m) { m.isEnabled = false; });
        return;
    }
    // A copy is taken because the new mapping is compared with the old state before anything is
    // edited.
    const std::optional<ModulationMapping> existing =
        index ? std::optional<ModulationMapping>(document_.modulation[*index]) : std::nullopt;
    const ModulationMapping mapping = respondingMapping(existing, layer, property, source, s);
    if (existing) {
        // Repeated calls that lead to an equal mapping stop here, without a stamp or a
        // notification.
        if (!(mapping == *existing)) liveMappingEdit(mapping.id, [&](ModulationMapping& m) { m = mapping; });
        return;
    }
    // A new mapping has no entry that liveMappingEdit could find by id, so the same steps are
    // carried out here around the append. Keep the two sequences alike.
    openEditTransactionIfNeeded();
    appendMapping(document_, mapping);
    modulationShare_.reset();
    stamp();
    documentChangedInPlace();
    if (onDocumentChange) onDocumentChange(document_);
}

// Off and on are not mirror images. With an energy and a music mapping on the property, off
// disables both in one edit, while on enables just the first of them.
void CompositionController::setMusicResponseEnabled(const Uuid& layer, const std::string& property, bool enabled)
{
    // Ids are collected instead of indexes or pointers, because the edit runs on the document
    // passed to the lambda.
    std::vector<Uuid> collected;
    for (const auto& m : document_.modulation)
        if (isMusicOrEnergyOn(m, layer, property)) collected.push_back(m.id);

    if (!enabled) {
        if (collected.empty()) return;
        updateDocument(localized("Disable Music Response"), [&](VisualDocument& d) {
            for (auto& m : d.modulation)
                if (std::find(collected.begin(), collected.end(), m.id) != collected.end()) m.isEnabled = false;
        });
    } else if (!collected.empty()) {
        // The earliest match in the list is reused, and its source becomes "music" even if it was
        // "energy".
        updateMapping(collected.front(), localized("Enable Music Response"), [](ModulationMapping& m) {
            m.source = musicFeature;
            m.isEnabled = true;
        });
    } else {
        const ModulationMapping mapping = defaultMusicResponseMapping(Uuid::random(), layer, property);
        updateDocument(localized("Add Modulation"), [&](VisualDocument& d) { appendMapping(d, mapping); });
    }
}

// Gives one source for the whole layer: that of the first property, in the order of
// musicResponseProperties, that has a music mapping. Other properties may have a different source.
ModulationSource CompositionController::musicResponseSource(const Uuid& layer) const
{
    for (const auto property : musicResponseProperties)
        if (const auto index = indexOfMusicMapping(layer, std::string(property)))
            return document_.modulation[*index].source;
    return musicFeature;
}

// Switches all music responses of the layer in one edit. Disabled mappings change too, while
// mappings driven by other kinds of source keep theirs.
void CompositionController::setMusicResponseSource(const Uuid& layer, const ModulationSource& source)
{
    updateDocument(localized("Choose Music Source"), [&](VisualDocument& d) {
        for (auto& m : d.modulation) {
            const auto* target = m.target.as<ModulationTarget::LayerProperty>();
            if (target && target->layerID == layer && isMusicResponseProperty(target->property) &&
                isMusicResponseSource(m.source))
                m.source = source;
        }
    });
}

} // namespace velorama
