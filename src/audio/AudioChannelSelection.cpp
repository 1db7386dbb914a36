/*
 * Builds the default channel selection, converts selections to and from JSON and hashes them.
 * Decoding fills a local value and moves it into the caller's object last, so input that throws
 * part-way leaves that object as it was.
 */
#include "audio/AudioChannelSelection.h"

#include <limits>

namespace velorama {

AudioChannelSelection AudioChannelSelection::stereo() { return {{0, 1}, DownmixMode::preserveStereo}; }

void to_json(Json& j, const AudioChannelSelection& selection)
{
    j = Json::object();
    j["channelIndices"] = selection.channelIndices;
    j["downmix"] = selection.downmix;
}

void from_json(const Json& j, AudioChannelSelection& selection)
{
    if (!j.is_object()) throw DecodingError("AudioChannelSelection: expected an object");
    const Json& indices = json::requireMember(j, "channelIndices");
    if (!indices.is_array()) throw DecodingError("channelIndices: expected an array");
    AudioChannelSelection decoded;
    decoded.channelIndices.reserve(indices.size());
    for (const Json& index : indices) decoded.channelIndices.push_back(json::decodeInt32(index, "channelIndices"));
    decoded.downmix = json::requireMember(j, "downmix").get<DownmixMode>();
    selection = std::move(decoded);
}

} // namespace velorama

size_t std::hash<velorama::AudioChannelSelection>::operator()(const velorama::AudioChannelSelection& s) const noexcept
{
    size_t h = std::hash<int>()(static_cast<int>(s.downmix));
    // The mix depends on order, as equality does: {0, 1} and {1, 0} are different selections and
    // should hash apart.
    for (int index : s.channelIndices) h = h * 1000003u ^ std::hash<int>()(index);
    return h;
}
