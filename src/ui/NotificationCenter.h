#pragma once

// A small notification centre on the main thread: a named notification with no
// object reaches every observer of that name, in the order they subscribed.

#include "platform/Observable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velorama::ui {

class NotificationCenter {
public:
    // The preview's thermal indicator was pressed.
    static constexpr const char* openThermalRenderingSettings = "Velorama.openThermalRenderingSettings";

    void post(const std::string& name);
    [[nodiscard]] Subscription observe(const std::string& name, std::function<void()> fn);

private:
    std::map<std::string, std::unique_ptr<ObserverList<>>> observers_;
};

} // namespace velorama::ui
