/*
 * Works out the values behind a modulation inspector: which mappings a layer lists, what a new one
 * starts as, and how stored settings turn into shown ones and back. The target options and
 * modulationTargetOptionID build the same id strings, so a stored target can be matched to its
 * picker entry. The two MIDI stepper functions undo each other in the same way. Nothing is kept
 * between calls but the placeholder id and one number formatter per thread.
 */
#include "composition/editor/ModulationMappingRules.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace velorama::editor {

void modulationMappingsOfLayer(const VisualDocument& document, const Uuid& layerID, const VisualLayer* layer,
                               std::vector<size_t>& positions)
{
    // Clearing leaves the vector's capacity, so a caller that passes the same one again seldom
    // allocates.
    positions.clear();
    const bool generated = layer && layer->kind == VisualLayerKind::generated;
    for (size_t i = 0; i < document.modulation.size(); ++i) {
        const ModulationTarget& target = document.modulation[i].target;
        // The else belongs to this test, not to the id comparison inside: another layer's property
        // mapping is skipped even when the layer is generated.
        if (const auto* property = target.as<ModulationTarget::LayerProperty>()) {
            if (property->layerID == layerID) positions.push_back(i);
        } else if (generated) {
            positions.push_back(i);
        }
    }
}

ModulationMapping newModulationMapping(const Uuid& layerID, const VisualLayer* layer)
{
    ModulationMapping mapping;
    mapping.id = Uuid::random();
    mapping.source = ModulationSource::audioBand("bass");
    // A null layer takes the "scale" branch, which needs only layerID.
    mapping.target = layer && layer->kind == VisualLayerKind::generated
                         ? ModulationTarget::visualParameter("glow")
                         : ModulationTarget::layerProperty(layerID, "scale");
    mapping.amount = 0.65;
    mapping.offset = 0.35;
    mapping.minimum = 0;
    mapping.maximum = 1;
    mapping.attackSeconds = 0.02;
    mapping.releaseSeconds = 0.18;
    mapping.curve = ModulationCurve::linear;
    mapping.combineMode = ModulationCombineMode::override;
    mapping.isInverted = false;
    mapping.isEnabled = true;
    return mapping;
}

const Uuid& placeholderLayerID()
{
    // Made once and never changed, so the returned reference stays valid and equal from call to
    // call.
    static const Uuid placeholder{};
    return placeholder;
}

std::vector<ModulationTargetOption> modulationTargetOptions(const VisualLayer* layer)
{
    struct Property {
        const char* id;
        const char* title;
        const char* property;
    };
    // The ids must match what modulationTargetOptionID makes from the property. Only rotation
    // differs from "layer." plus the property name, and that function has a case for it.
    static constexpr std::array<Property, 6> properties{{
        {"layer.scale", "Scale", "scale"},
        {"layer.positionX", "Position X", "positionX"},
        {"layer.positionY", "Position Y", "positionY"},
        {"layer.rotation", "Rotation", "rotationDegrees"},
        {"layer.opacity", "Opacity", "opacity"},
        {"layer.playbackRate", "Playback Speed", "playbackRate"},
    }};
    const Uuid& owner = layer ? layer->id : placeholderLayerID();
    std::vector<ModulationTargetOption> options;
    for (const Property& p : properties)
        options.push_back({p.id, localized(p.title), ModulationTarget::layerProperty(owner, p.property)});
    // A layer without a visual system ends with the six options above. Parameter titles are used
    // as the catalog gives them, not passed through localized.
    if (layer && layer->visualSystemID) {
        options.push_back({"global.intensity", localized("Global Intensity"), ModulationTarget::globalIntensity()});
        for (const VisualParameterDescriptor& parameter : VisualSystemCatalog::parameterDescriptors(*layer->visualSystemID))
            options.push_back({"visual." + parameter.id, parameter.title, ModulationTarget::visualParameter(parameter.id)});
    }
    return options;
}

std::string modulationTargetOptionID(const ModulationTarget& target)
{
    if (const auto* parameter = target.as<ModulationTarget::VisualParameter>()) return "visual." + parameter->name;
    if (const auto* property = target.as<ModulationTarget::LayerProperty>())
        return property->property == "rotationDegrees" ? "layer.rotation" : "layer." + property->property;
    return "global.intensity";
}

std::string oscPathForCommit(std::string_view text)
{
    // The empty test must come first, as front() on empty text is undefined. "a/b" becomes "/a/b",
    // "/a" stays as it is and empty text becomes "/".
    if (!text.empty() && text.front() == '/') return std::string(text);
    return "/" + std::string(text);
}

int midiChannelStepperValue(std::optional<uint8_t> channel)
{
    return channel ? int(*channel) + 1 : 0;
}

std::optional<uint8_t> midiChannelForStepperValue(int value)
{
    // Out-of-range values are pulled in before the narrowing cast: 20 becomes 16 and gives channel
    // 15, while -3 becomes 0 and gives none.
    value = std::clamp(value, 0, 16);
    if (value == 0) return std::nullopt;
    return uint8_t(value - 1);
}

std::string localizedSeedText(uint64_t seed)
{
    const std::string digits = std::to_string(seed);
    // Making a formatter reads the locale's data: the last one is kept with
    // the name of its locale.
    thread_local std::string localeName;
    thread_local std::unique_ptr<icu::NumberFormat> format;
    const char* current = icu::Locale::getDefault().getName();
    UErrorCode status = U_ZERO_ERROR;
    // The name is compared by content, so a changed default locale rebuilds the formatter on the
    // next call.
    if (!format || localeName != current) {
        format.reset(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !format) {
            // With no formatter kept, the next call tries again; this one falls back to ungrouped
            // digits.
            format.reset();
            return digits;
        }
        format->setMaximumFractionDigits(0);
        localeName = current;
    }
    // As a decimal string: a double would round values above 2^53.
    icu::UnicodeString text;
    format->format(icu::StringPiece(digits.c_str()), text, nullptr, status);
    if (U_FAILURE(status)) return digits;
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace velorama::editor
