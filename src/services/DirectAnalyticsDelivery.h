#pragma once

// Where usage signals go once DirectAnalytics has decided to send them.
// Main thread only.

#include <map>
#include <string>

namespace velorama {

class DirectAnalyticsDelivery {
public:
    virtual ~DirectAnalyticsDelivery() = default;
    // Switches delivery on or off; switching off calls off every transfer,
    // those in flight and any later ones.
    virtual void setEnabled(bool on) = 0;
    // Hands one named signal to the delivery; dropped while delivery is off.
    virtual void send(const std::string& signal, const std::map<std::string, std::string>& parameters) = 0;
};

} // namespace velorama
