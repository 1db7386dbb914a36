/*
 * Decides whether an intent's numbers are finite. The variant is visited with one overload per
 * checked payload: loose doubles are tested directly, and whole records are run through the JSON
 * writer, whose refusal is the answer.
 */
#include "craft/store/CraftIntent.h"

#include <cmath>

namespace velorama {

namespace {

using namespace craftIntent;

bool finite(double value) { return std::isfinite(value); }

// Records are checked by writing them: the writer refuses any number that is
// not finite, nested optional parts included.
template <class Record> bool encodable(const Record& record)
{
    // The written text is thrown away and only the exception matters. A number added to a record
    // is covered as soon as its writeJson writes it. Errors of other types pass on to the caller.
    try {
        JsonWriter writer;
        writeJson(writer, record);
        return true;
    } catch (const EncodingError&) {
        return false;
    }
}

// Payloads with several numbers need all of them finite: an LFO with rate 2 and a NaN phase is
// refused as a whole.
struct FiniteCheck {
    bool operator()(const SetParameter& p) const { return finite(p.value); }
    bool operator()(const SetVisualParameter& p) const { return finite(p.value); }
    bool operator()(const SetTextStyle& p) const { return encodable(p.style); }
    bool operator()(const AddMapping& p) const { return encodable(p.mapping); }
    bool operator()(const SetMappingAmount& p) const { return finite(p.value); }
    bool operator()(const SetMappingSmoothing& p) const { return finite(p.value); }
    bool operator()(const SetMappingCurve& p) const { return finite(p.value); }
    bool operator()(const SetMappingOffset& p) const { return finite(p.value); }
    bool operator()(const SetMappingRange& p) const { return finite(p.minimum) && finite(p.maximum); }
    bool operator()(const SetMappingAttack& p) const { return finite(p.seconds); }
    bool operator()(const SetMappingRelease& p) const { return finite(p.seconds); }
    bool operator()(const SetMappingLFO& p) const { return finite(p.rate) && finite(p.phase); }
    bool operator()(const SetClipPlaybackRate& p) const { return finite(p.rate); }
    bool operator()(const SetClipOpacity& p) const { return finite(p.opacity); }
    bool operator()(const SetClipCrop& p) const { return encodable(p.crop); }
    bool operator()(const SetClipCornerPin& p) const { return encodable(p.pin); }
    bool operator()(const AddKeyframe& p) const { return finite(p.value); }
    bool operator()(const SetKeyframeValue& p) const { return finite(p.value); }
    bool operator()(const SetKeyframeTangents& p) const { return encodable(p.incoming) && encodable(p.outgoing); }
    bool operator()(const SetMotionPathPoint& p) const { return encodable(p.point); }
    bool operator()(const SetMacroValue& p) const { return finite(p.value); }
    bool operator()(const SetMacroBindingRange& p) const { return finite(p.first) && finite(p.second); }
    bool operator()(const SetMacroBindingCurve& p) const { return finite(p.curve); }
    bool operator()(const SetStateOverride& p) const { return finite(p.value); }
    // Takes every payload without an overload above, including those with only ids, integers,
    // flags, strings or CraftTime values. A new payload with a double compiles without complaint
    // and lands here, so it needs its own overload to be checked.
    template <class Other> bool operator()(const Other&) const { return true; }
};

} // namespace

bool craftIntentIsFinite(const CraftIntent& intent) { return std::visit(FiniteCheck{}, intent); }

} // namespace velorama
