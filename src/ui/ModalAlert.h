#pragma once

// Asynchronous alerts: a message, an informative text, an optional one-line
// name field and two or more buttons, shown as a modal popup in the main
// window. The caller goes on in the completion, which tells which button was
// chosen (0 is the first, the default) and the field's text. Tests hand the
// commands a presenter of their own that answers as scripted.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama::ui {

struct AlertTextField {
    std::string initialText;
    float width = 280.0f;
    float height = 24.0f;
};

struct AlertRequest {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string messageText;
    std::string informativeText;
    std::optional<AlertTextField> field;
    std::vector<std::string> buttons;  // the first is the default
};

struct AlertResponse {
    int button = -1;  // index into the request's buttons; -1 when dismissed
    std::string text;  // the field's text, when the alert has one

    bool choseFirst() const { return button == 0; }
};

class AlertPresenter {
public:
    using Completion = std::function<void(AlertResponse)>;
    virtual ~AlertPresenter() = default;
    // Shows the alert; the completion runs exactly once, from the main loop.
    virtual void present(AlertRequest request, Completion completion) = 0;
};

// Draws queued alerts one at a time as ImGui modal popups. draw() is called
// inside the host window's frame; Enter chooses the default button and Escape
// the last (Cancel). Texts of the user are drawn as they stand, never as a format.
class ImGuiAlertPresenter final : public AlertPresenter {
public:
    void present(AlertRequest request, Completion completion) override;
    void draw();
    bool isPresenting() const { return !queue_.empty(); }

private:
    struct Pending {
        AlertRequest request;
        Completion completion;
        std::string text;
        bool opened = false;
    };
    void finish(int button);

    std::vector<Pending> queue_;
    int serial_ = 0;
};

} // namespace velorama::ui
