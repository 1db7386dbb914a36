#include "output/CraftLiveRuntime.h"

#include <algorithm>

namespace velorama {

CraftLiveRuntime& CraftLiveRuntime::shared()
{
    static CraftLiveRuntime runtime;
    return runtime;
}

std::shared_ptr<const CraftVisualSnapshot> CraftLiveRuntime::activeSnapshot() const
{
    if (!activeDocumentID_) return nullptr;
    for (const auto& snapshot : published_)
        if (snapshot->documentID == *activeDocumentID_) return snapshot;
    return nullptr;
}

void CraftLiveRuntime::publish(CraftVisualSnapshot snapshot, bool rotatesWithLiveDirection)
{
    const Uuid id = snapshot.documentID;
    auto shared = std::make_shared<const CraftVisualSnapshot>(std::move(snapshot));
    auto it = std::find_if(published_.begin(), published_.end(), [&](const auto& s) { return s->documentID == id; });
    if (it != published_.end())
        *it = std::move(shared);
    else
        published_.push_back(std::move(shared));
    if (activeDocumentID_ && *activeDocumentID_ != id) {
        previousDocumentID_ = activeDocumentID_;
        canReturnToPrevious_ = true;
    }
    activeDocumentID_ = id;
    rotatesWithLiveDirection_ = rotatesWithLiveDirection;
    ++revision_;
}

void CraftLiveRuntime::rotateToNextDocument()
{
    if (!rotatesWithLiveDirection_ || published_.size() < 2 || !activeDocumentID_) return;
    auto it = std::find_if(published_.begin(), published_.end(),
                           [&](const auto& s) { return s->documentID == *activeDocumentID_; });
    const size_t index = it == published_.end() ? 0 : size_t(it - published_.begin());
    previousDocumentID_ = activeDocumentID_;
    canReturnToPrevious_ = true;
    activeDocumentID_ = published_[(index + 1) % published_.size()]->documentID;
    ++revision_;
}

void CraftLiveRuntime::deactivate()
{
    if (!activeDocumentID_) return;
    ++revision_;
    activeDocumentID_.reset();
    previousDocumentID_.reset();
    canReturnToPrevious_ = false;
    rotatesWithLiveDirection_ = false;
}

} // namespace velorama
