#pragma once

#include "audio/DownmixMode.h"
#include "platform/JsonCoding.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace velorama {

// The channels of a source's buffers that feed the analysis, and how they are
// reduced to one. Indices count from 0; out-of-range indices are tolerated by
// the ingress (see AudioPCMIngress).
struct AudioChannelSelection {
    std::vector<int> channelIndices;
    DownmixMode downmix = DownmixMode::preserveStereo;

    bool operator==(const AudioChannelSelection&) const = default;

    // Channels 0 and 1 with preserveStereo: what every source uses.
    static AudioChannelSelection stereo();
};

// {"channelIndices": [int…], "downmix": "<mode>"}; both keys required.
void to_json(Json& j, const AudioChannelSelection& selection);
void from_json(const Json& j, AudioChannelSelection& selection);

} // namespace velorama

template <> struct std::hash<velorama::AudioChannelSelection> {
    size_t operator()(const velorama::AudioChannelSelection& s) const noexcept;
};
