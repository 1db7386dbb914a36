#pragma once

// What the set preparation view shows and does. While a preparation runs it
// shows its progress and offers to cancel; otherwise it offers "Prepare set".
// Below, the last run's issue (verbatim, in red) or, without one, how many
// world shaders it prepared. Preparing takes the live set's rotation as it is
// at the click. Main thread only.

#include <optional>
#include <string>

namespace velorama {
class DirectPerformanceController;
class LiveSetController;
}

namespace velorama::ui {

class DirectPreparationViewModel {
public:
    struct Content {
        std::optional<double> progress;   // present while preparing: progress bar and "Cancel preparation"
        std::optional<std::string> issue;
        std::optional<std::string> preparedText;   // "Prepared 3 world shaders"; never beside an issue
    };

    DirectPreparationViewModel(DirectPerformanceController& performance, LiveSetController& liveSet)
        : performance_(performance), liveSet_(liveSet)
    {
    }

    Content content() const;
    void prepareSet();
    void cancelPreparation();

    static std::string preparedText(int count);

private:
    DirectPerformanceController& performance_;
    LiveSetController& liveSet_;
};

} // namespace velorama::ui
