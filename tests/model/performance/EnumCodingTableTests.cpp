// Every enumeration coded through its case table: each case round-trips through
// its raw value, and an unknown or wrongly-cased raw value is refused rather than
// read as some case.

#include "audio/DownmixMode.h"
#include "model/audio/AudioActivityState.h"
#include "model/audio/AudioInputAnalysisProfile.h"
#include "model/audio/AudioStreamDiscontinuityKind.h"
#include "model/performance/AutomationDecisionReason.h"
#include "model/performance/AutoStyle.h"
#include "model/performance/ImmersiveShowPhase.h"
#include "model/performance/ListeningMode.h"
#include "model/performance/MusicalSectionState.h"
#include "model/audio/PerformanceArcState.h"
#include "model/catalog/PerformanceEvent.h"
#include "model/performance/SyncPreference.h"
#include "model/catalog/VisualBlendMode.h"
#include "model/catalog/VisualParameterSection.h"
#include "model/performance/VisualQualityTier.h"
#include "model/performance/VisualTransitionKind.h"
#include "model/performance/VisualizationFramingPreference.h"
#include "rendering/FluidFieldDetail.h"
#include "rendering/RenderingSettingsEnums.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace velorama {
namespace {

// The fixture holds nothing; it is there to carry the enumeration as TypeParam, so one test body
// is instantiated per listed type.
template <class E> class EnumCodingTable : public ::testing::Test {};

using CodedEnums = ::testing::Types<AudioActivityState, AutoStyle, DownmixMode, ListeningMode, PerformanceArcState,
                                    PerformanceEvent, SyncPreference, VisualBlendMode, VisualQualityTier,
                                    VisualTransitionKind, VisualizationFramingPreference, RenderingProfile,
                                    RenderingFrameRate, RenderingResolutionProfile, DisplayRenderResolution,
                                    DisplayMotionRendering, DisplayConnection, RenderingWorkloadMode,
                                    LaptopPreviewRefresh, ImmersiveShowPhase, AutomationDecisionReason,
                                    MusicalSectionState, AudioStreamDiscontinuityKind, VisualParameterSection,
                                    AudioInputAnalysisProfile, FluidFieldDetail>;
// Adding a type to the list above runs both tests on it. The type needs an EnumTraits
// specialization whose cases pair a value with its name.
TYPED_TEST_SUITE(EnumCodingTable, CodedEnums);

TYPED_TEST(EnumCodingTable, EveryCaseRoundTripsThroughItsRawValue)
{
    using E = TypeParam;
    std::set<int> values;
    std::set<std::string> names;
    for (const auto& c : EnumTraits<E>::cases) {
        SCOPED_TRACE(c.name);
        // insert reports false in second when the key is already there, so two table rows with the
        // same underlying integer fail here.
        EXPECT_TRUE(values.insert(static_cast<int>(c.value)).second) << "case listed twice";
        EXPECT_TRUE(names.insert(c.name).second) << "raw value used twice";
        EXPECT_EQ(std::string(rawValue(c.value)), c.name);
        EXPECT_EQ(Json(c.value), Json(c.name));
        EXPECT_EQ(Json(c.name).template get<E>(), c.value);
        // Goes through serialized text as well, so writing and parsing the string are covered
        // besides the in-memory conversion above.
        EXPECT_EQ(Json::parse(Json(c.value).dump()).template get<E>(), c.value);
        EXPECT_EQ(json::enumFromRawValue<E>(c.name), c.value);
    }
}

TYPED_TEST(EnumCodingTable, UnknownOrWronglyCasedRawValuesFail)
{
    using E = TypeParam;
    for (const auto& c : EnumTraits<E>::cases) {
        std::string flipped = c.name;
        // Flips the first letter, so "crossfade" becomes "Crossfade". The casts to unsigned char
        // matter because the cctype functions are undefined for negative char values. A raw value
        // has to start with a letter, or the flipped copy would equal the original and be
        // accepted.
        flipped[0] = std::islower(static_cast<unsigned char>(flipped[0]))
                         ? char(std::toupper(static_cast<unsigned char>(flipped[0])))
                         : char(std::tolower(static_cast<unsigned char>(flipped[0])));
        std::string upper = c.name;
        for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // The trailing space catches a decoder that trims its input, and the trailing "x" one that
        // matches on a prefix. The upper-case copy is a bad value as long as the name has a
        // lower-case letter: "dj" gives "DJ".
        for (const std::string& bad : {flipped, upper, std::string(c.name) + " ", std::string(c.name) + "x"}) {
            SCOPED_TRACE(bad);
            EXPECT_FALSE(json::enumFromRawValue<E>(bad));
            EXPECT_THROW((void)Json(bad).template get<E>(), DecodingError);
        }
    }
    // Values of the wrong JSON type must raise the same DecodingError as an unknown string. The 0
    // matters most: a decoder that took the underlying integer could read it as a case.
    for (const Json& bad : {Json("noSuchCase"), Json(""), Json(0), Json(nullptr), Json::object()}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW((void)bad.template get<E>(), DecodingError);
    }
}

} // namespace
} // namespace velorama
