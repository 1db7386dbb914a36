/*
 * Keeps one observer list per name, created by the first observe(); posting a name without a list
 * does nothing and adds no entry.
 */
#include "ui/NotificationCenter.h"

namespace velorama::ui {

void NotificationCenter::post(const std::string& name)
{
    const auto found = observers_.find(name);
    if (found != observers_.end()) found->second->notify();
}

Subscription NotificationCenter::observe(const std::string& name, std::function<void()> fn)
{
    auto& list = observers_[name];
    if (!list) list = std::make_unique<ObserverList<>>();
    return list->subscribe(std::move(fn));
}

} // namespace velorama::ui
