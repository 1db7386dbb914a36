/*
 * Keeps alerts in a queue whose front is the one on screen. present() appends, draw() shows the
 * front on each frame and reads its buttons and keys, and finish() removes it and runs its
 * completion. The next alert opens on a later draw().
 */
#include "ui/ModalAlert.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace velorama::ui {

namespace {

void plainText(const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); }

void wrappedText(const std::string& text, float width)
{
    // The wrap position is measured in window coordinates, so the cursor's x is added to get a
    // column of the given width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    plainText(text);
    ImGui::PopTextWrapPos();
}

} // namespace

void ImGuiAlertPresenter::present(AlertRequest request, Completion completion)
{
    Pending pending{std::move(request), std::move(completion), {}, false};
    if (pending.request.field) pending.text = pending.request.field->initialText;
    // At least one button must exist, because dismissal answers with the last index, the count
    // minus one.
    if (pending.request.buttons.empty()) pending.request.buttons.push_back("OK");
    queue_.push_back(std::move(pending));
}

void ImGuiAlertPresenter::finish(int button)
{
    // The alert leaves the queue before its completion runs, so the completion may call present()
    // without disturbing the entry being finished.
    Pending done = std::move(queue_.front());
    queue_.erase(queue_.begin());
    ++serial_;
    AlertResponse response{button, done.request.field ? done.text : std::string()};
    if (done.completion) done.completion(std::move(response));
}

void ImGuiAlertPresenter::draw()
{
    if (queue_.empty()) return;
    Pending& alert = queue_.front();
    // A fresh identifier per alert, so one closing and the next opening never share a popup.
    const std::string id = "##velorama.alert." + std::to_string(serial_);
    if (!alert.opened) {
        ImGui::OpenPopup(id.c_str());
        alert.opened = true;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoMove)) {
        // Closed by something other than our buttons: treated as the last (Cancel).
        finish(int(alert.request.buttons.size()) - 1);
        return;
    }
    const float width = 320.0f;
    if (alert.request.style == AlertRequest::Style::warning) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.2f, 1.0f));
        plainText("\xE2\x9A\xA0");  // U+26A0 warning sign
        ImGui::PopStyleColor();
        ImGui::SameLine();
    }
    wrappedText(alert.request.messageText, width);
    if (!alert.request.informativeText.empty()) wrappedText(alert.request.informativeText, width);
    bool confirm = false;
    if (alert.request.field) {
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(alert.request.field->width);
        confirm = ImGui::InputText("##alert.field", &alert.text, ImGuiInputTextFlags_EnterReturnsTrue);
    }
    int chosen = -1;
    const auto& buttons = alert.request.buttons;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // ImGui hides what follows "##" but uses it in the identifier, so two buttons with the
        // same text stay distinct.
        const std::string label = buttons[i] + "##alert.button" + std::to_string(i);
        if (ImGui::Button(label.c_str())) chosen = int(i);
    }
    // A click wins over the keys. With a field, Enter counts only through the field itself;
    // without one, the key is read directly, and held-key repeats are ignored.
    if (chosen < 0 && (confirm || (!alert.request.field && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)))) chosen = 0;
    if (chosen < 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) chosen = int(buttons.size()) - 1;
    if (chosen >= 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Runs last: EndPopup() must close the popup before the completion runs, and finish() erases
    // the entry that `alert` and `buttons` refer to.
    if (chosen >= 0) finish(chosen);
}

} // namespace velorama::ui
